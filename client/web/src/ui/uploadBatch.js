// Runs an upload batch: makes its new folders, then sends its files a few at a time; each file and
// the whole batch can be cancelled, and the batch counts bytes and files as they finish.

import { RESULT_EXISTS_FOLDER, RESULT_OK } from '../protocol/constants.js';
import { FOLDER_NEW } from './uploadPlan.js';
import { joinPath } from './paths.js';

export const FILE_WAITING = 'waiting';
export const FILE_SENDING = 'sending';
export const FILE_DONE = 'done';
export const FILE_SKIPPED = 'skipped';
export const FILE_FAILED = 'failed';
export const FILE_CANCELLED = 'cancelled';

const FINISHED = new Set([FILE_DONE, FILE_SKIPPED, FILE_FAILED, FILE_CANCELLED]);

export const isFinished = (state) => FINISHED.has(state);

function abortError() {
  return new DOMException('The upload was cancelled.', 'AbortError');
}

// work: the result of resolveBatch. Options:
//   createFolder(path) resolves the result word of Create Folder;
//   sendFile({ path, file, signal, onProgress(sentBytes), onStatus(text), waitForResume() })
//     resolves null when the file is stored, or a sentence saying why not; it rejects with an
//     AbortError once cancelled; waitForResume() resolves when the person asks the file to go on;
//   describe(error) turns any other rejection into a sentence;
//   onChange(fileIndex | null) is told of every change (null: the batch as a whole).
export class UploadBatch {
  constructor(work, { baseSegments, createFolder, sendFile, describe = (error) => String(error?.message ?? error), concurrency = 4, onChange = () => {} }) {
    this.baseSegments = baseSegments;
    this.folders = work.folders;
    this.createFolder = createFolder;
    this.sendFile = sendFile;
    this.describe = describe;
    this.concurrency = Math.max(1, concurrency);
    this.onChange = onChange;
    this.cancelled = false;
    this.files = work.files.map((job) => ({
      ...job,
      state: job.skip ? FILE_SKIPPED : (job.failReason ? FILE_FAILED : FILE_WAITING),
      reason: job.skip ? 'a file of that name is there already' : job.failReason,
      sent: 0,
      status: '',
      controller: null,
      resume: null,
    }));
    this.totalBytes = 0;
    for (const job of this.files) if (job.state === FILE_WAITING) this.totalBytes += job.file.size;
  }

  // Counts for the batch's summary line.
  get counts() {
    const counts = { files: this.files.length, finished: 0, done: 0, skipped: 0, failed: 0, cancelled: 0, sentBytes: 0 };
    for (const job of this.files) {
      if (isFinished(job.state)) counts.finished += 1;
      if (job.state === FILE_DONE) counts.done += 1;
      else if (job.state === FILE_SKIPPED) counts.skipped += 1;
      else if (job.state === FILE_FAILED) counts.failed += 1;
      else if (job.state === FILE_CANCELLED) counts.cancelled += 1;
      if (job.state === FILE_DONE || job.state === FILE_SENDING) counts.sentBytes += job.sent;
    }
    return counts;
  }

  get finished() {
    return this.files.every((job) => isFinished(job.state));
  }

  async run() {
    await this.makeFolders();
    let next = 0;
    const worker = async () => {
      while (!this.cancelled && next < this.files.length) {
        const index = next++;
        if (this.files[index].state === FILE_WAITING) await this.sendOne(index);
      }
    };
    await Promise.all(Array.from({ length: Math.min(this.concurrency, this.files.length) }, worker));
    for (let index = 0; index < this.files.length; index++) {
      if (this.files[index].state === FILE_WAITING) this.settle(index, FILE_CANCELLED, 'cancelled');
    }
    this.onChange(null);
  }

  // Folders go top-down, one at a time: a folder exists before anything is put in it. A folder that
  // cannot be made fails the files meant for it.
  async makeFolders() {
    for (const folder of this.folders) {
      if (this.cancelled) return;
      if (folder.state !== FOLDER_NEW) continue;
      let reason = null;
      try {
        const word = await this.createFolder(joinPath([...this.baseSegments, ...folder.segments]));
        if (word !== RESULT_OK && word !== RESULT_EXISTS_FOLDER) reason = `the folder "${folder.segments.join('/')}" could not be created`;
      } catch (error) {
        reason = `the folder "${folder.segments.join('/')}" could not be created: ${this.describe(error)}`;
      }
      if (reason === null) continue;
      this.files.forEach((job, index) => {
        const inside = job.segments.length > folder.segments.length && folder.segments.every((name, at) => job.segments[at] === name);
        if (inside && job.state === FILE_WAITING) this.settle(index, FILE_FAILED, reason);
      });
    }
  }

  async sendOne(index) {
    const job = this.files[index];
    job.controller = new AbortController();
    job.state = FILE_SENDING;
    this.onChange(index);
    const path = joinPath([...this.baseSegments, ...job.segments]);
    try {
      if (job.controller.signal.aborted) throw abortError();
      const reason = await this.sendFile({
        path,
        file: job.file,
        signal: job.controller.signal,
        onProgress: (sent) => { job.sent = sent; this.onChange(index); },
        onStatus: (text) => { job.status = text; this.onChange(index); },
        waitForResume: () => this.waitForResume(index, job.controller.signal),
      });
      if (job.controller.signal.aborted) this.settle(index, FILE_CANCELLED, 'cancelled');
      else if (reason === null) {
        job.sent = job.file.size;
        this.settle(index, FILE_DONE, null);
      } else this.settle(index, FILE_FAILED, reason);
    } catch (error) {
      if (error?.name === 'AbortError' || job.controller.signal.aborted) this.settle(index, FILE_CANCELLED, 'cancelled');
      else this.settle(index, FILE_FAILED, this.describe(error));
    } finally {
      job.controller = null;
    }
  }

  // Holds a file until resumeFile (or cancelFile) is called for it.
  waitForResume(index, signal) {
    const job = this.files[index];
    return new Promise((resolve, reject) => {
      const stop = () => {
        job.resume = null;
        reject(abortError());
      };
      if (signal.aborted) {
        stop();
        return;
      }
      signal.addEventListener('abort', stop, { once: true });
      job.resume = () => {
        signal.removeEventListener('abort', stop);
        job.resume = null;
        this.onChange(index);
        resolve();
      };
      this.onChange(index);
    });
  }

  get anyWaitingForResume() {
    return this.files.some((job) => job.resume);
  }

  resumeFile(index) {
    this.files[index]?.resume?.();
  }

  resumeAll() {
    for (const job of this.files) job.resume?.();
  }

  settle(index, state, reason) {
    const job = this.files[index];
    job.state = state;
    job.reason = reason;
    job.status = '';
    this.onChange(index);
  }

  // Cancels one file: a waiting file is not sent, a file on its way has its request aborted (the
  // device keeps the old file of that name).
  cancelFile(index) {
    const job = this.files[index];
    if (!job || isFinished(job.state)) return;
    if (job.controller) job.controller.abort();
    else this.settle(index, FILE_CANCELLED, 'cancelled');
  }

  cancel() {
    this.cancelled = true;
    this.files.forEach((job, index) => this.cancelFile(index));
    this.onChange(null);
  }
}
