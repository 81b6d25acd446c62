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

// Files up to GROUP_FILE_BYTES go several to a request when sendGroup is given: up to GROUP_FILES
// files and GROUP_BYTES in all. A request costs the browser a new connection, far more than a small
// file's bytes.
const GROUP_FILE_BYTES = 256 * 1024;
const GROUP_FILES = 64;
const GROUP_BYTES = 2 * 1024 * 1024;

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
//   sendGroup({ items: [{ path, file }], signal }), when given, sends several small files in one
//     request: it resolves one outcome per file answered, in order (null stored, or a sentence why
//     not), and the files after the last outcome go again one by one with sendFile;
//   describe(error) turns any other rejection into a sentence;
//   onChange(fileIndex | null) is told of every change (null: the batch as a whole).
export class UploadBatch {
  constructor(work, { baseSegments, createFolder, sendFile, sendGroup = null, describe = (error) => String(error?.message ?? error), concurrency = 4, onChange = () => {} }) {
    this.baseSegments = baseSegments;
    this.folders = work.folders;
    this.createFolder = createFolder;
    this.sendFile = sendFile;
    this.sendGroup = sendGroup;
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
      cancelAsked: false,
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
        if (this.files[index].state !== FILE_WAITING) continue;
        if (!this.groupable(index)) {
          await this.sendOne(index);
          continue;
        }
        // Each request takes the small files that follow, and no more than its share of those
        // left, so that every request at once has some.
        const share = Math.ceil((this.files.length - index) / this.concurrency);
        const members = [index];
        let bytes = this.files[index].file.size;
        while (members.length < Math.min(GROUP_FILES, share) && next < this.files.length) {
          if (this.files[next].state !== FILE_WAITING) {
            next += 1;
            continue;
          }
          if (!this.groupable(next) || bytes + this.files[next].file.size > GROUP_BYTES) break;
          bytes += this.files[next].file.size;
          members.push(next++);
        }
        await this.sendMembers(members);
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

  groupable(index) {
    return this.sendGroup !== null && this.files[index].file.size <= GROUP_FILE_BYTES;
  }

  // Sends several files in one request (one file alone goes by sendFile). Cancelling any of them
  // stops the request; the others then go one by one, as do the files the device did not answer.
  async sendMembers(members) {
    if (members.length === 1) {
      await this.sendOne(members[0]);
      return;
    }
    const controller = new AbortController();
    for (const index of members) {
      this.files[index].controller = controller;
      this.files[index].state = FILE_SENDING;
      this.onChange(index);
    }
    let outcomes = [];
    let failure = null;
    try {
      outcomes = await this.sendGroup({
        items: members.map((index) => ({ path: joinPath([...this.baseSegments, ...this.files[index].segments]), file: this.files[index].file })),
        signal: controller.signal,
      });
    } catch (error) {
      if (error?.name !== 'AbortError' && !controller.signal.aborted) failure = this.describe(error);
    }
    const again = [];
    members.forEach((index, at) => {
      const job = this.files[index];
      job.controller = null;
      if (at < outcomes.length && outcomes[at] === null) {
        job.sent = job.file.size;
        this.settle(index, FILE_DONE, null);
      } else if (job.cancelAsked || this.cancelled) this.settle(index, FILE_CANCELLED, 'cancelled');
      else if (at < outcomes.length) this.settle(index, FILE_FAILED, outcomes[at]);
      else if (failure !== null) this.settle(index, FILE_FAILED, failure);
      else {
        job.state = FILE_WAITING;
        again.push(index);
      }
    });
    for (const index of again) {
      if (this.cancelled) break;
      if (this.files[index].state === FILE_WAITING) await this.sendOne(index);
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
    job.cancelAsked = true;
    if (job.controller) job.controller.abort();
    else this.settle(index, FILE_CANCELLED, 'cancelled');
  }

  cancel() {
    this.cancelled = true;
    this.files.forEach((job, index) => this.cancelFile(index));
    this.onChange(null);
  }
}
