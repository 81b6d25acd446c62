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
