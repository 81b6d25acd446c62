// The folder as a grid of tiles: pictures show a thumbnail (the file itself, scaled by the
// browser), other entries an icon. Like the list, it draws only the tiles in sight, so a folder of
// 100,000 pictures asks the device for a screenful of them.

import { el, replaceChildren } from './dom.js';
import { previewKind } from './previewKinds.js';

// Each tile takes one cell of this size (style.css gives the same figures); the column count
// follows the frame's width.
const TILE = { width: 160, height: 180 };
const PHONE_TILE = { width: 108, height: 146 };
const ROWS_BEYOND_SIGHT = 1;

export class FileGrid {
  // thumbnailUrl(entry) gives a picture's URL; onOpen(entry) opens a folder or a file;
  // isSelected(entry) and onTick(entry, ticked) share the list's selection; phone is the media
  // query of the phone layout.
  constructor({ thumbnailUrl, onOpen, isSelected, onTick, phone }) {
    this.thumbnailUrl = thumbnailUrl;
    this.onOpen = onOpen;
    this.isSelected = isSelected;
    this.onTick = onTick;
    this.phone = phone;
    this.entries = [];
    this.focusIndex = 0;
    this.sizer = el('div', { class: 'grid-sizer', role: 'list' });
    this.element = el('div', {
      class: 'grid-frame', hidden: true, 'aria-label': 'Folder contents as tiles',
      on: { scroll: () => this.scheduleWindow(), keydown: (event) => this.onKey(event) },
    }, this.sizer);
    new ResizeObserver(() => this.scheduleWindow()).observe(this.element);
  }

  tile() {
    return this.phone.matches ? PHONE_TILE : TILE;
  }

  columns() {
    return Math.max(1, Math.floor((this.element.clientWidth || TILE.width) / this.tile().width));
  }

  show(entries) {
    if (entries !== this.entries) this.focusIndex = 0;
    this.entries = entries;
    this.renderWindow();
  }

  scheduleWindow() {
    if (this.windowQueued || this.element.hidden) return;
    this.windowQueued = true;
    requestAnimationFrame(() => {
      this.windowQueued = false;
      this.renderWindow();
    });
  }

  renderWindow() {
    if (this.element.hidden) return;
    const { width, height } = this.tile();
    const columns = this.columns();
    const total = this.entries.length;
    if (total === 0) {
      this.sizer.style.height = '';
      this.sizer.style.width = '';
      replaceChildren(this.sizer, el('p', { class: 'grid-empty' }, 'Nothing to show in this folder.'));
      return;
    }
    this.sizer.style.height = `${Math.ceil(total / columns) * height}px`;
    this.sizer.style.width = `${columns * width}px`;
    const sight = this.element.clientHeight || 4 * height;
    const firstRow = Math.max(0, Math.floor(this.element.scrollTop / height) - ROWS_BEYOND_SIGHT);
    const lastRow = Math.ceil((this.element.scrollTop + sight) / height) + ROWS_BEYOND_SIGHT;
    const hadFocus = this.sizer.contains(document.activeElement);
    const tiles = [];
    for (let index = firstRow * columns; index < Math.min(total, lastRow * columns); index++) {
      const tile = this.renderTile(this.entries[index], index);
      tile.style.transform = `translate(${(index % columns) * width}px, ${Math.floor(index / columns) * height}px)`;
      tiles.push(tile);
    }
    replaceChildren(this.sizer, tiles);
    if (hadFocus || this.moveFocusOnRender) this.sizer.querySelector(`[data-index="${this.focusIndex}"] .tile-open`)?.focus();
    this.moveFocusOnRender = false;
  }

  renderTile(entry, index) {
    const picture = previewKind(entry) === 'picture';
    const look = picture
      ? el('img', { class: 'tile-thumbnail', src: this.thumbnailUrl(entry), alt: '', loading: 'lazy', decoding: 'async', draggable: 'false' })
      : el('span', { class: `tile-icon ${entry.isFolder ? 'folder' : 'file'}`, 'aria-hidden': 'true' });
    if (picture) look.addEventListener('error', () => look.replaceWith(el('span', { class: 'tile-icon file', 'aria-hidden': 'true' })));
    const open = el('button', {
      type: 'button', class: 'tile-open', tabindex: index === this.focusIndex ? '0' : '-1', title: entry.name,
      on: { click: () => this.onOpen(entry), focus: () => { this.focusIndex = index; } },
    }, look, el('span', { class: 'tile-name' }, entry.name));
    const tick = el('input', {
      type: 'checkbox', class: 'tile-tick', tabindex: '-1', 'aria-label': `Select ${entry.name}`, checked: this.isSelected(entry),
      on: { change: () => this.onTick(entry, tick.checked) },
    });
    const tile = el('div', { class: `tile ${entry.isFolder ? 'folder' : 'file'}`, role: 'listitem' }, open, tick);
    tile.dataset.index = String(index);
    tile.dataset.name = entry.name;
    return tile;
  }

  // Arrow keys move between tiles (up and down by a row), Home and End to the ends, Space ticks.
  onKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey || !event.target.matches('.tile-open')) return;
    if (event.key === ' ') {
      event.preventDefault();
      const tick = event.target.parentElement.querySelector('.tile-tick');
      tick.checked = !tick.checked;
      this.onTick(this.entries[this.focusIndex], tick.checked);
      return;
    }
    const columns = this.columns();
    const moves = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: columns, ArrowUp: -columns };
    let target = null;
    if (event.key in moves) target = this.focusIndex + moves[event.key];
    else if (event.key === 'Home') target = 0;
    else if (event.key === 'End') target = this.entries.length - 1;
    if (target === null) return;
    event.preventDefault();
    this.focusAt(target);
  }

  // Puts the focus on the tile at index, scrolling it into sight.
  focusAt(index) {
    if (this.entries.length === 0) return;
    const columns = this.columns();
    this.focusIndex = Math.min(this.entries.length - 1, Math.max(0, index));
    const { height } = this.tile();
    const top = Math.floor(this.focusIndex / columns) * height;
    if (top < this.element.scrollTop) this.element.scrollTop = top;
    else if (top + height > this.element.scrollTop + this.element.clientHeight) this.element.scrollTop = top + height - this.element.clientHeight;
    this.moveFocusOnRender = true;
    this.renderWindow();
  }
}
