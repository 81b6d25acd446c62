// Sends one file so that a network drop costs only a wait: large files go by Upload From and go on
// from the bytes the device holds; after each drop the upload tries again by itself, waiting longer
// each time, and then waits for the person to press Resume.

import { ConnectionClosedError, ServerUnreachableError } from '../net/errors.js';
import { ShortReplyError } from '../protocol/bytes.js';
import {
  RESUME_CUT_SHORT, RESUME_FAILED, RESUME_OK, RESUME_WRONG_OFFSET, uploadKey,
} from '../protocol/resumableUpload.js';

// Waits between tries, in seconds; after the last one the upload waits for Resume.
export const RETRY_DELAYS_S = [1, 2, 4, 8, 16];
// Smaller files are sent whole by Upload File (one request, no partial file to keep): sending one
// again after a drop costs less than asking where it stopped.
export const RESUMABLE_FROM_BYTES = 1024 * 1024;

export const WRITE_FAILED = 'the device could not write the file (its folder may be missing, the file protected or the storage full)';

// A drop of the network or of the server, after which trying again can help.
export function isDrop(error) {
  return error instanceof ServerUnreachableError || error instanceof ConnectionClosedError || error instanceof ShortReplyError;
}

function cancelled() {
  return new DOMException('The upload was cancelled.', 'AbortError');
}

function pause(milliseconds, signal) {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(cancelled());
      return;
    }
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', stop);
      resolve();
    }, milliseconds);
    const stop = () => {
      clearTimeout(timer);
      reject(cancelled());
    };
    signal.addEventListener('abort', stop, { once: true });
  });
}

// client: { uploadFile, uploadState, uploadFrom } (net/commandClient.js or a stand-in).
// Returns a sendFile for UploadBatch; its job also gets waitForResume() from the batch.
export function resumableSender(client, { delaysS = RETRY_DELAYS_S, resumableFromBytes = RESUMABLE_FROM_BYTES, wait = pause } = {}) {
  return async function sendFile({ path, file, signal, onProgress, onStatus, waitForResume }) {
    const key = uploadKey(file);
    const resumable = file.size >= resumableFromBytes;
    let offset = 0;
    let failures = 0;
    let offsetMismatches = 0;
    // Asks the device where the file stands; a drop here counts like any other.
    const askOffset = async () => {
      const state = await client.uploadState(path, file.size, key, { signal });
      if (state.result !== RESUME_OK) return { failed: true };
      const held = state.held <= file.size ? state.held : 0;
      // Bytes that got through since the last look: the connection works, so the tries start over.
      if (held > offset) failures = 0;
      offset = held;
      onProgress(offset);
      return { failed: false };
    };
    let needOffset = resumable;
    for (;;) {
      if (signal.aborted) throw cancelled();
      try {
        if (needOffset) {
          needOffset = false;
          if ((await askOffset()).failed) return WRITE_FAILED;
        }
        if (!resumable) {
          const word = await client.uploadFile(path, file, { signal, onProgress });
          if (word === 0) return null;
          return word === 1 ? WRITE_FAILED : `the device answered an unknown result (${word})`;
        }
        const reply = await client.uploadFrom(path, file, key, offset, { signal, onProgress });
        if (reply.result === RESUME_OK) return null;
        if (reply.result === RESUME_FAILED) return WRITE_FAILED;
        if (reply.result === RESUME_WRONG_OFFSET) {
          // Another upload of the same file is adding to it, or the device lost what it held.
          offsetMismatches += 1;
          if (offsetMismatches > delaysS.length) return 'another upload of the same file is under way';
          needOffset = true;
          await wait(1000 * delaysS[Math.min(offsetMismatches, delaysS.length) - 1], signal);
          continue;
        }
        if (reply.result !== RESUME_CUT_SHORT) return `the device answered an unknown result (${reply.result})`;
        throw new ConnectionClosedError('upload');
      } catch (error) {
        if (error?.name === 'AbortError' || signal.aborted) throw cancelled();
        if (!isDrop(error)) throw error;
      }
      // A drop: try again after a wait, longer each time, then leave it to the person.
      if (failures >= delaysS.length) {
        onStatus('Stopped: the connection was lost. Press Resume to go on.');
        await waitForResume();
        failures = 0;
      } else {
        const seconds = delaysS[failures];
        failures += 1;
        onStatus(`Connection lost; trying again in ${seconds} s (try ${failures} of ${delaysS.length})`);
        await wait(1000 * seconds, signal);
      }
      onStatus('');
      needOffset = resumable;
    }
  };
}
