// What each reply word and each failure means, in words for the person at the desktop.

import { RESULT_EXISTS_FILE, RESULT_EXISTS_FOLDER, RESULT_FAILED, RESULT_OK } from '../protocol/constants.js';
import { ShortReplyError, UnsendableTextError } from '../protocol/bytes.js';
import { ConnectionClosedError, DeviceBusyError, RefusedError, ServerUnreachableError } from '../net/errors.js';
import { DisplayStreamError } from '../protocol/displayStream.js';

export function createFolderOutcome(word, name) {
  switch (word) {
    case RESULT_OK: return { ok: true, text: `Folder "${name}" created.` };
    case RESULT_EXISTS_FOLDER: return { ok: false, text: `A folder named "${name}" already exists here.` };
    case RESULT_EXISTS_FILE: return { ok: false, text: `A file named "${name}" already exists here, so no folder of that name can be made.` };
    case RESULT_FAILED: return { ok: false, text: `The device could not create the folder "${name}".` };
    default: return { ok: false, text: `The device answered an unknown result (${word}) when creating "${name}".` };
  }
}

export function deleteOutcome(word, name, isFolder) {
  if (word === RESULT_OK) return { ok: true, text: `Deleted "${name}".` };
  if (word === RESULT_FAILED) {
    return {
      ok: false,
      text: isFolder
        ? `The folder "${name}" could not be deleted, or not all of it: something inside it may be in use or protected.`
        : `The file "${name}" could not be deleted: it may be in use, protected or already gone.`,
    };
  }
  return { ok: false, text: `The device answered an unknown result (${word}) when deleting "${name}".` };
}

// Why a move failed, when the folders could be looked at afterwards (see moveDiagnosis.js).
export const MOVE_TARGET_EXISTS = 'target-exists';
export const MOVE_FOLDER_MISSING = 'folder-missing';
export const MOVE_SOURCE_GONE = 'source-gone';
export const MOVE_INTO_ITSELF = 'into-itself';

export function moveOutcome(moved, source, target, reason = null, folder = '') {
  if (moved) return { ok: true, text: `"${source}" is now "${target}".` };
  const start = `"${source}" was not moved:`;
  switch (reason) {
    case MOVE_TARGET_EXISTS: return { ok: false, text: `${start} "${target}" already exists. Choose another name, or delete or rename the one in the way.` };
    case MOVE_FOLDER_MISSING: return { ok: false, text: `${start} the folder "${folder}" does not exist. Create it first, or pick a folder with "Move to…".` };
    case MOVE_SOURCE_GONE: return { ok: false, text: `${start} it is no longer there. Refresh the list to see what the folder holds now.` };
    case MOVE_INTO_ITSELF: return { ok: false, text: `${start} a folder cannot be moved into itself. Pick a folder outside it.` };
    default: return { ok: false, text: `${start} "${target}" already exists, or "${source}" is no longer there. Refresh the list and try again.` };
  }
}

export function copyOutcome(copied, source, target) {
  if (copied) return { ok: true, text: `"${source}" was copied to "${target}".` };
  return { ok: false, text: `"${source}" was not copied: "${target}" already exists, "${source}" is no longer there, or not all of it could be read or written (nothing was left half-copied). Refresh the list and try again.` };
}

// Any thrown error as a sentence; errors of our own already carry one.
export function describeError(error) {
  if (error instanceof ServerUnreachableError || error instanceof ConnectionClosedError
      || error instanceof ShortReplyError || error instanceof UnsendableTextError
      || error instanceof DisplayStreamError || error instanceof RefusedError
      || error instanceof DeviceBusyError) {
    return error.message;
  }
  return `Something went wrong: ${error?.message ?? error}`;
}
