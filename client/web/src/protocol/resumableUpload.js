// Encodings of the resumable upload commands: the upload key of a local file and the state reply.

import { ByteReader } from './bytes.js';

// Result words of Upload State (3102) and Upload From (3103).
export const RESUME_OK = 0;
export const RESUME_FAILED = 1;
export const RESUME_WRONG_OFFSET = 2;
export const RESUME_CUT_SHORT = 3;

const KEY_LENGTH_LIMIT = 64;

// 32-bit FNV-1a over the name's UTF-16 code units: a short, stable digest, not a secret.
function nameDigest(name) {
  let hash = 0x811c9dc5;
  for (let index = 0; index < name.length; index++) {
    hash ^= name.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(36);
}

// The key names one local file's content as it was picked: its name, size and last change. The same
// file picked again after a reload gets the same key, so its upload goes on where it stopped; a
// changed file gets another key and starts again. Only A-Z a-z 0-9 - _, at most 64 characters.
export function uploadKey({ name, size, lastModified }) {
  const key = `w${nameDigest(name)}-${Math.max(0, size).toString(36)}-${Math.max(0, Math.trunc(lastModified ?? 0)).toString(36)}`;
  return key.slice(0, KEY_LENGTH_LIMIT);
}

// The three words of both replies: the result and the bytes held (high word first).
export function parseUploadState(bytes, what = 'upload state reply') {
  const reader = new ByteReader(bytes, what);
  const result = reader.uint32();
  const high = reader.uint32();
  const low = reader.uint32();
  return { result, held: high * 2 ** 32 + low };
}
