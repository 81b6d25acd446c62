// Search of names below the open folder: matches appear as the server walks; Stop (or closing the
// view) closes the connection, which ends the walk on the server.

import { searchNames } from '../net/commandClient.js';
import { el, replaceChildren } from './dom.js';
import { humanSize, localDateTime } from './format.js';
import { describeError } from './outcomes.js';
import { joinPath, splitPath } from './paths.js';

export class SearchView {
  constructor({ notices, files, onShow, onClose }) {
    this.notices = notices;
    this.files = files;
    this.onShow = onShow;
    this.onClose = onClose;
    this.controller = null;
    this.base = [];
    this.input = el('input', { type: 'search', name: 'pattern', 'aria-label': 'Part of the name to find', autocomplete: 'off', spellcheck: 'false', required: true });
    this.where = el('p', { class: 'search-where' });
    this.state = el('p', { class: 'search-state', role: 'status', 'aria-live': 'polite' });
    this.stopButton = el('button', { type: 'button', class: 'danger-outline', disabled: true, on: { click: () => this.stop() } }, 'Stop');
    this.results = el('ul', { class: 'search-results', 'aria-label': 'Search results' });
    this.element = el('section', { class: 'search-view', 'aria-label': 'Search', hidden: true },
      el('form', { class: 'toolbar search-form', on: { submit: (event) => { event.preventDefault(); this.run(); } } },
        el('button', { type: 'button', on: { click: () => this.close() } }, '← Back to the files'),
        this.input,
        el('button', { type: 'submit', class: 'primary' }, 'Search'),
        this.stopButton),
      this.where, this.state, this.results);
    this.element.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        this.close();
      }
    });
  }

  open(segments) {
    this.base = [...segments];
    this.where.textContent = `Names below ${segments.length ? joinPath(segments) : 'the top folder'}`;
    this.onShow();
    this.element.hidden = false;
    this.input.focus();
    this.input.select();
  }

  close() {
    this.stop();
    this.element.hidden = true;
    this.onClose();
  }

  stop() {
    this.controller?.abort();
    this.controller = null;
    this.stopButton.disabled = true;
  }

  async run() {
    this.stop();
    const pattern = this.input.value.trim();
    if (!pattern) return;
    const controller = new AbortController();
    this.controller = controller;
    this.stopButton.disabled = false;
    replaceChildren(this.results);
    let count = 0;
    let folders = 0;
    const showState = (text) => { this.state.textContent = text; };
    const matches = () => (count === 1 ? '1 match' : `${count.toLocaleString()} matches`);
    showState('Searching…');
    try {
      const end = await searchNames(joinPath(this.base), pattern, {
        signal: controller.signal,
        onMatch: (match) => {
          count += 1;
          this.results.append(this.renderMatch(match));
          showState(`Searching… ${matches()} so far`);
        },
        onProgress: (searched) => {
          folders = searched;
          showState(`Searching… ${matches()} so far, ${folders.toLocaleString()} folders looked through`);
        },
      });
      if (end === null) {
        showState(`${matches()}. The connection closed before the search was finished; search again to see the rest.`);
      } else {
        const limits = [];
        if (end.countLimit) limits.push('it stopped at its limit of matches: type more of the name to narrow it');
        if (end.depthLimit) limits.push('folders nested very deep were not looked into: search from a deeper folder');
        if (end.walkLimit) limits.push('it stopped after looking at very many entries: search from a deeper folder');
        showState(`${count === 0 ? 'No match' : matches()} in ${end.foldersSearched.toLocaleString()} folders.${limits.length ? ` Not complete: ${limits.join('; ')}.` : ''}`);
      }
    } catch (error) {
      if (error.name === 'AbortError') showState(`Stopped: ${matches()}.`);
      else {
        showState(`${matches()}.`);
        this.notices.error(`The search for "${pattern}" failed: ${describeError(error)}`);
      }
    } finally {
      if (this.controller === controller) {
        this.controller = null;
        this.stopButton.disabled = true;
      }
    }
  }

  renderMatch(match) {
    const folderSegments = [...this.base, ...splitPath(match.folder)];
    const fullPath = joinPath([...folderSegments, match.name]);
    const previewable = !match.isFolder && this.files.canPreview(match);
    let open = () => this.files.download([{ ...match, fullPath }]);
    if (match.isFolder) open = () => this.leaveFor([...folderSegments, match.name], null);
    else if (previewable) open = () => { this.close(); this.files.openPreviewAt(folderSegments, match.name); };
    return el('li', { class: `search-match ${match.isFolder ? 'folder' : 'file'}` },
      el('button', {
        type: 'button', class: `entry-name ${match.isFolder ? 'folder' : 'file'}`,
        title: match.isFolder || previewable ? `Open ${match.name}` : `Download ${match.name}`, on: { click: open },
      }, el('span', { class: `entry-icon ${match.isFolder ? 'folder' : 'file'}`, 'aria-hidden': 'true' }),
      el('span', { class: 'entry-label' }, match.name)),
      el('span', { class: 'search-path' }, folderSegments.length ? `in ${joinPath(folderSegments)}` : 'in the top folder'),
      el('span', { class: 'search-meta' }, match.isFolder ? 'Folder' : `${humanSize(match.size)} · ${localDateTime(match.lastWriteMs)}`),
      el('button', { type: 'button', class: 'small', on: { click: () => this.leaveFor(folderSegments, match.name) } }, 'Show in folder'));
  }

  leaveFor(segments, focusName) {
    this.close();
    this.files.openFolder(segments, { focusName, takeFocus: true });
  }
}
