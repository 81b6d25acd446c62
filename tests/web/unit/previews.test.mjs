// Which files open in a preview, and the text of a file's head cut at a byte limit.
import test from 'node:test';
import assert from 'node:assert/strict';
import { load } from './paths.mjs';

const { previewKind, textOfHead, TEXT_PREVIEW_BYTES } = await load('ui/previewKinds.js');

test('the kind of preview by the name, case aside; folders and unknown names have none', () => {
  const cases = [
    ['photo.JPG', 'picture'], ['a.b.png', 'picture'], ['icon.ico', 'picture'], ['x.avif', 'picture'],
    ['notes.txt', 'text'], ['main.cpp', 'text'], ['Makefile.conf', 'text'], ['page.html', 'text'],
    ['logo.svg', 'text'], ['feed.xml', 'text'], ['data.json', 'text'],
    ['book.pdf', 'pdf'], ['song.mp3', 'audio'], ['tone.wav', 'audio'], ['clip.webm', 'video'], ['film.MOV', 'video'],
    ['archive.zip', null], ['noextension', null], ['trailingdot.', null], ['.png', null], ['program.exe', null],
  ];
  for (const [name, kind] of cases) assert.equal(previewKind({ name, isFolder: false }), kind, name);
  assert.equal(previewKind({ name: 'Pictures.png', isFolder: true }), null, 'a folder');
});

test('the head of a file as UTF-8 text, with the cut told and a split character left out', () => {
  const encode = (text) => new TextEncoder().encode(text);
  const euro = encode('a€');
  const cases = [
    { name: 'whole small file', bytes: encode('héllo\n'), total: 7, text: 'héllo\n', cut: false },
    { name: 'empty file', bytes: new Uint8Array(0), total: 0, text: '', cut: false },
    { name: 'cut inside a character', bytes: euro.subarray(0, 3), total: 100, text: 'a', cut: true },
    { name: 'bad bytes', bytes: Uint8Array.of(0x61, 0xff, 0x62), total: 3, text: 'a\uFFFDb', cut: false },
    { name: 'size unknown, at the limit', bytes: new Uint8Array(TEXT_PREVIEW_BYTES).fill(0x41), total: null, text: 'A'.repeat(TEXT_PREVIEW_BYTES), cut: true },
    { name: 'markup stays text', bytes: encode('<script>x</script>'), total: 18, text: '<script>x</script>', cut: false },
  ];
  for (const row of cases) {
    const { text, cut } = textOfHead(row.bytes, row.total);
    assert.equal(text, row.text, row.name);
    assert.equal(cut, row.cut, row.name);
  }
});

test('the address holds the folder and the previewed file, each name percent-encoded', async () => {
  const { hashFromSegments, previewFromHash, segmentsFromHash } = await load('ui/location.js');
  const cases = [
    { segments: [], preview: null, hash: '#/' },
    { segments: ['Docs', 'a b'], preview: null, hash: '#/Docs/a%20b' },
    { segments: ['Docs'], preview: 'photo 1.jpg', hash: '#/Docs?preview=photo%201.jpg' },
    { segments: ['why?', 'x'], preview: 'a?preview=b.png', hash: '#/why%3F/x?preview=a%3Fpreview%3Db.png' },
    { segments: ['<b>'], preview: '#/€.txt', hash: '#/%3Cb%3E?preview=%23%2F%E2%82%AC.txt' },
  ];
  for (const row of cases) {
    assert.equal(hashFromSegments(row.segments, row.preview), row.hash);
    assert.deepEqual(segmentsFromHash(row.hash), row.segments, row.hash);
    assert.equal(previewFromHash(row.hash), row.preview, row.hash);
  }
  for (const bad of ['', '#', '#Docs', '#/%E2%82', '#/Docs?preview=%E2']) {
    assert.equal(previewFromHash(bad), null, bad);
  }
  assert.equal(segmentsFromHash('#/%E2%82'), null, 'a broken escape');
  assert.deepEqual(segmentsFromHash('#/Docs?preview='), ['Docs'], 'an empty preview name');
});

test('a sideways swipe steps to the next or the previous file; short or slanted ones do not', async () => {
  const { swipeStep, SWIPE_DISTANCE } = await load('ui/swipe.js');
  const cases = [
    [-SWIPE_DISTANCE, 0, 1], [SWIPE_DISTANCE, 0, -1], [-200, 90, 1], [200, -100, -1],
    [-SWIPE_DISTANCE + 1, 0, 0], [-100, 51, 0], [0, 300, 0], [0, 0, 0],
  ];
  for (const [x, y, step] of cases) assert.equal(swipeStep(x, y), step, `${x},${y}`);
});
