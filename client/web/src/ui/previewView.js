// The preview: one file of the folder at a time (picture, text, PDF, audio or video) in a window
// over the list, with Previous and Next through the folder's other previewable files.

import { fileReadUrl, inlineUrl, readFileHead } from '../net/fileRead.js';
import { el, replaceChildren } from './dom.js';
import { humanSize } from './format.js';
import { describeError } from './outcomes.js';
import { TEXT_PREVIEW_BYTES, previewKind, textOfHead } from './previewKinds.js';
import { swipeStep } from './swipe.js';

export class PreviewView {
  // pathOf(entry) gives the entry's device path; onDownload(entry) saves it; onStep(entry) is told
  // when Previous or Next shows another file; onCloseRequest() when the person asks to close;
  // onClosed(entry) after the window closed on that entry.
  constructor({ pathOf, onDownload, onStep, onCloseRequest, onClosed }) {
    this.pathOf = pathOf;
    this.onStep = onStep;
    this.onCloseRequest = onCloseRequest;
    this.onClosed = onClosed;
    this.entries = [];
    this.index = 0;
    this.loading = null;
    const button = (label, action, extra = {}) => el('button', { type: 'button', ...extra, on: { click: action } }, label);
    this.title = el('h2', { class: 'preview-title', id: 'preview-title' });
    this.position = el('span', { class: 'preview-position', 'aria-live': 'polite' });
    this.previousButton = button('‹ Previous', () => this.step(-1), { title: 'Previous file (←)' });
    this.nextButton = button('Next ›', () => this.step(1), { title: 'Next file (→)' });
    // The stage takes the focus on opening, so that the arrow keys step at once.
    this.stage = el('div', { class: 'preview-stage', tabindex: '-1', autofocus: true });
    // On a touch screen a sideways swipe over a picture steps to the next or the previous file.
    this.stage.addEventListener('pointerdown', (event) => {
      this.swipeFrom = event.pointerType === 'touch' && this.element.dataset.kind === 'picture' ? { x: event.clientX, y: event.clientY } : null;
    });
    this.stage.addEventListener('pointerup', (event) => {
      const from = this.swipeFrom;
      this.swipeFrom = null;
      if (from && event.pointerType === 'touch') {
        const step = swipeStep(event.clientX - from.x, event.clientY - from.y);
        if (step !== 0) this.step(step);
      }
    });
    this.stage.addEventListener('pointercancel', () => { this.swipeFrom = null; });
    this.element = el('dialog', {
      class: 'preview', 'aria-labelledby': 'preview-title',
      on: {
        cancel: (event) => { event.preventDefault(); this.onCloseRequest(); },
        // The browser may close the window itself (a second Escape without a click between);
        // the address and the list follow as if Close had been pressed.
        close: () => { if (this.meantOpen) this.onCloseRequest(); },
        keydown: (event) => this.onKey(event),
      },
    },
    el('div', { class: 'preview-bar' },
      el('div', { class: 'preview-heading' }, this.title, this.position),
      el('div', { class: 'preview-buttons' },
        this.previousButton, this.nextButton,
        button('Download', () => onDownload(this.entries[this.index]), { class: 'primary' }),
        button('Close', () => this.onCloseRequest(), { title: 'Close the preview (Escape)' }))),
    this.stage);
  }

  get isOpen() {
    return this.element.open;
  }

  get shown() {
    return this.isOpen ? this.entries[this.index] : null;
  }

  // Shows entries[index]; entries are the folder's previewable files in the list's order.
  show(entries, index) {
    this.entries = entries;
    this.index = index;
    if (!this.element.isConnected) document.body.append(this.element);
    if (!this.element.open) this.element.showModal();
    this.meantOpen = true;
    this.render();
  }

  close() {
    const shown = this.shown;
    this.stopLoading();
    replaceChildren(this.stage);
    this.meantOpen = false;
    if (this.element.open) this.element.close();
    this.element.remove();
    if (shown) this.onClosed(shown);
  }

  step(delta) {
    const count = this.entries.length;
    if (count < 2) return;
    this.index = (this.index + delta + count) % count;
    this.render();
    this.onStep(this.entries[this.index]);
  }

  onKey(event) {
    // Media elements and the text keep their own arrow keys (seeking, scrolling sideways).
    if (event.target.closest('audio, video, input, iframe') || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
      event.preventDefault();
      this.step(event.key === 'ArrowRight' ? 1 : -1);
    }
  }

  // Stops the previous file's loading: a pending text read, and media that would go on buffering.
  stopLoading() {
    this.loading?.abort();
    this.loading = null;
    for (const media of this.stage.querySelectorAll('audio, video')) {
      media.pause();
      media.removeAttribute('src');
      media.load();
    }
  }

  render() {
    this.stopLoading();
    const entry = this.entries[this.index];
    const count = this.entries.length;
    this.title.textContent = entry.name;
    this.position.textContent = count > 1 ? `${(this.index + 1).toLocaleString()} of ${count.toLocaleString()}` : '';
    this.previousButton.disabled = count < 2;
    this.nextButton.disabled = count < 2;
    const url = fileReadUrl(this.pathOf(entry));
    const kind = previewKind(entry);
    this.element.dataset.kind = kind;
    if (kind === 'picture') this.showPicture(entry, url);
    else if (kind === 'text') this.showText(entry, url);
    else if (kind === 'pdf') this.showPdf(entry, url);
    else this.showMedia(entry, url, kind);
  }

  showPicture(entry, url) {
    const picture = el('img', { class: 'preview-picture', src: inlineUrl(url), alt: entry.name });
    picture.addEventListener('error', () => {
      replaceChildren(this.stage, el('p', { class: 'preview-note' }, `The browser cannot show "${entry.name}" as a picture. Download it to open it with another program.`));
    });
    replaceChildren(this.stage, picture);
  }

  showMedia(entry, url, kind) {
    // The browser reads the file in ranges as it plays and seeks.
    const media = el(kind, { class: `preview-${kind}`, controls: true, preload: 'metadata', src: inlineUrl(url), 'aria-label': entry.name });
    media.addEventListener('error', () => {
      if (!media.getAttribute('src')) return;
      replaceChildren(this.stage, el('p', { class: 'preview-note' }, `The browser cannot play "${entry.name}". Download it to play it with another program.`));
    });
    replaceChildren(this.stage, media);
  }

  // The browser's own PDF viewer in a frame; the link opens it in a tab of its own, where a
  // browser without a viewer offers to save it.
  showPdf(entry, url) {
    const frame = el('iframe', { class: 'preview-pdf', src: inlineUrl(url), title: entry.name });
    const fallback = el('p', { class: 'preview-note' }, 'If the document does not show here, ',
      el('a', { href: inlineUrl(url), target: '_blank', rel: 'noopener noreferrer' }, 'open it in a new tab'),
      ' or download it.');
    replaceChildren(this.stage, frame, fallback);
  }

  async showText(entry, url) {
    const text = el('pre', { class: 'preview-text', tabindex: '0', 'aria-label': `Text of ${entry.name}` });
    const note = el('p', { class: 'preview-note' }, 'Loading…');
    replaceChildren(this.stage, note, text);
    const loading = new AbortController();
    this.loading = loading;
    try {
      const { status, bytes, total } = await readFileHead(url, TEXT_PREVIEW_BYTES, { signal: loading.signal });
      if (loading.signal.aborted) return;
      if (status === 404) {
        note.textContent = `"${entry.name}" is no longer on the device: refresh the folder.`;
        return;
      }
      if (status !== 200 && status !== 206) {
        note.textContent = `"${entry.name}" could not be read: the device answered ${status}.`;
        return;
      }
      const head = textOfHead(bytes, total);
      text.textContent = head.text;
      if (head.cut) {
        note.textContent = `Only the first ${humanSize(TEXT_PREVIEW_BYTES)}${total === null ? '' : ` of ${humanSize(total)}`} is shown. Download the file to see all of it.`;
      } else {
        note.remove();
      }
    } catch (error) {
      if (loading.signal.aborted) return;
      note.textContent = `"${entry.name}" could not be read: ${describeError(error)}`;
    } finally {
      if (this.loading === loading) this.loading = null;
    }
  }
}
