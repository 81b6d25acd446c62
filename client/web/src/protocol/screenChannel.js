// The screen channel's messages (one WebSocket at /.kelvane/screen): screen updates from the
// server, input and acknowledgements from the viewer. Numbers are little-endian.

export const SCREEN_CHANNEL_FEATURE = 'screen-channel';
export const SCREEN_CHANNEL_PATH = '/.kelvane/screen';
// Opened with INDEXED_QUERY, the channel also sends indexed areas (AREA_INDEXED).
export const SCREEN_INDEXED_FEATURE = 'screen-indexed';
export const INDEXED_QUERY = '?indexed';
// The channel also carries clipboard text both ways.
export const SCREEN_CLIPBOARD_FEATURE = 'screen-clipboard';
// Longer texts are not taken by the device.
export const CLIPBOARD_TEXT_MAXIMUM = 60 * 1024;

export const MESSAGE_SCREEN_FORMAT = 1;
export const MESSAGE_SCREEN_UPDATE = 2;
export const MESSAGE_CLIPBOARD_TEXT = 3;

export const AREA_SOLID = 1;
export const AREA_PALETTE = 2;
export const AREA_DEFLATE = 3;
export const AREA_COPY = 4;
export const AREA_INDEXED = 5;

const MESSAGE_ACKNOWLEDGE = 1;
const MESSAGE_POINTER = 2;
const MESSAGE_WHEEL = 3;
const MESSAGE_KEY = 4;
const MESSAGE_TEXT = 5;
const MESSAGE_RELEASE_ALL = 6;
const MESSAGE_CLIPBOARD_OFFER = 7;
const MESSAGE_CLIPBOARD_FOLLOW = 8;

export const POINTER_LEFT = 1;
export const POINTER_MIDDLE = 2;
export const POINTER_RIGHT = 4;

export class ScreenChannelError extends Error {}

// One server message: { type: 'format', width, height }, { type: 'update', sequence, areas } or
// { type: 'clipboard', text } (only after clipboardFollowMessage).
// Each area: { kind, x, y, width, height } and, by kind, colour ([r, g, b]), palette ([[r, g, b]...])
// with indices (bytes), data (deflate bytes; for indexed areas with palette too) or sourceX and
// sourceY.
export function parseServerMessage(buffer) {
  const bytes = new Uint8Array(buffer);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const need = (at, count) => {
    if (at + count > bytes.length) throw new ScreenChannelError('A screen update ended too early.');
  };
  need(0, 1);
  if (bytes[0] === MESSAGE_SCREEN_FORMAT) {
    need(1, 4);
    return { type: 'format', width: view.getUint16(1, true), height: view.getUint16(3, true) };
  }
  if (bytes[0] === MESSAGE_CLIPBOARD_TEXT) {
    return { type: 'clipboard', text: new TextDecoder().decode(bytes.subarray(1)) };
  }
  if (bytes[0] !== MESSAGE_SCREEN_UPDATE) throw new ScreenChannelError(`Unknown screen message ${bytes[0]}.`);
  need(1, 6);
  const sequence = view.getUint32(1, true);
  const count = view.getUint16(5, true);
  const areas = [];
  let at = 7;
  for (let n = 0; n < count; n++) {
    need(at, 9);
    const area = {
      kind: bytes[at], x: view.getUint16(at + 1, true), y: view.getUint16(at + 3, true),
      width: view.getUint16(at + 5, true), height: view.getUint16(at + 7, true),
    };
    at += 9;
    if (area.kind === AREA_SOLID) {
      need(at, 3);
      area.colour = [bytes[at], bytes[at + 1], bytes[at + 2]];
      at += 3;
    } else if (area.kind === AREA_PALETTE) {
      need(at, 1);
      const colours = bytes[at];
      need(at + 1, colours * 3);
      area.palette = [];
      for (let i = 0; i < colours; i++) area.palette.push([bytes[at + 1 + 3 * i], bytes[at + 2 + 3 * i], bytes[at + 3 + 3 * i]]);
      at += 1 + colours * 3;
      const length = paletteRowBytes(area.width, colours) * area.height;
      need(at, length);
      area.indices = bytes.subarray(at, at + length);
      at += length;
    } else if (area.kind === AREA_DEFLATE) {
      need(at, 4);
      const length = view.getUint32(at, true);
      need(at + 4, length);
      area.data = bytes.subarray(at + 4, at + 4 + length);
      at += 4 + length;
    } else if (area.kind === AREA_INDEXED) {
      need(at, 1);
      const colours = bytes[at] + 1;
      need(at + 1, colours * 3 + 4);
      area.palette = [];
      for (let i = 0; i < colours; i++) area.palette.push([bytes[at + 1 + 3 * i], bytes[at + 2 + 3 * i], bytes[at + 3 + 3 * i]]);
      at += 1 + colours * 3;
      const length = view.getUint32(at, true);
      need(at + 4, length);
      area.data = bytes.subarray(at + 4, at + 4 + length);
      at += 4 + length;
    } else if (area.kind === AREA_COPY) {
      need(at, 4);
      area.sourceX = view.getUint16(at, true);
      area.sourceY = view.getUint16(at + 2, true);
      at += 4;
    } else {
      throw new ScreenChannelError(`Unknown area kind ${area.kind}.`);
    }
    areas.push(area);
  }
  if (at !== bytes.length) throw new ScreenChannelError('A screen update has bytes left over.');
  return { type: 'update', sequence, areas };
}

const bitsPerIndex = (colours) => (colours <= 2 ? 1 : colours <= 4 ? 2 : 4);
const paletteRowBytes = (width, colours) => Math.ceil((width * bitsPerIndex(colours)) / 8);

// The RGBA pixels of a palette area.
export function paletteToRgba(area) {
  const { width, height, palette, indices } = area;
  const bits = bitsPerIndex(palette.length);
  const rowBytes = paletteRowBytes(width, palette.length);
  const mask = (1 << bits) - 1;
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const bit = x * bits;
      const index = (indices[y * rowBytes + (bit >> 3)] >> (8 - bits - (bit & 7))) & mask;
      const colour = palette[index] ?? [0, 0, 0];
      const out = (y * width + x) * 4;
      rgba[out] = colour[0];
      rgba[out + 1] = colour[1];
      rgba[out + 2] = colour[2];
      rgba[out + 3] = 255;
    }
  }
  return rgba;
}

// The bytes an indexed area's piece of the zlib stream inflates to: rows of indices packed as in a
// palette area up to 16 colours, one byte an index beyond.
export function indexedBytes(area) {
  const bits = area.palette.length <= 16 ? bitsPerIndex(area.palette.length) : 8;
  return Math.ceil((area.width * bits) / 8) * area.height;
}

// An indexed area's inflated indices to RGBA; an index beyond the palette is an error, never a
// guess.
export function indexedToRgba(area, indices) {
  const { width, height, palette } = area;
  if (palette.length <= 16) {
    const bits = bitsPerIndex(palette.length);
    const rowBytes = paletteRowBytes(width, palette.length);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const bit = x * bits;
        const index = (indices[y * rowBytes + (bit >> 3)] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
        if (index >= palette.length) throw new ScreenChannelError('An indexed area names a colour it does not have.');
      }
    }
    return paletteToRgba({ width, height, palette, indices });
  }
  const pixels = width * height;
  const table = new Uint32Array(256);
  const rgba = new Uint8ClampedArray(pixels * 4);
  const words = new Uint32Array(rgba.buffer);
  // Canvas pixels are R, G, B, A in memory: a little-endian word holds them as 0xAABBGGRR.
  palette.forEach(([r, g, b], i) => { table[i] = (0xff000000 | (b << 16) | (g << 8) | r) >>> 0; });
  for (let i = 0; i < pixels; i++) {
    const index = indices[i];
    if (index >= palette.length) throw new ScreenChannelError('An indexed area names a colour it does not have.');
    words[i] = table[index];
  }
  return rgba;
}

// R, G, B bytes to RGBA.
export function rgbToRgba(rgb, pixels) {
  const rgba = new Uint8ClampedArray(pixels * 4);
  for (let i = 0; i < pixels; i++) {
    rgba[4 * i] = rgb[3 * i];
    rgba[4 * i + 1] = rgb[3 * i + 1];
    rgba[4 * i + 2] = rgb[3 * i + 2];
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

// The session's one zlib stream: each deflate area's bytes continue it, and inflate to exactly the
// area's size (the server ends every piece on a flush).
export class StreamInflater {
  constructor() {
    const stream = new DecompressionStream('deflate');
    this.writer = stream.writable.getWriter();
    this.reader = stream.readable.getReader();
    this.pending = [];
    this.pendingBytes = 0;
  }

  async inflate(data, size) {
    this.writer.write(data).catch(() => {});
    while (this.pendingBytes < size) {
      const { value, done } = await this.reader.read();
      if (done) throw new ScreenChannelError('The screen’s compressed stream ended.');
      this.pending.push(value);
      this.pendingBytes += value.length;
    }
    const out = new Uint8Array(size);
    let filled = 0;
    while (filled < size) {
      const first = this.pending[0];
      const take = Math.min(first.length, size - filled);
      out.set(first.subarray(0, take), filled);
      filled += take;
      if (take === first.length) this.pending.shift();
      else this.pending[0] = first.subarray(take);
    }
    this.pendingBytes -= size;
    return out;
  }

  close() {
    this.writer.abort().catch(() => {});
    this.reader.cancel().catch(() => {});
  }
}

// Keys the browser names, as X keysyms; every key that types one character uses that character.
const NAMED_KEYSYMS = {
  Backspace: 0xff08, Tab: 0xff09, Enter: 0xff0d, Pause: 0xff13, ScrollLock: 0xff14, Escape: 0xff1b,
  Home: 0xff50, ArrowLeft: 0xff51, ArrowUp: 0xff52, ArrowRight: 0xff53, ArrowDown: 0xff54, PageUp: 0xff55,
  PageDown: 0xff56, End: 0xff57, PrintScreen: 0xff61, Insert: 0xff63, ContextMenu: 0xff67, NumLock: 0xff7f,
  CapsLock: 0xffe5, Delete: 0xffff, AltGraph: 0xfe03, Shift: 0xffe1, Control: 0xffe3, Alt: 0xffe9,
  Meta: 0xffeb, OS: 0xffeb, Super: 0xffeb,
};
// The right-hand modifiers have keysyms of their own.
const RIGHT_KEYSYMS = { ShiftRight: 0xffe2, ControlRight: 0xffe4, AltRight: 0xffea, MetaRight: 0xffec, OSRight: 0xffec };

// The keysym of a character: Latin-1 characters are their own keysym, every other is 0x01000000 + it.
export function keysymOfCharacter(codePoint) {
  if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff)) return codePoint;
  return 0x01000000 + codePoint;
}

// The keysym for a KeyboardEvent's key (and code, for the right-hand modifiers); 0 for keys that
// type nothing the device could know (dead keys, input-method processing, unidentified).
export function keysymFor(key, code = '') {
  if (code === `${key}Right` && RIGHT_KEYSYMS[code]) return RIGHT_KEYSYMS[code];
  if (NAMED_KEYSYMS[key]) return NAMED_KEYSYMS[key];
  const f = /^F([1-9]|1\d|2[0-4])$/.exec(key);
  if (f) return 0xffbe + Number(f[1]) - 1;
  const characters = [...key];
  if (characters.length === 1) return keysymOfCharacter(characters[0].codePointAt(0));
  return 0;
}

// The combinations a browser keeps for itself, sent from a menu: the keysyms pressed in order and
// released in reverse.
export const KEY_COMBINATIONS = [
  { label: 'Ctrl+Alt+Del', keysyms: [0xffe3, 0xffe9, 0xffff] },
  { label: 'Alt+Tab', keysyms: [0xffe9, 0xff09] },
  { label: 'Super', keysyms: [0xffeb] },
  { label: 'Ctrl+Esc', keysyms: [0xffe3, 0xff1b] },
  { label: 'Alt+F4', keysyms: [0xffe9, 0xffc1] },
];

export function acknowledgeMessage(sequence) {
  const message = new Uint8Array(5);
  message[0] = MESSAGE_ACKNOWLEDGE;
  new DataView(message.buffer).setUint32(1, sequence, true);
  return message;
}

export function pointerMessage(x, y, buttons) {
  const message = new Uint8Array(6);
  const view = new DataView(message.buffer);
  message[0] = MESSAGE_POINTER;
  view.setUint16(1, x, true);
  view.setUint16(3, y, true);
  message[5] = buttons;
  return message;
}

export function wheelMessage(verticalSteps, horizontalSteps) {
  const clamp = (steps) => Math.max(-127, Math.min(127, steps));
  return new Uint8Array([MESSAGE_WHEEL, clamp(verticalSteps) & 0xff, clamp(horizontalSteps) & 0xff]);
}

export function keyMessage(pressed, keysym) {
  const message = new Uint8Array(6);
  message[0] = MESSAGE_KEY;
  message[1] = pressed ? 1 : 0;
  new DataView(message.buffer).setUint32(2, keysym, true);
  return message;
}

export function textMessage(text) {
  const encoded = new TextEncoder().encode(text);
  const message = new Uint8Array(1 + encoded.length);
  message[0] = MESSAGE_TEXT;
  message.set(encoded, 1);
  return message;
}

export const releaseAllMessage = () => new Uint8Array([MESSAGE_RELEASE_ALL]);

// The text becomes the device's clipboard; null when it is too long for the device to take.
export function clipboardOfferMessage(text) {
  const encoded = new TextEncoder().encode(text);
  if (encoded.length > CLIPBOARD_TEXT_MAXIMUM) return null;
  const message = new Uint8Array(1 + encoded.length);
  message[0] = MESSAGE_CLIPBOARD_OFFER;
  message.set(encoded, 1);
  return message;
}

// From now on the server sends the text copied on the device, starting with what is there.
export const clipboardFollowMessage = () => new Uint8Array([MESSAGE_CLIPBOARD_FOLLOW]);

// The browser's mouse buttons (MouseEvent.buttons: 1 left, 2 right, 4 middle) as the channel's bits.
export function pointerButtons(browserButtons) {
  return ((browserButtons & 1) ? POINTER_LEFT : 0) | ((browserButtons & 4) ? POINTER_MIDDLE : 0)
    | ((browserButtons & 2) ? POINTER_RIGHT : 0);
}

// The scale at which a width x height picture fits inside a box, aspect kept.
export function fitScale(width, height, boxWidth, boxHeight) {
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return 1;
  return Math.min(boxWidth / width, boxHeight / height);
}
