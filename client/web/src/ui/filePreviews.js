// Previews of the shown folder's files, kept in the page's address: opening one adds a history
// entry (so Back closes it), Previous and Next replace it, a reload opens it again.

import { hashFromSegments, previewFromHash } from './location.js';
import { PreviewView } from './previewView.js';
import { previewKind } from './previewKinds.js';

// Marks the history entry that opening a preview added, so that closing goes back over it.
const PREVIEW_ENTRY = 'kelvane-preview';

export class FilePreviews {
  // entries() gives the folder's entries in the list's order; segments() the folder; pathOf(entry)
  // its device path; download(entry) saves a file; onClosed(entry) is told which file was shown last.
  constructor({ entries, segments, pathOf, download, onClosed }) {
    this.entries = entries;
    this.segments = segments;
    this.pending = previewFromHash();
    this.view = new PreviewView({
      pathOf,
      onDownload: download,
      onStep: (entry) => window.history.replaceState(window.history.state, '', hashFromSegments(this.segments(), entry.name)),
      onCloseRequest: () => this.requestClose(),
      onClosed,
    });
  }

  canPreview(entry) {
    return previewKind(entry) !== null;
  }

  // The name the address asked for when the page started, kept until the folder is listed.
  get addressPreview() {
    return this.pending;
  }

  open(entry) {
    if (!this.show(entry.name)) return;
    window.history.pushState(PREVIEW_ENTRY, '', hashFromSegments(this.segments(), entry.name));
  }

  // Shows the named file of the listed folder; false when it is not there or cannot be shown.
  show(name) {
    const previewable = this.entries().filter((entry) => this.canPreview(entry));
    const index = previewable.findIndex((entry) => entry.name === name);
    if (index < 0) return false;
    this.view.show(previewable, index);
    return true;
  }

  // After a listing: the preview the address holds opens (a reload or a link).
  afterListing() {
    const name = this.pending;
    this.pending = null;
    if (name === null || this.view.isOpen) return;
    if (!this.show(name)) window.history.replaceState(window.history.state, '', hashFromSegments(this.segments()));
  }

  // The address changed (Back, Forward, a typed link). Returns true when it only opened or closed
  // a preview of the folder shown; otherwise the folder is left to the caller to open.
  followAddress(sameFolder) {
    const name = previewFromHash();
    if (!sameFolder) {
      this.view.close();
      this.pending = name;
      return false;
    }
    if (name === null) {
      this.view.close();
    } else if (this.view.shown?.name !== name && !this.show(name)) {
      this.view.close();
      window.history.replaceState(window.history.state, '', hashFromSegments(this.segments()));
    }
    return true;
  }

  requestClose() {
    if (window.history.state === PREVIEW_ENTRY) {
      window.history.back();
    } else {
      window.history.replaceState(window.history.state, '', hashFromSegments(this.segments()));
      this.view.close();
    }
  }
}
