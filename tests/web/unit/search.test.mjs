// The search reply reader: records split anywhere between pieces, matches, progress and the end.
import test from 'node:test';
import assert from 'node:assert/strict';
import { load } from './paths.mjs';

const { SearchReplyReader } = await load('protocol/searchReply.js');
const { unixMsToFileTime, fileTimeToUnixMs } = await load('protocol/filetime.js');

function record(text, words) {
  const name = Buffer.from(text, 'utf8');
  const bytes = Buffer.alloc(name.length + 1 + 20);
  name.copy(bytes);
  words.forEach((word, index) => bytes.writeUInt32LE(word >>> 0, name.length + 1 + index * 4));
  return bytes;
}

test('search reply records, whatever the pieces', () => {
  const time = unixMsToFileTime(Date.UTC(2024, 0, 2, 3, 4, 5));
  const body = Buffer.concat([
    record('Docs\\Reports', [4, 0, 0, time.high, time.low]),
    record('', [1, 7, 0, 0, 0]),
    record('Docs\\<b>ä.txt', [3, 1, 5, 0, 0]),
    record('', [2, 9, 3, 0, 0]),
  ]);
  for (const size of [1, 3, 20, body.length]) {
    const matches = [];
    const progress = [];
    const reader = new SearchReplyReader({ onMatch: (m) => matches.push(m), onProgress: (n) => progress.push(n) });
    for (let at = 0; at < body.length; at += size) reader.push(new Uint8Array(body.subarray(at, at + size)));
    assert.deepEqual(matches, [
      { path: 'Docs\\Reports', folder: 'Docs', name: 'Reports', isFolder: true, size: 0, lastWriteMs: Date.UTC(2024, 0, 2, 3, 4, 5) },
      { path: 'Docs\\<b>ä.txt', folder: 'Docs', name: '<b>ä.txt', isFolder: false, size: 2 ** 32 + 5, lastWriteMs: null },
    ], `pieces of ${size}`);
    assert.deepEqual(progress, [7]);
    assert.deepEqual(reader.end, { foldersSearched: 9, countLimit: true, depthLimit: true, walkLimit: false });
  }
  const cut = new SearchReplyReader({ onMatch: () => {} });
  cut.push(new Uint8Array(body.subarray(0, body.length - 3)));
  assert.equal(cut.end, null, 'a reply cut before its end record has no end');
});

test('file times in plain numbers agree with exact arithmetic', () => {
  for (const [high, low] of [[0, 0], [30000000, 0], [0x01d9a2b3, 0xffffffff], [0xffffffff, 0xffffffff], [0x019db1de, 0xd53e8000]]) {
    const ticks = (BigInt(high) << 32n) | BigInt(low);
    assert.equal(fileTimeToUnixMs(high, low), Number(ticks / 10000n - 11644473600000n), `${high} ${low}`);
  }
});
