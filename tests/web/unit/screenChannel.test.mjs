// The screen channel's messages: update parsing, each area kind's pixels, the session's one zlib
// stream, keysyms of any layout, input messages, clipboard messages and the fit of the picture.
import test from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { load } from './paths.mjs';

const {
  AREA_COPY, AREA_DEFLATE, AREA_INDEXED, AREA_PALETTE, AREA_SOLID, ScreenChannelError, indexedBytes, indexedToRgba, StreamInflater, acknowledgeMessage, fitScale,
  keyMessage, keysymFor, paletteToRgba, parseServerMessage, pointerButtons, pointerMessage, rgbToRgba, textMessage,
  wheelMessage, clipboardOfferMessage, clipboardFollowMessage, CLIPBOARD_TEXT_MAXIMUM,
} = await load('protocol/screenChannel.js');

const le16 = (v) => [v & 0xff, v >> 8];
const le32 = (v) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, v >>> 24];
const areaHeader = (kind, x, y, w, h) => [kind, ...le16(x), ...le16(y), ...le16(w), ...le16(h)];
const update = (sequence, areas) => new Uint8Array([2, ...le32(sequence), ...le16(areas.length), ...areas.flat()]).buffer;

test('the format message gives the screen size', () => {
  assert.deepEqual(parseServerMessage(new Uint8Array([1, ...le16(1920), ...le16(1080)]).buffer),
    { type: 'format', width: 1920, height: 1080 });
});

test('an update lists its areas of every kind', () => {
  const message = parseServerMessage(update(7, [
    [...areaHeader(AREA_SOLID, 1, 2, 3, 4), 10, 20, 30],
    [...areaHeader(AREA_PALETTE, 0, 0, 3, 2), 2, 255, 0, 0, 0, 0, 255, 0b10100000, 0b01000000],
    [...areaHeader(AREA_DEFLATE, 5, 5, 1, 1), ...le32(2), 0xaa, 0xbb],
    [...areaHeader(AREA_COPY, 0, 10, 8, 8), ...le16(0), ...le16(20)],
  ]));
  assert.equal(message.sequence, 7);
  assert.deepEqual(message.areas.map((area) => area.kind), [AREA_SOLID, AREA_PALETTE, AREA_DEFLATE, AREA_COPY]);
  assert.deepEqual(message.areas[0].colour, [10, 20, 30]);
  assert.deepEqual([...message.areas[2].data], [0xaa, 0xbb]);
  assert.deepEqual([message.areas[3].sourceX, message.areas[3].sourceY], [0, 20]);
  assert.deepEqual([...paletteToRgba(message.areas[1])], [
    0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255,
    255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255,
  ]);
});

test('palettes of 4 and 16 colours pack 2 and 4 bits an index', () => {
  const four = [[1, 1, 1], [2, 2, 2], [3, 3, 3], [4, 4, 4]];
  const pixels4 = paletteToRgba({ width: 5, height: 1, palette: four, indices: new Uint8Array([0b00011011, 0b10000000]) });
  assert.deepEqual([0, 1, 2, 3, 4].map((i) => pixels4[4 * i]), [1, 2, 3, 4, 3]);
  const sixteen = Array.from({ length: 16 }, (_, i) => [i, i, i]);
  const pixels16 = paletteToRgba({ width: 3, height: 1, palette: sixteen, indices: new Uint8Array([0xf1, 0x20]) });
  assert.deepEqual([0, 1, 2].map((i) => pixels16[4 * i]), [15, 1, 2]);
});

test('an indexed area carries its palette and a piece of the zlib stream of its indices', async () => {
  const deflate = zlib.createDeflate({ level: 1 });
  const piece = (bytes) => new Promise((resolve) => {
    const chunks = [];
    const take = (chunk) => chunks.push(chunk);
    deflate.on('data', take);
    deflate.write(bytes);
    deflate.flush(zlib.constants.Z_SYNC_FLUSH, () => { deflate.off('data', take); resolve(Buffer.concat(chunks)); });
  });
  const inflater = new StreamInflater();
  // Three colours: indices packed two bits each, rows ending on a whole byte (0 1 2 / 1 0 2).
  const three = await piece(new Uint8Array([0b00011000, 0b01001000]));
  const small = parseServerMessage(update(3, [
    [...areaHeader(AREA_INDEXED, 4, 5, 3, 2), 2, 255, 0, 0, 0, 255, 0, 0, 0, 255, ...le32(three.length), ...three],
  ])).areas[0];
  assert.equal(small.kind, AREA_INDEXED);
  assert.deepEqual(small.palette, [[255, 0, 0], [0, 255, 0], [0, 0, 255]]);
  assert.equal(indexedBytes(small), 2);
  assert.deepEqual([...indexedToRgba(small, await inflater.inflate(small.data, indexedBytes(small)))], [
    255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
    0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255,
  ]);
  // Seventeen colours and more: one byte an index, from the same stream.
  const colours = Array.from({ length: 20 }, (_, i) => [i, 2 * i, 3 * i]);
  const twenty = await piece(new Uint8Array([19, 0, 7, 18]));
  const large = parseServerMessage(update(4, [
    [...areaHeader(AREA_INDEXED, 0, 0, 2, 2), 19, ...colours.flat(), ...le32(twenty.length), ...twenty],
  ])).areas[0];
  assert.equal(indexedBytes(large), 4);
  const rgba = indexedToRgba(large, await inflater.inflate(large.data, indexedBytes(large)));
  assert.deepEqual([0, 1, 2, 3].map((i) => [...rgba.subarray(4 * i, 4 * i + 4)]),
    [[19, 38, 57, 255], [0, 0, 0, 255], [7, 14, 21, 255], [18, 36, 54, 255]]);
  inflater.close();
  deflate.close();
  // An index beyond the palette is refused, not drawn: packed or one byte each.
  assert.throws(() => indexedToRgba(small, new Uint8Array([0b11000000, 0])), ScreenChannelError);
  assert.throws(() => indexedToRgba(large, new Uint8Array([20, 0, 0, 0])), ScreenChannelError);
});

test('cut or unknown messages are refused', () => {
  for (const bytes of [[], [9], [2, 0, 0, 0, 0, 1, 0], [2, 0, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 1, 0, 1, 0],
    [2, 0, 0, 0, 0, 0, 0, 99],
    // An indexed area whose palette or stream piece is cut.
    [2, 0, 0, 0, 0, 1, 0, 5, 0, 0, 0, 0, 1, 0, 1, 0, 1, 9, 9, 9],
    [2, 0, 0, 0, 0, 1, 0, 5, 0, 0, 0, 0, 1, 0, 1, 0, 0, 9, 9, 9, 5, 0, 0, 0, 1]]) {
    assert.throws(() => parseServerMessage(new Uint8Array(bytes).buffer), ScreenChannelError, JSON.stringify(bytes));
  }
});

test('one zlib stream inflates piece after piece', async () => {
  const deflate = zlib.createDeflate({ level: 1 });
  const pieces = [];
  deflate.on('data', (chunk) => pieces.push(chunk));
  const flushed = async (data) => {
    pieces.length = 0;
    deflate.write(data);
    await new Promise((resolve) => deflate.flush(zlib.constants.Z_SYNC_FLUSH, resolve));
    return new Uint8Array(Buffer.concat(pieces));
  };
  const inflater = new StreamInflater();
  for (let n = 0; n < 3; n++) {
    const raw = new Uint8Array(300 + n * 7).map((_, i) => (i * 31 + n) & 0xff);
    const out = await inflater.inflate(await flushed(raw), raw.length);
    assert.deepEqual(out, raw, `piece ${n}`);
  }
  inflater.close();
  deflate.end();
});

test('RGB bytes become opaque RGBA', () => {
  assert.deepEqual([...rgbToRgba(new Uint8Array([1, 2, 3, 4, 5, 6]), 2)], [1, 2, 3, 255, 4, 5, 6, 255]);
});

test('keys of any layout arrive as the keysym of what they type', () => {
  const cases = [
    ['a', 'KeyA', 0x61], ['A', 'KeyA', 0x41], ['é', 'Digit2', 0xe9], ['ü', 'BracketLeft', 0xfc], ['ß', 'Minus', 0xdf],
    ['€', 'KeyE', 0x010020ac], ['z', 'KeyY', 0x7a], [' ', 'Space', 0x20], ['Enter', 'Enter', 0xff0d],
    ['Shift', 'ShiftLeft', 0xffe1], ['Shift', 'ShiftRight', 0xffe2], ['Control', 'ControlRight', 0xffe4],
    ['AltGraph', 'AltRight', 0xfe03], ['F12', 'F12', 0xffc9], ['Dead', 'BracketLeft', 0], ['Process', 'KeyA', 0],
    ['Unidentified', '', 0],
  ];
  for (const [key, code, keysym] of cases) assert.equal(keysymFor(key, code), keysym, `${key} ${code}`);
});

test('input messages have their layout', () => {
  assert.deepEqual([...acknowledgeMessage(0x01020304)], [1, 4, 3, 2, 1]);
  assert.deepEqual([...pointerMessage(300, 2, 5)], [2, 44, 1, 2, 0, 5]);
  assert.deepEqual([...wheelMessage(-3, 200)], [3, 253, 127]);
  assert.deepEqual([...keyMessage(true, 0xffe1)], [4, 1, 0xe1, 0xff, 0, 0]);
  assert.deepEqual([...textMessage('é')], [5, 0xc3, 0xa9]);
  assert.equal(pointerButtons(1 | 2 | 4), 1 | 4 | 2);
  assert.equal(pointerButtons(4), 2);
});

test('the fit keeps the aspect and shows the whole screen', () => {
  assert.equal(fitScale(1920, 1080, 390, 700), 390 / 1920);
  assert.equal(fitScale(1920, 1080, 1280, 600), 600 / 1080);
  assert.equal(fitScale(0, 0, 100, 100), 1);
});

test('clipboard text goes both ways as UTF-8, and a text too long is not offered', () => {
  const text = 'Grüße, 東京 ✓\nnext line';
  const encoded = [...new TextEncoder().encode(text)];
  assert.deepEqual(parseServerMessage(new Uint8Array([3, ...encoded]).buffer), { type: 'clipboard', text });
  assert.deepEqual(parseServerMessage(new Uint8Array([3]).buffer), { type: 'clipboard', text: '' });
  assert.deepEqual([...clipboardOfferMessage(text)], [7, ...encoded]);
  assert.deepEqual([...clipboardOfferMessage('')], [7]);
  assert.equal(clipboardOfferMessage('a'.repeat(CLIPBOARD_TEXT_MAXIMUM)).length, CLIPBOARD_TEXT_MAXIMUM + 1);
  assert.equal(clipboardOfferMessage('a'.repeat(CLIPBOARD_TEXT_MAXIMUM + 1)), null);
  // Three bytes a character: the limit counts bytes, not characters.
  assert.equal(clipboardOfferMessage('東'.repeat(CLIPBOARD_TEXT_MAXIMUM / 3 + 1)), null);
  assert.deepEqual([...clipboardFollowMessage()], [8]);
});
