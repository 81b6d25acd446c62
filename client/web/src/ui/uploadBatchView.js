// The transfer list's entry of one upload batch: its progress as a whole, a Cancel button, and a
// line per file with its state.

import { el } from './dom.js';
import { humanSize } from './format.js';
import {
  FILE_CANCELLED, FILE_DONE, FILE_FAILED, FILE_SENDING, FILE_SKIPPED, FILE_WAITING,
} from './uploadBatch.js';

const LINE_CLASS = {
  [FILE_DONE]: 'done', [FILE_FAILED]: 'failed', [FILE_SKIPPED]: 'skipped', [FILE_CANCELLED]: 'cancelled',
};

export class UploadBatchView {
  // title: what the batch is ("3 files", "Folder Photos"); batch: an UploadBatch.
  constructor(batch, title) {
    this.batch = batch;
    this.dirty = new Set();
    this.wholeDirty = true;
    this.queued = false;
    this.bar = el('progress', { class: 'batch-progress', max: Math.max(batch.totalBytes, 1), value: 0, 'aria-label': `Upload of ${title}` });
    this.summary = el('span', { class: 'batch-status', 'aria-live': 'polite' });
    this.cancelButton = el('button', { type: 'button', class: 'secondary small', on: { click: () => batch.cancel() } }, 'Cancel');
    this.resumeButton = el('button', { type: 'button', class: 'primary small', hidden: true, on: { click: () => batch.resumeAll() } }, 'Resume all');
    this.lines = batch.files.map((job, index) => this.buildLine(job, index));
    this.element = el('li', { class: 'upload-batch' },
      el('div', { class: 'batch-head' },
        el('span', { class: 'transfer-name' }, el('span', { class: 'transfer-direction' }, 'Upload'), ' ', title),
        this.bar, this.summary, el('span', { class: 'batch-buttons' }, this.resumeButton, this.cancelButton)),
      el('ul', { class: 'batch-files' }, this.lines.map((line) => line.row)));
    for (let index = 0; index < this.lines.length; index++) this.dirty.add(index);
    this.render();
  }

  buildLine(job, index) {
    const bar = el('progress', { max: Math.max(job.file.size, 1), value: 0, 'aria-label': `Upload of ${job.segments.join('/')}` });
    const status = el('span', { class: 'transfer-status' });
    const cancel = el('button', {
      type: 'button', class: 'secondary small line-cancel', title: 'Cancel this file', 'aria-label': `Cancel ${job.source.join('/')}`,
      on: { click: () => this.batch.cancelFile(index) },
    }, '×');
    const shownName = job.segments.join('/');
    const renamed = shownName !== job.source.join('/') ? ` (from ${job.source.at(-1)})` : '';
    const resume = el('button', {
      type: 'button', class: 'primary small line-resume', hidden: true, 'aria-label': `Resume ${job.source.join('/')}`,
      on: { click: () => this.batch.resumeFile(index) },
    }, 'Resume');
    const row = el('li', { class: 'transfer' },
      el('span', { class: 'transfer-name' }, shownName, renamed), bar, el('span', { class: 'transfer-status-cell' }, status, resume), cancel);
    row.dataset.path = shownName;
    return { row, bar, status, cancel, resume };
  }

  // Told of a change; drawn at the next frame, so a thousand small files cost a few paints.
  changed(index) {
    if (index === null) this.wholeDirty = true;
    else this.dirty.add(index);
    if (this.queued) return;
    this.queued = true;
    requestAnimationFrame(() => {
      this.queued = false;
      this.render();
    });
  }

  render() {
    for (const index of this.dirty) this.renderLine(index);
    this.dirty.clear();
    this.wholeDirty = false;
    const counts = this.batch.counts;
    this.bar.value = this.batch.totalBytes === 0 ? (this.batch.finished ? 1 : 0) : Math.min(counts.sentBytes, this.batch.totalBytes);
    const parts = [`${counts.done.toLocaleString()} of ${counts.files.toLocaleString()} files`, `${humanSize(counts.sentBytes)} of ${humanSize(this.batch.totalBytes)}`];
    if (counts.skipped) parts.push(`${counts.skipped.toLocaleString()} skipped`);
    if (counts.failed) parts.push(`${counts.failed.toLocaleString()} failed`);
    if (counts.cancelled) parts.push(`${counts.cancelled.toLocaleString()} cancelled`);
    this.summary.textContent = parts.join(' · ');
    const finished = this.batch.finished;
    this.element.classList.toggle('finished', finished);
    this.element.classList.toggle('with-problems', finished && counts.failed + counts.cancelled > 0);
    this.cancelButton.hidden = finished;
    this.resumeButton.hidden = finished || !this.batch.anyWaitingForResume;
  }

  renderLine(index) {
    const job = this.batch.files[index];
    const line = this.lines[index];
    line.row.className = `transfer ${LINE_CLASS[job.state] ?? job.state}`;
    line.cancel.hidden = job.state !== FILE_WAITING && job.state !== FILE_SENDING;
    line.resume.hidden = !job.resume;
    const size = job.file.size;
    if (job.state === FILE_DONE || job.state === FILE_SENDING) line.bar.value = size === 0 ? (job.state === FILE_DONE ? 1 : 0) : Math.min(job.sent, size);
    if (job.state === FILE_DONE) line.bar.value = line.bar.max;
    line.status.textContent = lineText(job);
  }
}

function lineText(job) {
  switch (job.state) {
    case FILE_WAITING: return 'Waiting';
    case FILE_SENDING: {
      if (job.status) return job.status;
      const percent = job.file.size === 0 ? 0 : Math.floor((100 * job.sent) / job.file.size);
      return `Sending ${percent} %`;
    }
    case FILE_DONE: return `Done, ${humanSize(job.file.size)}`;
    case FILE_SKIPPED: return 'Skipped: the name is taken';
    case FILE_CANCELLED: return 'Cancelled';
    default: return `Failed: ${job.reason}`;
  }
}
