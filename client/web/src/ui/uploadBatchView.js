// The transfer list's entry of one upload batch: its progress as a whole, a Cancel button, and a
// line per file with its state. Only the lines in sight of the list's box are drawn, so a batch of
// thousands of small files costs the page a few lines a frame.

import { el } from './dom.js';
import { humanSize } from './format.js';
import {
  FILE_CANCELLED, FILE_DONE, FILE_FAILED, FILE_SENDING, FILE_SKIPPED, FILE_WAITING,
} from './uploadBatch.js';

// Lines have one height per layout (style.css gives the same figures), so that the box can tell
// which lines are in sight from its scroll position alone.
const PHONE_LAYOUT = '(max-width: 640px)';
const LINE_HEIGHT = { desktop: 30, phone: 66 };
const LINES_BEYOND_SIGHT = 6;
// Progress is drawn a few times a second: each drawing costs the page a layout and a paint, which
// small files would otherwise ask for hundreds of times a second.
const PROGRESS_DRAW_MS = 250;

const LINE_CLASS = {
  [FILE_DONE]: 'done', [FILE_FAILED]: 'failed', [FILE_SKIPPED]: 'skipped', [FILE_CANCELLED]: 'cancelled',
};

export class UploadBatchView {
  // title: what the batch is ("3 files", "Folder Photos"); batch: an UploadBatch.
  constructor(batch, title) {
    this.batch = batch;
    this.dirty = new Set();
    this.queued = false;
    this.scrollQueued = false;
    this.bar = el('progress', { class: 'batch-progress', max: Math.max(batch.totalBytes, 1), value: 0, 'aria-label': `Upload of ${title}` });
    this.summary = el('span', { class: 'batch-status', 'aria-live': 'polite' });
    this.cancelButton = el('button', { type: 'button', class: 'secondary small', on: { click: () => batch.cancel() } }, 'Cancel');
    this.resumeButton = el('button', { type: 'button', class: 'primary small', hidden: true, on: { click: () => batch.resumeAll() } }, 'Resume all');
    this.phone = window.matchMedia(PHONE_LAYOUT);
    // The lines drawn now, by file index; the others are stood in for by two spacers.
    this.lines = new Map();
    this.window = { first: 0, last: 0, height: 0 };
    this.lastDrawn = 0;
    this.list = el('ul', { class: 'batch-files', on: { scroll: () => this.drawSoon() } });
    this.element = el('li', { class: 'upload-batch' },
      el('div', { class: 'batch-head' },
        el('span', { class: 'transfer-name' }, el('span', { class: 'transfer-direction' }, 'Upload'), ' ', title),
        this.bar, this.summary, el('span', { class: 'batch-buttons' }, this.resumeButton, this.cancelButton)),
      this.list);
    this.list.style.height = `${Math.min(batch.files.length, 8) * this.lineHeight()}px`;
    this.phone.addEventListener('change', () => this.drawSoon());
    this.render();
  }

  lineHeight() {
    return this.phone.matches ? LINE_HEIGHT.phone : LINE_HEIGHT.desktop;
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
    const row = el('li', { class: 'transfer', title: `${shownName}${renamed}` },
      el('span', { class: 'transfer-name' }, shownName, renamed), bar, el('span', { class: 'transfer-status-cell' }, status, resume), cancel);
    row.dataset.path = shownName;
    return { row, bar, status, cancel, resume };
  }

  // Told of a change; drawn with the others of the next quarter second.
  changed(index) {
    if (index !== null) this.dirty.add(index);
    if (this.queued) return;
    this.queued = true;
    const wait = Math.max(0, this.lastDrawn + PROGRESS_DRAW_MS - performance.now());
    setTimeout(() => requestAnimationFrame(() => this.draw()), wait);
  }

  // Scrolling the lines draws at the next frame.
  drawSoon() {
    if (this.scrollQueued) return;
    this.scrollQueued = true;
    requestAnimationFrame(() => {
      this.scrollQueued = false;
      this.render();
    });
  }

  draw() {
    this.queued = false;
    this.lastDrawn = performance.now();
    this.render();
  }

  render() {
    this.renderWindow();
    for (const index of this.dirty) if (this.lines.has(index)) this.renderLine(index);
    this.dirty.clear();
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

  // Draws the lines in sight and a few beyond, when the scroll position or the layout moved them.
  renderWindow() {
    const total = this.batch.files.length;
    const height = this.lineHeight();
    const top = this.list.scrollTop;
    const sight = this.list.clientHeight || 8 * height;
    const first = Math.max(0, Math.floor(top / height) - LINES_BEYOND_SIGHT);
    const last = Math.min(total, Math.ceil((top + sight) / height) + LINES_BEYOND_SIGHT);
    if (first === this.window.first && last === this.window.last && height === this.window.height) return;
    this.window = { first, last, height };
    this.list.style.height = `${Math.min(total, 8) * height}px`;
    const kept = new Map();
    const rows = [];
    if (first > 0) rows.push(spacer(first * height));
    for (let index = first; index < last; index++) {
      const line = this.lines.get(index) ?? this.buildLine(this.batch.files[index], index);
      if (!this.lines.has(index)) this.dirty.add(index);
      kept.set(index, line);
      rows.push(line.row);
    }
    if (last < total) rows.push(spacer((total - last) * height));
    this.lines = kept;
    this.list.replaceChildren(...rows);
  }

  renderLine(index) {
    const job = this.batch.files[index];
    const line = this.lines.get(index);
    line.row.className = `transfer ${LINE_CLASS[job.state] ?? job.state}`;
    line.cancel.hidden = job.state !== FILE_WAITING && job.state !== FILE_SENDING;
    line.resume.hidden = !job.resume;
    const size = job.file.size;
    if (job.state === FILE_DONE || job.state === FILE_SENDING) line.bar.value = size === 0 ? (job.state === FILE_DONE ? 1 : 0) : Math.min(job.sent, size);
    if (job.state === FILE_DONE) line.bar.value = line.bar.max;
    line.status.textContent = lineText(job);
  }
}

function spacer(height) {
  const item = el('li', { class: 'batch-spacer', 'aria-hidden': 'true' });
  item.style.height = `${height}px`;
  return item;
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
