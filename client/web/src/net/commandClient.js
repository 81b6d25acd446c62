// Sends commands to the server: one HTTP request per command, Command-ID header, binary reply to the close.

import {
  CMD_CHECK_DISK_SPACE, CMD_CHECK_PASSWORD, CMD_CREATE_FOLDER, CMD_DELETE_FILE, CMD_DELETE_FOLDER,
  CMD_DOWNLOAD_FILE, CMD_GET_CONFIGURE, CMD_COPY, CMD_GET_FEATURES, CMD_LIST_FOLDER, CMD_MOVE, CMD_REMOTE_CONTROL, CMD_REMOTE_DISPLAY,
  CMD_SEARCH_NAMES, CMD_UPLOAD_FILE, CMD_UPLOAD_FILES, CMD_UPLOAD_FROM, CMD_UPLOAD_STATE,
} from '../protocol/constants.js';
import { parseUploadState } from '../protocol/resumableUpload.js';
import { concatBytes, encodeLine, encodeLines } from '../protocol/bytes.js';
import { parseConfiguration, parseDiskSpace, parseFeatures, parseFolderListing, parseWord } from '../protocol/replies.js';
import { SearchReplyReader } from '../protocol/searchReply.js';
import { ConnectionClosedError, DeviceBusyError, RefusedError, ServerUnreachableError } from './errors.js';
import { reportReachable } from './connectionState.js';

// The server routes by Command-ID alone, so every command goes to the page's own origin.
const COMMAND_URL = '/';
const FORBIDDEN = 403;
// The status a server gives a screen or control session when it runs as many as it can.
const STATUS_BUSY = 503;

// Told of every refused command (see RefusedError), before the command's caller gets the error.
let refusalListener = () => {};
export function onRefused(listener) {
  refusalListener = listener;
}

export function refused(text) {
  const error = new RefusedError(text.trim());
  refusalListener(error);
  return error;
}

async function openCommand(commandId, body, signal) {
  let response;
  try {
    response = await fetch(COMMAND_URL, {
      method: 'POST',
      headers: { 'Command-ID': String(commandId) },
      body: body ?? new Uint8Array(0),
      cache: 'no-store',
      signal,
    });
  } catch (error) {
    if (error.name === 'AbortError') throw error;
    reportReachable(false);
    throw new ServerUnreachableError();
  }
  reportReachable(true);
  if (response.status === FORBIDDEN) throw refused(await response.text().catch(() => ''));
  return response;
}

// Reads a reply body to its end (the server's close), calling onBytes(total) as it grows.
async function readBody(response, what, onBytes = () => {}) {
  const reader = response.body.getReader();
  const chunks = [];
  let total = 0;
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      chunks.push(value);
      total += value.length;
      onBytes(total);
    }
  } catch (error) {
    if (error.name === 'AbortError') throw error;
    throw new ConnectionClosedError(what);
  }
  return { chunks, total };
}

async function commandBytes(commandId, body, what, signal = undefined) {
  const response = await openCommand(commandId, body, signal);
  const { chunks } = await readBody(response, what);
  return concatBytes(chunks);
}

// Thrown replies of the byte parsers say the same as ConnectionClosedError; callers show either.
export async function getConfiguration() {
  return parseConfiguration(await commandBytes(CMD_GET_CONFIGURE, null, 'configuration reply'));
}

// Resolves true when the password is right (the comparison word is 0).
export async function checkPassword(password) {
  return parseWord(await commandBytes(CMD_CHECK_PASSWORD, encodeLine(password), 'password reply')) === 0;
}

export async function listFolder(path) {
  return parseFolderListing(await commandBytes(CMD_LIST_FOLDER, encodeLine(path), 'folder listing'));
}

export async function freeSpace(path) {
  return parseDiskSpace(await commandBytes(CMD_CHECK_DISK_SPACE, encodeLine(path), 'free-space reply'));
}

export async function createFolder(path) {
  return parseWord(await commandBytes(CMD_CREATE_FOLDER, encodeLine(path), 'reply'));
}

export async function deleteFile(path) {
  return parseWord(await commandBytes(CMD_DELETE_FILE, encodeLine(path), 'reply'));
}

export async function deleteFolder(path) {
  return parseWord(await commandBytes(CMD_DELETE_FOLDER, encodeLine(path), 'reply'));
}

// Resolves true when moved (word 1).
export async function moveItem(source, target) {
  return parseWord(await commandBytes(CMD_MOVE, encodeLines(source, target), 'reply')) === 1;
}

// Copy (3105, offered as "copy"): resolves true when the whole file or folder was copied (word 1);
// a failed copy leaves nothing behind.
export async function copyItem(source, target) {
  return parseWord(await commandBytes(CMD_COPY, encodeLines(source, target), 'reply')) === 1;
}

// Downloads a file; the reply carries no length, so the listing's size is what progress is measured
// against. Resolves { blob, received }.
export async function downloadFile(path, { onProgress = () => {}, signal } = {}) {
  const response = await openCommand(CMD_DOWNLOAD_FILE, encodeLine(path), signal);
  const { chunks, total } = await readBody(response, 'download', onProgress);
  return { blob: new Blob(chunks), received: total };
}

// Posts a body with XMLHttpRequest, the one browser API that reports upload progress.
// onUploaded runs once the whole body has left; resolves the reply body's bytes.
// Aborting `signal` aborts the request and rejects with an AbortError.
function postWithProgress(commandId, body, { onUploadProgress = () => {}, onUploaded = null, what = 'reply', signal = null } = {}) {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(new DOMException('The request was cancelled.', 'AbortError'));
      return;
    }
    const request = new XMLHttpRequest();
    signal?.addEventListener('abort', () => request.abort(), { once: true });
    request.open('POST', COMMAND_URL);
    request.setRequestHeader('Command-ID', String(commandId));
    request.responseType = 'arraybuffer';
    request.upload.addEventListener('progress', (event) => onUploadProgress(event.loaded));
    if (onUploaded) request.upload.addEventListener('load', () => onUploaded(request));
    request.addEventListener('load', () => {
      reportReachable(true);
      const bytes = new Uint8Array(request.response ?? new ArrayBuffer(0));
      if (request.status === FORBIDDEN) reject(refused(new TextDecoder().decode(bytes)));
      else if (request.status === STATUS_BUSY) reject(new DeviceBusyError());
      else resolve(bytes);
    });
    request.addEventListener('error', () => reportReachable(request.upload.loaded > 0));
    request.addEventListener('error', () => reject(request.upload.loaded > 0 ? new ConnectionClosedError(what) : new ServerUnreachableError()));
    request.addEventListener('abort', () => {
      if (signal?.aborted) reject(new DOMException('The request was cancelled.', 'AbortError'));
      else resolve(null);
    });
    request.send(body);
  });
}

// Files up to this size leave in one go, so their progress is not worth a progress-reporting request.
const SMALL_UPLOAD_BYTES = 256 * 1024;

// Uploads one file: the path line, then the bytes, as one body (the browser sets Content-Length).
// onProgress(sentFileBytes). Resolves the reply word: 0 stored, 1 write failure. Aborting `signal`
// rejects with an AbortError; the device then keeps the file it had.
export async function uploadFile(path, file, { onProgress = () => {}, signal = null } = {}) {
  const line = encodeLine(path);
  if (file.size <= SMALL_UPLOAD_BYTES) {
    const word = parseWord(await commandBytes(CMD_UPLOAD_FILE, new Blob([line, file]), 'upload reply', signal), 'upload reply');
    onProgress(file.size);
    return word;
  }
  const reply = await postWithProgress(CMD_UPLOAD_FILE, new Blob([line, file]), {
    onUploadProgress: (loaded) => onProgress(Math.max(0, Math.min(file.size, loaded - line.length))),
    what: 'upload reply',
    signal,
  });
  return parseWord(reply, 'upload reply');
}

// Upload Files (3106, offered as "upload-files"): each file as its path line, its size line and its
// bytes, all in one request. Resolves the reply words of the files the device answered, in their
// order (0 stored, 1 not stored); the files after the last word were not stored and go again.
export async function uploadFiles(items, { signal = null } = {}) {
  const parts = [];
  for (const { path, file } of items) parts.push(encodeLines(path, String(file.size)), file);
  const bytes = await commandBytes(CMD_UPLOAD_FILES, new Blob(parts), 'upload reply', signal);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const words = [];
  for (let at = 0; at + 4 <= bytes.length && words.length < items.length; at += 4) words.push(view.getUint32(at, true));
  return words;
}

// Upload State: how many bytes of the file with this size and key the device holds already.
// Resolves { result, held }.
export async function uploadState(path, size, key, { signal } = {}) {
  return parseUploadState(await commandBytes(CMD_UPLOAD_STATE, encodeLines(path, String(size), key), 'upload state reply', signal));
}

// Upload From: the file's bytes from `offset` to its end, after the four lines. onProgress(sent)
// counts the bytes of the file that have left, from its start. Resolves { result, held }.
export async function uploadFrom(path, file, key, offset, { onProgress = () => {}, signal = null } = {}) {
  const lines = encodeLines(path, String(file.size), key, String(offset));
  const body = new Blob([lines, file.slice(offset)]);
  if (file.size - offset <= SMALL_UPLOAD_BYTES) {
    const state = parseUploadState(await commandBytes(CMD_UPLOAD_FROM, body, 'upload reply', signal), 'upload reply');
    if (state.result === 0) onProgress(file.size);
    return state;
  }
  const reply = await postWithProgress(CMD_UPLOAD_FROM, body, {
    onUploadProgress: (loaded) => onProgress(offset + Math.max(0, Math.min(file.size - offset, loaded - lines.length))),
    what: 'upload reply',
    signal,
  });
  return parseUploadState(reply, 'upload reply');
}

// One remote control request: the records as the body. The server reads records until the
// connection closes, so once the body has left, the request is closed, which ends the session.
export function sendControlRecords(records) {
  return postWithProgress(CMD_REMOTE_CONTROL, new Blob([records]), {
    onUploaded: (request) => request.abort(),
    what: 'control request',
  });
}

// Opens a remote display session; resolves the response whose body streams the screen.
export async function openRemoteDisplay(signal) {
  const response = await openCommand(CMD_REMOTE_DISPLAY, null, signal);
  if (response.status === STATUS_BUSY) throw new DeviceBusyError();
  return response;
}

// Get Features: the names of what the server offers beyond the original commands. A server that
// does not know the command answers with its start page, which is taken as "nothing extra".
export async function getFeatures() {
  const response = await openCommand(CMD_GET_FEATURES, null);
  const { chunks } = await readBody(response, 'feature list');
  if (!(response.headers.get('Content-Type') ?? '').startsWith('text/plain')) return new Set();
  return parseFeatures(concatBytes(chunks));
}

// Search of names below a folder: onMatch(entry) for each match as the server walks, onProgress
// (foldersSearched) now and then. Aborting the signal closes the connection, which stops the walk.
// Resolves the end record ({ complete, countLimit, depthLimit, walkLimit }) or null when the
// connection closed first.
export async function searchNames(path, pattern, { onMatch, onProgress = () => {}, signal }) {
  const response = await openCommand(CMD_SEARCH_NAMES, encodeLines(path, pattern), signal);
  const reader = response.body.getReader();
  const parser = new SearchReplyReader({ onMatch, onProgress });
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      parser.push(value);
    }
  } catch (error) {
    if (error.name === 'AbortError') throw error;
    throw new ConnectionClosedError('search reply');
  }
  return parser.end;
}
