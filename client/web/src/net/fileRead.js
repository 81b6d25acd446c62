// The server's read path (feature file-read): file URLs that the browser itself downloads, and a
// look at a file before the browser is sent to it.

import { refused } from './commandClient.js';
import { reportReachable } from './connectionState.js';
import { ServerUnreachableError } from './errors.js';
import { splitPath } from '../ui/paths.js';

export const FEATURE_FILE_READ = 'file-read';
export const FEATURE_ZIP = 'zip';
const READ_PREFIX = '/.kelvane/file/';
const ARCHIVE_PREFIX = '/.kelvane/zip/';

// The URL of a device path ("Docs\\a b.txt" -> /.kelvane/file/Docs/a%20b.txt): each name
// percent-encoded as UTF-8, "/" between names.
export function fileReadUrl(devicePath) {
  return READ_PREFIX + splitPath(devicePath).map((name) => encodeURIComponent(name)).join('/');
}

// The URL of a folder's archive (segments: its names from the top folder), or of the named entries
// of that folder when names is not empty.
export function archiveUrl(segments, names = []) {
  const query = names.map((name) => `name=${encodeURIComponent(name)}`).join('&');
  return ARCHIVE_PREFIX + segments.map((name) => encodeURIComponent(name)).join('/') + (query ? `?${query}` : '');
}

// Asks for the file's head (HEAD): { status, size } where size is the byte count the server would
// send (null when it gave none). A refusal (403) goes to the refusal listener and is thrown, as for
// a command.
export async function lookAtFile(url) {
  let response;
  try {
    response = await fetch(url, { method: 'HEAD', cache: 'no-store' });
  } catch {
    reportReachable(false);
    throw new ServerUnreachableError();
  }
  reportReachable(true);
  if (response.status === 403) throw refused('');
  const length = response.headers.get('Content-Length');
  return { status: response.status, size: length === null ? null : Number(length) };
}

// Hands the URL to the browser's own download manager, which streams the file to disk, shows its
// progress and can resume it; the page keeps none of its bytes.
export function startBrowserDownload(url, name) {
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

// The URL that asks for the file to be shown rather than saved (granted only for safe types).
export function inlineUrl(url) {
  return `${url}?inline`;
}

// Reads at most `limit` bytes from the file's start with a Range request: { status, bytes, total }
// where total is the file's size (null when the reply does not say). An empty file is answered
// 416 (its range starts at the end) and gives no bytes. A server that ignores the range is read
// only up to the limit. Other statuses come back with no bytes; a refusal is thrown.
export async function readFileHead(url, limit, { signal } = {}) {
  let response;
  try {
    response = await fetch(url, { headers: { Range: `bytes=0-${limit - 1}` }, cache: 'no-store', signal });
  } catch (error) {
    if (signal?.aborted) throw error;
    reportReachable(false);
    throw new ServerUnreachableError();
  }
  reportReachable(true);
  if (response.status === 403) throw refused('');
  if (response.status === 416) {
    const size = /\/(\d+)$/.exec(response.headers.get('Content-Range') ?? '');
    return { status: 206, bytes: new Uint8Array(0), total: size ? Number(size[1]) : 0 };
  }
  if (response.status !== 200 && response.status !== 206) return { status: response.status, bytes: new Uint8Array(0), total: null };
  let total = null;
  if (response.status === 206) {
    const size = /\/(\d+)$/.exec(response.headers.get('Content-Range') ?? '');
    if (size) total = Number(size[1]);
  } else if (response.headers.get('Content-Length') !== null) {
    total = Number(response.headers.get('Content-Length'));
  }
  const bytes = new Uint8Array(limit);
  let length = 0;
  const reader = response.body.getReader();
  while (length < limit) {
    const { done, value } = await reader.read();
    if (done) break;
    const taken = Math.min(value.length, limit - length);
    bytes.set(value.subarray(0, taken), length);
    length += taken;
  }
  reader.cancel().catch(() => {});
  return { status: response.status, bytes: bytes.subarray(0, length), total };
}
