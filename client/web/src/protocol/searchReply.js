// Reader of the search reply (3101), fed with the body's pieces as they arrive.
//
// The body is a run of records, each a UTF-8 text ended by NUL and five 32-bit words (least
// significant byte first). A match has its path below the searched folder as the text and the
// words of a listing record: kind (4 folder, 3 file), size high, size low, time high, time low.
// A record with an empty text is news of the walk: kind 1 is progress (the second word counts the
// folders searched so far), kind 2 is the end (the second word counts the folders searched, the
// third holds flags: 1 the match limit was reached, 2 folders below the depth limit were not
// searched, 4 the walk stopped at its entry limit). A body that ends without the end record was cut short.

import { KIND_FOLDER, SEARCH_END, SEARCH_PROGRESS } from './constants.js';
import { decodeText } from './bytes.js';
import { fileTimeToUnixMs } from './filetime.js';

const WORDS_SIZE = 20;

export class SearchReplyReader {
  constructor({ onMatch, onProgress = () => {} }) {
    this.onMatch = onMatch;
    this.onProgress = onProgress;
    this.pending = new Uint8Array(0);
    this.end = null;
  }

  push(bytes) {
    const joined = new Uint8Array(this.pending.length + bytes.length);
    joined.set(this.pending, 0);
    joined.set(bytes, this.pending.length);
    let offset = 0;
    for (;;) {
      const nul = joined.indexOf(0, offset);
      if (nul < 0 || nul + 1 + WORDS_SIZE > joined.length) break;
      const view = new DataView(joined.buffer, nul + 1, WORDS_SIZE);
      const words = [0, 1, 2, 3, 4].map((index) => view.getUint32(index * 4, true));
      this.record(decodeText(joined.subarray(offset, nul)), words);
      offset = nul + 1 + WORDS_SIZE;
    }
    this.pending = joined.slice(offset);
  }

  record(text, [kind, first, second, third, fourth]) {
    if (text.length > 0) {
      const path = text;
      const cut = path.lastIndexOf('\\');
      this.onMatch({
        path,
        folder: cut < 0 ? '' : path.slice(0, cut),
        name: path.slice(cut + 1),
        isFolder: kind === KIND_FOLDER,
        size: first * 2 ** 32 + second,
        lastWriteMs: third === 0 && fourth === 0 ? null : fileTimeToUnixMs(third, fourth),
      });
    } else if (kind === SEARCH_PROGRESS) {
      this.onProgress(first);
    } else if (kind === SEARCH_END) {
      this.end = { foldersSearched: first, countLimit: (second & 1) !== 0, depthLimit: (second & 2) !== 0, walkLimit: (second & 4) !== 0 };
    }
  }
}
