// The file view: breadcrumbs, a filter, a sortable listing that draws only the rows in sight,
// keyboard use, dragging rows onto folders, and every file command.

import * as client from '../net/commandClient.js';
import { archiveUrl, fileReadUrl, inlineUrl, lookAtFile, startBrowserDownload } from '../net/fileRead.js';
import { el, replaceChildren } from './dom.js';
import { confirmDialog, promptDialog } from './dialogs.js';
import { pickFolderDialog } from './folderPicker.js';
import { takeDroppedEntries, walkDroppedEntries } from './droppedItems.js';
import { humanSize, kindLabel, localDateTime } from './format.js';
import { FileGrid } from './fileGrid.js';
import { FilePreviews } from './filePreviews.js';
import { GRID_LAYOUT, layoutSwitch } from './layoutSwitch.js';
import { segmentsFromHash, showSegments } from './location.js';
import { diagnoseMove } from './moveDiagnosis.js';
import { Selection } from './selection.js';
import { sortEntries } from './sorting.js';
import { childPath, isPlainName, joinPath, resolveTarget, splitPath } from './paths.js';
import {
  MOVE_INTO_ITSELF, copyOutcome, createFolderOutcome, deleteOutcome, describeError, moveOutcome,
} from './outcomes.js';
import { Uploader } from './uploader.js';

const COLUMNS = [
  { key: 'name', label: 'Name' },
  { key: 'kind', label: 'Kind' },
  { key: 'size', label: 'Size' },
  { key: 'time', label: 'Last written' },
];

const DOWNLOADS_AT_ONCE = 2;
// From this size on, a server with the read path gives the file to the browser's download manager,
// which streams it to disk and can resume it; smaller files come through the page, which checks
// them against the listing and shows their progress in its own list.
const STREAMED_DOWNLOAD_FROM = 16 * 1024 * 1024;

// Rows have one height per layout (style.css gives the same figures), so that the list can tell
// which rows are in sight from the scroll position alone.
const PHONE_LAYOUT = '(max-width: 640px)';
const ROW_HEIGHT = { desktop: 38, phone: 64 };
const ROWS_BEYOND_SIGHT = 10;
const TYPE_TO_FIND_PAUSE_MS = 900;
const DRAGGED_ITEMS = 'application/x-kelvane-items';

export class FileView {
  constructor({ initialPath, notices, transfers, onOpenScreen, onOpenSearch = null, onOpenPhone = null, resumableUploads = false, groupedUploads = false, readPath = false, archives = false, copies = false }) {
    this.copies = copies;
    this.readPath = readPath;
    this.archives = archives;
    this.segments = segmentsFromHash() ?? splitPath(initialPath);
    this.notices = notices;
    this.transfers = transfers;
    this.uploader = new Uploader({ notices, transfers, resumable: resumableUploads, grouped: groupedUploads });
    this.entries = [];
    this.sorted = [];
    this.view = [];
    this.filterText = '';
    this.selected = new Selection();
    this.sort = { key: 'name', ascending: true };
    this.listingSerial = 0;
    this.focusIndex = 0;
    this.focusAfterLoad = null;
    this.typed = { text: '', at: 0 };
    this.phone = window.matchMedia(PHONE_LAYOUT);
    // Previews and the grid read files through the read path, so they come with it.
    this.previews = readPath ? new FilePreviews({
      entries: () => this.view, segments: () => this.segments, pathOf: (entry) => childPath(this.segments, entry.name), download: (entry) => this.download([entry]),
      onClosed: (entry) => this.focusName(entry.name),
    }) : null;
    this.build(onOpenScreen, onOpenSearch, onOpenPhone);
    showSegments(this.segments, { replace: true, preview: this.previews?.addressPreview ?? null });
    window.addEventListener('hashchange', () => {
      const segments = segmentsFromHash();
      if (!segments) return;
      if (this.previews?.followAddress(joinPath(segments) === this.path)) return;
      this.navigate(segments);
    });
    this.phone.addEventListener('change', () => this.renderWindow());
  }

  build(onOpenScreen, onOpenSearch, onOpenPhone) {
    this.fileInput = el('input', {
      type: 'file', multiple: true, class: 'visually-hidden', tabindex: '-1', 'aria-hidden': 'true',
      on: { change: () => { const files = [...this.fileInput.files]; this.fileInput.value = ''; this.uploadFiles(files); } },
    });
    const button = (label, action, extra = {}) => el('button', { type: 'button', ...extra, on: { click: action } }, label);
    this.downloadButton = button('Download', () => this.downloadSelected(), { class: 'action', title: 'Download the selected files' });
    this.archiveButton = button('Download as ZIP', () => this.downloadArchive(), {
      class: 'action', title: 'Download the selected items, or this whole folder, as one ZIP archive', hidden: !this.archives,
    });
    this.renameButton = button('Rename or move…', () => this.renameSelected(), { class: 'action', title: 'Rename or move the selected item (F2)' });
    this.moveButton = button('Move to…', () => this.moveSelectedByPicker(), { class: 'action', title: 'Move the selected items to a folder you pick' });
    this.copyButton = button('Copy to…', () => this.copySelectedByPicker(), {
      class: 'action', title: 'Copy the selected items to a folder you pick', hidden: !this.copies,
    });
    this.deleteButton = button('Delete…', () => this.deleteSelected(), { class: 'action danger-outline', title: 'Delete the selected items (Delete)' });
    this.selectionCount = el('span', { class: 'selection-count', 'aria-live': 'polite' });
    this.freeSpace = el('span', { class: 'free-space', 'aria-live': 'polite' });
    this.breadcrumbs = el('ol');
    this.selectAll = el('input', { type: 'checkbox', 'aria-label': 'Select all', on: { change: () => this.toggleAll() } });
    this.filterInput = el('input', {
      type: 'search', class: 'filter', placeholder: 'Filter this folder', 'aria-label': 'Filter this folder', autocomplete: 'off', spellcheck: 'false',
      on: { input: () => this.setFilter(this.filterInput.value) },
    });
    this.headRow = el('tr');
    this.body = el('tbody', { on: { keydown: (event) => this.onListKey(event) } });
    this.caption = el('caption', { class: 'visually-hidden' });
    this.table = el('table', { class: 'listing' }, this.caption, el('thead', {}, this.headRow), this.body);
    this.dropHint = el('div', { class: 'drop-hint', 'aria-hidden': 'true' }, 'Drop files or folders to upload them here');
    this.frame = el('div', { class: 'table-frame', on: { scroll: () => this.scheduleWindow() } }, this.table, this.dropHint);
    this.menuToggle = el('button', {
      type: 'button', class: 'menu-toggle', 'aria-expanded': 'false',
      on: { click: () => this.toggleMenu() },
    }, 'Actions');
    this.toolbar = el('div', { class: 'toolbar', role: 'toolbar', 'aria-label': 'File commands' },
      button('Upload files…', () => this.fileInput.click(), { class: 'primary' }),
      this.menuToggle,
      button('Upload folder…', () => this.pickFolderToUpload(), { class: 'action', title: 'Upload a folder with everything in it' }),
      button('New folder…', () => this.newFolder(), { class: 'action' }),
      this.downloadButton, this.archiveButton, this.renameButton, this.moveButton, this.copyButton, this.deleteButton,
      el('span', { class: 'toolbar-gap' }),
      this.selectionCount,
      button('Refresh', () => this.refresh(), { class: 'action' }));

    const extras = [];
    if (onOpenSearch) extras.push(button('Search…', () => onOpenSearch(), { class: 'search-open', title: 'Search names below this folder' }));
    if (onOpenPhone) extras.push(button('Open on phone', () => onOpenPhone(), { class: 'phone-open', title: 'Show a code that a phone camera opens' }));
    if (this.previews) {
      this.grid = new FileGrid({
        thumbnailUrl: (entry) => inlineUrl(fileReadUrl(childPath(this.segments, entry.name))),
        onOpen: (entry) => this.openEntry(entry),
        isSelected: (entry) => this.selected.has(entry),
        onTick: (entry, ticked) => {
          this.selected.set(entry, ticked);
          this.updateSelectionState();
        },
        phone: this.phone,
      });
      extras.push(layoutSwitch((layout) => this.showLayout(layout)));
    }

    this.element = el('section', { class: 'file-view', 'aria-label': 'Files on the device', on: { keydown: (e) => this.onKey(e) } },
      el('div', { class: 'location-bar' },
        el('nav', { class: 'breadcrumbs', 'aria-label': 'Folder path' }, this.breadcrumbs),
        this.freeSpace,
        button('Remote screen', onOpenScreen, { class: 'accent' })),
      el('div', { class: 'filter-bar' }, this.filterInput, ...extras),
      this.toolbar,
      this.fileInput,
      this.frame,
      this.grid?.element ?? null,
      this.transfers.element);
    this.installDropZone();
    this.renderHead();
  }

  get path() {
    return joinPath(this.segments);
  }

  // Folders open; files show in a preview when the page can show them, and download otherwise.
  openEntry(entry) {
    if (entry.isFolder) this.openFolder([...this.segments, entry.name]);
    else if (this.previews?.canPreview(entry)) this.previews.open(entry);
    else this.download([entry]);
  }

  canPreview(entry) {
    return Boolean(this.previews?.canPreview(entry));
  }

  // Shows a folder with a file's preview open (a search result); Back leaves both.
  openPreviewAt(segments, name) {
    this.pendingFocus = { name, move: true };
    if (!showSegments(segments, { preview: name })) this.previews.followAddress(true);
  }

  // After a preview the focus goes to the file shown last, in the list or the grid.
  focusName(name) {
    const index = this.view.findIndex((entry) => entry.name === name);
    if (index < 0) return;
    if (this.grid && !this.grid.element.hidden) this.grid.focusAt(index);
    else this.moveFocus(index);
  }

  showLayout(layout) {
    const grid = layout === GRID_LAYOUT;
    this.frame.hidden = grid;
    this.grid.element.hidden = !grid;
    if (grid) this.grid.show(this.view);
  }

  toggleMenu() {
    const open = !this.toolbar.classList.contains('menu-open');
    this.toolbar.classList.toggle('menu-open', open);
    this.menuToggle.setAttribute('aria-expanded', String(open));
  }

  // Opening a folder goes through the address, so that Back and Forward retrace it.
  openFolder(segments, { focusName = null, takeFocus = false } = {}) {
    const focusWasHere = this.element.contains(document.activeElement) || document.activeElement === document.body;
    this.pendingFocus = { name: focusName, move: takeFocus || focusWasHere };
    if (!showSegments(segments)) this.navigate(segments);
  }

  navigate(segments) {
    this.typed = { text: '', at: 0 };
    const previous = this.segments;
    const pending = this.pendingFocus ?? { name: null, move: this.element.contains(document.activeElement) };
    this.pendingFocus = null;
    // Going up (by any way, Back included) puts the focus on the folder we came from.
    const cameFrom = segments.length < previous.length && segments.every((segment, index) => segment === previous[index])
      ? previous[segments.length] : null;
    this.focusAfterLoad = { name: pending.name ?? cameFrom, move: pending.move };
    this.segments = segments;
    this.selected.clear();
    this.filterInput.value = '';
    this.filterText = '';
    this.frame.scrollTop = 0;
    if (this.grid) this.grid.element.scrollTop = 0;
    this.refresh();
  }

  async refresh() {
    const serial = ++this.listingSerial;
    const path = this.path;
    this.renderBreadcrumbs();
    this.element.setAttribute('aria-busy', 'true');
    client.freeSpace(path).then(
      (bytes) => { if (serial === this.listingSerial) this.freeSpace.textContent = `${humanSize(bytes)} free`; },
      () => { if (serial === this.listingSerial) this.freeSpace.textContent = ''; });
    try {
      const { entries, truncated } = await client.listFolder(path);
      if (serial !== this.listingSerial) return;
      this.selected.reset(entries, this.selected.names());
      this.entries = entries;
      if (truncated) this.notices.error('The connection closed before the folder listing was complete; the list may miss entries. Refresh to try again.');
    } catch (error) {
      if (serial !== this.listingSerial) return;
      this.entries = [];
      this.selected.reset([]);
      this.notices.error(`The folder "${path || 'Top folder'}" could not be listed: ${describeError(error)}`);
    } finally {
      if (serial === this.listingSerial) this.element.removeAttribute('aria-busy');
    }
    this.sortAndFilter();
    this.placeFocusAfterLoad();
    this.renderBody();
    this.previews?.afterListing();
  }

  placeFocusAfterLoad() {
    const wanted = this.focusAfterLoad;
    this.focusAfterLoad = null;
    const at = wanted?.name ? this.view.findIndex((entry) => entry.name === wanted.name) : -1;
    this.focusIndex = Math.max(0, at);
    if (at >= 0) this.scrollToRow(at);
    this.moveFocusOnRender = Boolean(wanted?.move);
  }

  renderBreadcrumbs() {
    const crumbs = [{ label: 'Top folder', segments: [] }];
    this.segments.forEach((segment, index) => crumbs.push({ label: segment, segments: this.segments.slice(0, index + 1) }));
    replaceChildren(this.breadcrumbs, crumbs.map((crumb, index) => {
      const isCurrent = index === crumbs.length - 1;
      const crumbButton = el('button', {
        type: 'button', class: 'crumb', 'aria-current': isCurrent ? 'location' : null,
        on: { click: () => this.openFolder(crumb.segments, { focusName: this.segments[crumb.segments.length] ?? null }) },
      }, crumb.label);
      if (!isCurrent) this.acceptDroppedItems(crumbButton, crumb.segments);
      return el('li', {}, crumbButton);
    }));
    this.caption.textContent = `Contents of ${this.segments.length ? this.path : 'the top folder'}`;
  }

  renderHead() {
    const cells = [el('th', { class: 'select', scope: 'col' }, this.selectAll)];
    for (const column of COLUMNS) {
      const active = this.sort.key === column.key;
      const arrow = active ? (this.sort.ascending ? ' ▲' : ' ▼') : '';
      cells.push(el('th', {
        scope: 'col', class: `column-${column.key}`,
        'aria-sort': active ? (this.sort.ascending ? 'ascending' : 'descending') : 'none',
      }, el('button', { type: 'button', class: 'sort', on: { click: () => this.sortBy(column.key) } }, column.label,
        el('span', { class: 'sort-arrow', 'aria-hidden': 'true' }, arrow))));
    }
    replaceChildren(this.headRow, cells);
  }

  sortBy(key) {
    const focused = this.view[this.focusIndex];
    this.sort = { key, ascending: this.sort.key === key ? !this.sort.ascending : true };
    this.renderHead();
    this.sortAndFilter();
    this.focusIndex = Math.max(0, this.view.indexOf(focused));
    this.renderBody();
  }

  sortAndFilter() {
    this.sorted = sortEntries(this.entries, this.sort.key, this.sort.ascending);
    this.applyFilter();
  }

  applyFilter() {
    const wanted = this.filterText.trim().toLowerCase();
    this.view = wanted ? this.sorted.filter((entry) => entry.name.toLowerCase().includes(wanted)) : this.sorted;
    if (this.focusIndex >= this.view.length) this.focusIndex = Math.max(0, this.view.length - 1);
  }

  setFilter(text) {
    this.filterText = text;
    this.applyFilter();
    this.focusIndex = 0;
    this.frame.scrollTop = 0;
    if (this.grid) this.grid.element.scrollTop = 0;
    this.renderBody();
  }

  rowHeight() {
    return this.phone.matches ? ROW_HEIGHT.phone : ROW_HEIGHT.desktop;
  }

  renderBody() {
    this.table.setAttribute('aria-rowcount', String(this.view.length + 1));
    this.grid?.show(this.view);
    this.renderWindow();
    this.updateSelectionState();
  }

  scheduleWindow() {
    if (this.windowQueued) return;
    this.windowQueued = true;
    requestAnimationFrame(() => {
      this.windowQueued = false;
      this.renderWindow();
    });
  }

  // Draws the rows in sight and a few beyond; two spacer rows stand in for all the others.
  renderWindow() {
    const total = this.view.length;
    if (total === 0) {
      const text = this.entries.length && this.filterText.trim()
        ? `No name in this folder contains "${this.filterText.trim()}".`
        : 'This folder is empty, or it does not exist on the device.';
      replaceChildren(this.body, el('tr', { class: 'empty' }, el('td', { colspan: String(COLUMNS.length + 1) }, text)));
      return;
    }
    const height = this.rowHeight();
    const headHeight = this.table.tHead.offsetHeight;
    const sight = this.frame.clientHeight || 30 * height;
    const first = Math.max(0, Math.floor(Math.max(0, this.frame.scrollTop - headHeight) / height) - ROWS_BEYOND_SIGHT);
    const last = Math.min(total, Math.ceil((this.frame.scrollTop + sight) / height) + ROWS_BEYOND_SIGHT);
    const hadFocus = this.body.contains(document.activeElement);
    const rows = [];
    if (first > 0) rows.push(spacerRow(first * height));
    for (let index = first; index < last; index++) rows.push(this.renderRow(this.view[index], index));
    if (last < total) rows.push(spacerRow((total - last) * height));
    replaceChildren(this.body, rows);
    if (hadFocus || this.moveFocusOnRender) {
      this.moveFocusOnRender = false;
      this.focusedNameButton()?.focus({ preventScroll: true });
    }
  }

  renderRow(entry, index) {
    const checkbox = el('input', {
      type: 'checkbox', 'aria-label': `Select ${entry.name}`, checked: this.selected.has(entry), tabindex: '-1',
      on: { change: () => { this.selected.set(entry, checkbox.checked); this.updateSelectionState(); } },
    });
    const open = () => this.openEntry(entry);
    const name = el('button', {
      type: 'button', class: `entry-name ${entry.isFolder ? 'folder' : 'file'}`, tabindex: index === this.focusIndex ? '0' : '-1',
      title: entry.isFolder || this.previews?.canPreview(entry) ? `Open ${entry.name}` : `Download ${entry.name}`,
      on: { click: open, focus: () => { this.focusIndex = index; this.updateTabStop(); } },
    }, el('span', { class: `entry-icon ${entry.isFolder ? 'folder' : 'file'}`, 'aria-hidden': 'true' }),
    el('span', { class: 'entry-label' }, entry.name),
    el('span', { class: 'entry-meta', 'aria-hidden': 'true' },
      entry.isFolder ? localDateTime(entry.lastWriteMs) : `${humanSize(entry.size)} · ${localDateTime(entry.lastWriteMs)}`));
    const row = el('tr', { class: entry.isFolder ? 'folder' : 'file', draggable: 'true', 'aria-rowindex': String(index + 2) },
      el('td', { class: 'select' }, checkbox),
      el('td', { class: 'column-name' }, name),
      el('td', { class: 'column-kind' }, kindLabel(entry)),
      el('td', { class: 'column-size', title: entry.isFolder ? null : `${entry.size.toLocaleString()} bytes` },
        entry.isFolder ? '' : humanSize(entry.size)),
      el('td', { class: 'column-time' }, localDateTime(entry.lastWriteMs)));
    row.dataset.name = entry.name;
    row.addEventListener('dragstart', (event) => this.startDrag(event, entry));
    if (entry.isFolder) this.acceptDroppedItems(row, [...this.segments, entry.name]);
    return row;
  }

  focusedNameButton() {
    const entry = this.view[this.focusIndex];
    if (!entry) return null;
    return [...this.body.rows].find((row) => row.dataset.name === entry.name)?.querySelector('.entry-name') ?? null;
  }

  updateTabStop() {
    for (const button of this.body.querySelectorAll('.entry-name')) button.tabIndex = -1;
    const focused = this.focusedNameButton();
    if (focused) focused.tabIndex = 0;
  }

  scrollToRow(index) {
    const height = this.rowHeight();
    const headHeight = this.table.tHead.offsetHeight;
    const top = index * height;
    const sight = this.frame.clientHeight - headHeight;
    if (top < this.frame.scrollTop) this.frame.scrollTop = top;
    else if (sight > 0 && top + height > this.frame.scrollTop + sight) this.frame.scrollTop = top + height - sight;
  }

  moveFocus(index) {
    if (this.view.length === 0) return;
    this.focusIndex = Math.min(this.view.length - 1, Math.max(0, index));
    this.scrollToRow(this.focusIndex);
    this.moveFocusOnRender = true;
    this.renderWindow();
  }

  selectedEntries() {
    return this.selected.entries();
  }

  // Ticks or clears every entry the filter lets through.
  toggleAll(select = this.selectAll.checked) {
    this.selected.setAll(this.view, select);
    this.renderWindow();
    this.grid?.renderWindow();
    this.updateSelectionState();
  }

  toggleFocused() {
    const entry = this.view[this.focusIndex];
    if (!entry) return;
    this.selected.set(entry, !this.selected.has(entry));
    const checkbox = [...this.body.rows].find((row) => row.dataset.name === entry.name)?.querySelector('input[type="checkbox"]');
    if (checkbox) checkbox.checked = this.selected.has(entry);
    this.updateSelectionState();
  }

  updateSelectionState() {
    const count = this.selected.size;
    let shown = count;
    if (this.view.length !== this.entries.length) {
      shown = 0;
      for (const entry of this.view) if (this.selected.has(entry)) shown += 1;
    }
    this.selectAll.checked = shown > 0 && shown === this.view.length;
    this.selectAll.indeterminate = shown > 0 && shown < this.view.length;
    let anyFile = false;
    if (count > 0) for (const entry of this.entries) if (!entry.isFolder && this.selected.has(entry)) { anyFile = true; break; }
    this.downloadButton.disabled = !anyFile;
    this.renameButton.disabled = count !== 1;
    this.moveButton.disabled = count === 0;
    this.copyButton.disabled = count === 0;
    this.deleteButton.disabled = count === 0;
    this.selectionCount.textContent = count === 0 ? '' : `${count.toLocaleString()} selected`;
  }

  onKey(event) {
    if (event.target.closest('input[type="text"], input[type="search"], dialog')) return;
    const commandKey = event.ctrlKey || event.metaKey;
    if (commandKey && !event.altKey && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      this.toggleAll(true);
    } else if (event.key === 'F2' && !this.renameButton.disabled) {
      event.preventDefault();
      this.renameSelected();
    } else if (event.key === 'Delete' && !this.deleteButton.disabled) {
      event.preventDefault();
      this.deleteSelected();
    } else if ((event.key === 'Backspace' || (event.altKey && event.key === 'ArrowUp')) && this.segments.length) {
      event.preventDefault();
      this.openFolder(this.segments.slice(0, -1), { focusName: this.segments.at(-1) });
    }
  }

  // Keys of the list itself: arrows move the focus row, Space ticks it, letters find a name.
  onListKey(event) {
    // Any other key ends a run of type-to-find letters.
    if (event.key.length !== 1 || event.key === ' ' || event.ctrlKey || event.metaKey || event.altKey) this.typed = { text: '', at: 0 };
    if (event.altKey || event.target.matches('input[type="checkbox"]')) return;
    const page = Math.max(1, Math.floor(this.frame.clientHeight / this.rowHeight()) - 1);
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (event.key in moves) {
      event.preventDefault();
      this.moveFocus(this.focusIndex + moves[event.key]);
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      this.moveFocus(event.key === 'Home' ? 0 : this.view.length - 1);
    } else if (event.key === ' ') {
      event.preventDefault();
      this.toggleFocused();
    } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      this.findTyped(event.key);
    }
  }

  // Type-to-find: the letters typed in a quick run name the start of the row to focus.
  findTyped(character) {
    const now = performance.now();
    const continuing = now - this.typed.at < TYPE_TO_FIND_PAUSE_MS;
    this.typed = { text: (continuing ? this.typed.text : '') + character.toLowerCase(), at: now };
    const wanted = this.typed.text;
    const count = this.view.length;
    const startAt = continuing ? this.focusIndex : this.focusIndex + 1;
    for (let step = 0; step < count; step++) {
      const index = (startAt + step) % count;
      if (this.view[index].name.toLowerCase().startsWith(wanted)) {
        this.moveFocus(index);
        return;
      }
    }
  }

  // --- Moving by dragging and by the folder picker -----------------------------------------------

  startDrag(event, entry) {
    const names = this.selected.has(entry) ? this.selectedEntries().map((item) => item.name) : [entry.name];
    event.dataTransfer.setData(DRAGGED_ITEMS, JSON.stringify({ from: this.segments, names }));
    event.dataTransfer.effectAllowed = 'move';
  }

  acceptDroppedItems(target, segments) {
    const carriesItems = (event) => [...(event.dataTransfer?.types ?? [])].includes(DRAGGED_ITEMS);
    target.addEventListener('dragover', (event) => {
      if (!carriesItems(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
      target.classList.add('drop-target');
    });
    target.addEventListener('dragleave', () => target.classList.remove('drop-target'));
    target.addEventListener('drop', (event) => {
      if (!carriesItems(event)) return;
      event.preventDefault();
      event.stopPropagation();
      target.classList.remove('drop-target');
      let items;
      try {
        items = JSON.parse(event.dataTransfer.getData(DRAGGED_ITEMS));
      } catch {
        return;
      }
      if (Array.isArray(items?.from) && Array.isArray(items?.names)) this.moveEntries(items.from, items.names, segments);
    });
  }

  async moveSelectedByPicker() {
    const names = this.selectedEntries().map((entry) => entry.name);
    if (names.length === 0) return;
    const from = [...this.segments];
    const folders = new Set(this.selectedEntries().filter((entry) => entry.isFolder).map((entry) => entry.name));
    const target = await pickFolderDialog({
      title: names.length === 1 ? `Move "${names[0]}" to…` : `Move ${names.length} items to…`,
      start: from,
      isAllowed: (segments) => {
        if (joinPath(segments) === joinPath(from)) return 'The items are in this folder already.';
        if (segments.length > from.length && joinPath(segments.slice(0, from.length)) === joinPath(from) && folders.has(segments[from.length])) {
          return 'A folder cannot be moved into itself.';
        }
        return null;
      },
    });
    if (target) await this.moveEntries(from, names, target);
  }

  async copySelectedByPicker() {
    const names = this.selectedEntries().map((entry) => entry.name);
    if (names.length === 0) return;
    const from = [...this.segments];
    const folders = new Set(this.selectedEntries().filter((entry) => entry.isFolder).map((entry) => entry.name));
    const target = await pickFolderDialog({
      title: names.length === 1 ? `Copy "${names[0]}" to…` : `Copy ${names.length} items to…`,
      start: from,
      okLabel: 'Copy here',
      isAllowed: (segments) => {
        if (segments.length > from.length && joinPath(segments.slice(0, from.length)) === joinPath(from) && folders.has(segments[from.length])) {
          return 'A folder cannot be copied into itself.';
        }
        return null;
      },
    });
    if (target) await this.copyEntries(from, names, target);
  }

  // Copies into another folder keep their names; a copy into the same folder gets a free name
  // ("name (2).ext"), as a file manager's duplicate does.
  async copyEntries(from, names, to) {
    const taken = new Set(joinPath(from) === joinPath(to) ? this.entries.map((entry) => entry.name) : []);
    for (const name of names) {
      const source = childPath(from, name);
      let targetName = name;
      for (let number = 2; taken.has(targetName); number++) {
        const dot = name.lastIndexOf('.');
        targetName = dot > 0 ? `${name.slice(0, dot)} (${number})${name.slice(dot)}` : `${name} (${number})`;
      }
      taken.add(targetName);
      const target = childPath(to, targetName);
      try {
        this.notices.outcome(copyOutcome(await client.copyItem(source, target), name, target));
      } catch (error) {
        this.notices.error(`Copy of "${name}": ${describeError(error)}`);
      }
    }
    await this.refresh();
  }

  async moveEntries(from, names, to) {
    if (joinPath(from) === joinPath(to)) return;
    for (const name of names) {
      const source = childPath(from, name);
      const target = childPath(to, name);
      if (`${joinPath(to)}\\`.startsWith(`${source}\\`)) {
        this.notices.outcome(moveOutcome(false, name, target, MOVE_INTO_ITSELF));
        continue;
      }
      try {
        const moved = await client.moveItem(source, target);
        const { reason, folder } = moved ? { reason: null, folder: '' } : await diagnoseMove(source, target);
        this.notices.outcome(moveOutcome(moved, name, target, reason, folder));
      } catch (error) {
        this.notices.error(`Move of "${name}": ${describeError(error)}`);
      }
    }
    await this.refresh();
  }

  // --- Transfers --------------------------------------------------------------------------------

  downloadSelected() {
    const files = this.selectedEntries().filter((e) => !e.isFolder);
    if (this.selectedEntries().some((e) => e.isFolder)) {
      this.notices.info(this.archives
        ? 'Folders are not downloaded one by one: use "Download as ZIP" to get them as one archive.'
        : 'Folders are not downloaded as a whole; open a folder to download its files.');
    }
    this.download(files);
  }

  async download(entries) {
    const queue = entries.map((entry) => ({ entry, path: entry.fullPath ?? childPath(this.segments, entry.name), row: this.transfers.add('Download', entry.name, entry.size) }));
    const worker = async () => {
      for (let job = queue.shift(); job; job = queue.shift()) await this.downloadOne(job);
    };
    await Promise.all(Array.from({ length: Math.min(DOWNLOADS_AT_ONCE, queue.length) }, worker));
  }

  async downloadOne({ entry, path, row }) {
    if (this.readPath && entry.size >= STREAMED_DOWNLOAD_FROM) return this.downloadByBrowser({ entry, path, row });
    row.progress(0);
    try {
      const { blob, received } = await client.downloadFile(path, { onProgress: (count) => row.progress(count) });
      if (received < entry.size) {
        const text = `Only ${humanSize(received)} of ${humanSize(entry.size)} of "${entry.name}" arrived: the connection closed early or the file shrank. Nothing was saved.`;
        row.finish(false, `Incomplete: ${received.toLocaleString()} of ${entry.size.toLocaleString()} bytes`);
        this.notices.error(text);
        return;
      }
      saveBlob(blob, entry.name);
      row.finish(true, `Done, ${humanSize(received)}`);
    } catch (error) {
      row.finish(false, 'Failed');
      this.notices.error(`Download of "${entry.name}": ${describeError(error)}`);
    }
  }

  // The browser downloads the file itself from the read path; the page only checks first that the
  // file is there as listed, so that a failure is told here rather than in the browser's list.
  async downloadByBrowser({ entry, path, row }) {
    const url = fileReadUrl(path);
    try {
      const { status, size } = await lookAtFile(url);
      if (status !== 200) {
        row.finish(false, 'Failed');
        this.notices.error(status === 404
          ? `"${entry.name}" is no longer on the device: refresh the folder.`
          : `Download of "${entry.name}": the device answered ${status}.`);
        return;
      }
      if (size !== null && size < entry.size) {
        row.finish(false, `Incomplete: ${size.toLocaleString()} of ${entry.size.toLocaleString()} bytes`);
        this.notices.error(`Only ${humanSize(size)} of ${humanSize(entry.size)} of "${entry.name}" arrived: the file shrank since it was listed. Nothing was saved; refresh the folder and try again.`);
        return;
      }
      startBrowserDownload(url, entry.name);
      row.finish(true, 'Handed to the browser\'s downloads');
    } catch (error) {
      row.finish(false, 'Failed');
      this.notices.error(`Download of "${entry.name}": ${describeError(error)}`);
    }
  }

  // The selection (or, with nothing selected, the whole folder) as one ZIP that the server makes
  // while it sends it; the browser's download manager saves it.
  downloadArchive() {
    const names = this.selectedEntries().map((entry) => entry.name);
    const folderName = this.segments.at(-1) ?? 'files';
    startBrowserDownload(archiveUrl(this.segments, names), `${folderName}.zip`);
    this.notices.info(names.length === 0
      ? `The folder "${folderName}" is being sent as one ZIP archive: see the browser's downloads.`
      : `${names.length.toLocaleString()} selected ${names.length === 1 ? 'item is' : 'items are'} being sent as one ZIP archive: see the browser's downloads.`);
  }

  uploadFiles(files) {
    return this.uploadItems({ items: files.map((file) => ({ segments: [file.name], file })) });
  }

  // Every upload is one batch into the folder shown when it began; the list is read again after
  // it if that folder is still the one shown.
  async uploadItems(batch) {
    const folderSegments = [...this.segments];
    const ran = await this.uploader.upload(folderSegments, batch);
    if (ran && joinPath(folderSegments) === this.path) await this.refresh();
  }

  // The folder picker keeps each file's path below the picked folder. The input is made for each
  // pick and removed after it, so the page holds one file input at rest.
  pickFolderToUpload() {
    this.folderInput?.remove();
    const input = el('input', { type: 'file', multiple: true, webkitdirectory: true, class: 'visually-hidden', tabindex: '-1', 'aria-hidden': 'true' });
    this.folderInput = input;
    const done = () => {
      input.remove();
      if (this.folderInput === input) this.folderInput = null;
    };
    input.addEventListener('cancel', done);
    input.addEventListener('change', () => {
      const items = [...input.files].map((file) => ({ segments: (file.webkitRelativePath || file.name).split('/').filter(Boolean), file }));
      done();
      this.uploadItems({ items });
    });
    this.element.append(input);
    input.click();
  }

  installDropZone() {
    const frame = this.element;
    const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
    frame.addEventListener('dragover', (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      frame.classList.add('dragging');
    });
    frame.addEventListener('dragleave', (event) => {
      if (!frame.contains(event.relatedTarget)) frame.classList.remove('dragging');
    });
    frame.addEventListener('drop', (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      frame.classList.remove('dragging');
      const taken = takeDroppedEntries(event.dataTransfer);
      walkDroppedEntries(taken).then((batch) => this.uploadItems(batch));
    });
  }

  // --- File-system commands -----------------------------------------------------------------------

  async newFolder() {
    const name = await promptDialog({
      title: 'New folder', label: 'Name of the new folder', okLabel: 'Create',
      validate: (text) => (isPlainName(text.trim()) ? null : 'Type a name without "\\" or "/".'),
    });
    if (name === null) return;
    const trimmed = name.trim();
    try {
      const outcome = createFolderOutcome(await client.createFolder(childPath(this.segments, trimmed)), trimmed);
      this.notices.outcome(outcome);
      if (outcome.ok) await this.refresh();
    } catch (error) {
      this.notices.error(describeError(error));
    }
  }

  async renameSelected() {
    const [entry] = this.selectedEntries();
    if (!entry) return;
    const text = await promptDialog({
      title: `Rename or move "${entry.name}"`,
      label: 'New name (start with \\ for a path from the top folder)',
      value: entry.name,
      okLabel: 'Rename',
      validate: (value) => (resolveTarget(this.segments, value) ? null : 'Type a name or a path.'),
    });
    if (text === null) return;
    const source = childPath(this.segments, entry.name);
    const target = resolveTarget(this.segments, text);
    if (target === source) return;
    try {
      const moved = await client.moveItem(source, target);
      const { reason, folder } = moved ? { reason: null, folder: '' } : await diagnoseMove(source, target);
      const outcome = moveOutcome(moved, entry.name, target, reason, folder);
      this.notices.outcome(outcome);
      if (outcome.ok) {
        this.selected.set(entry, false);
        await this.refresh();
      }
    } catch (error) {
      this.notices.error(describeError(error));
    }
  }

  async deleteSelected() {
    const entries = this.selectedEntries();
    if (entries.length === 0) return;
    const items = entries.map((e) => (e.isFolder ? `Folder "${e.name}" and everything in it` : `File "${e.name}"`));
    const confirmed = await confirmDialog({
      title: entries.length === 1 ? `Delete "${entries[0].name}"?` : `Delete ${entries.length} items?`,
      message: 'These will be deleted from the device. This cannot be undone.',
      items,
      okLabel: 'Delete',
      danger: true,
    });
    if (!confirmed) return;
    for (const entry of entries) {
      const path = childPath(this.segments, entry.name);
      try {
        const word = entry.isFolder ? await client.deleteFolder(path) : await client.deleteFile(path);
        this.notices.outcome(deleteOutcome(word, entry.name, entry.isFolder));
      } catch (error) {
        this.notices.error(`Delete "${entry.name}": ${describeError(error)}`);
      }
    }
    this.selected.clear();
    await this.refresh();
  }
}

function spacerRow(height) {
  const cell = el('td', { colspan: String(COLUMNS.length + 1) });
  cell.style.height = `${height}px`;
  return el('tr', { class: 'spacer', 'aria-hidden': 'true' }, cell);
}

function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = el('a', { href: url, download: name, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
