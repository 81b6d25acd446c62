// Asks once, for a whole upload batch, what to do with the names that exist already.

import { el } from './dom.js';
import { openDialog } from './dialogs.js';
import { CONFLICT_KEEP_BOTH, CONFLICT_REPLACE, CONFLICT_SKIP } from './uploadPlan.js';

const NAMES_SHOWN = 8;

// names: the relative paths that are taken; total: the number of files in the batch. Resolves
// CONFLICT_REPLACE, CONFLICT_SKIP, CONFLICT_KEEP_BOTH, or null when the upload is called off.
export function askConflicts({ names, total }) {
  return openDialog((dialog, finish) => {
    const count = names.length;
    const title = count === 1 ? `"${names[0]}" exists already` : `${count.toLocaleString()} names exist already`;
    const message = total === 1
      ? 'A file of this name is in the folder already.'
      : `${count.toLocaleString()} of the ${total.toLocaleString()} files being uploaded have names that are taken. One choice applies to all of them.`;
    const shown = names.slice(0, NAMES_SHOWN);
    const more = count - shown.length;
    const skip = el('button', { type: 'button', class: 'secondary', on: { click: () => finish(CONFLICT_SKIP) } }, count === 1 ? 'Skip' : 'Skip these');
    dialog.classList.add('conflict-dialog');
    dialog.append(
      el('h2', {}, title),
      el('p', {}, message),
      count > 1 ? el('ul', { class: 'dialog-items' }, shown.map((name) => el('li', {}, name)),
        more > 0 ? el('li', { class: 'dialog-more' }, `and ${more.toLocaleString()} more`) : null) : null,
      el('div', { class: 'dialog-buttons conflict-buttons' },
        el('button', { type: 'button', class: 'secondary', on: { click: () => finish(null) } }, 'Cancel upload'),
        skip,
        el('button', { type: 'button', class: 'secondary', title: 'Upload under a free name such as "name (2).ext"', on: { click: () => finish(CONFLICT_KEEP_BOTH) } }, 'Keep both'),
        el('button', { type: 'button', class: 'danger', on: { click: () => finish(CONFLICT_REPLACE) } }, 'Replace')),
    );
    // The choice that loses nothing has the focus, so Enter never replaces by accident.
    queueMicrotask(() => skip.focus());
  });
}
