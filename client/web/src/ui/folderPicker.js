// A dialog that walks the folders of the device and resolves the one picked (its segments).

import { listFolder } from '../net/commandClient.js';
import { openDialog } from './dialogs.js';
import { el, replaceChildren } from './dom.js';
import { describeError } from './outcomes.js';
import { joinPath } from './paths.js';
import { sortEntries } from './sorting.js';

export function pickFolderDialog({ title, start, okLabel = 'Move here', isAllowed = () => null }) {
  return openDialog((dialog, finish) => {
    let segments = [...start];
    const where = el('p', { class: 'picker-where' });
    const problem = el('p', { class: 'dialog-problem', role: 'alert' });
    const list = el('ul', { class: 'picker-list', 'aria-label': 'Folders' });
    const up = el('button', { type: 'button', on: { click: () => show(segments.slice(0, -1)) } }, 'Up one folder');
    const ok = el('button', { type: 'button', class: 'primary', on: { click: () => finish(segments) } }, okLabel);
    let serial = 0;
    async function show(next) {
      segments = next;
      const mine = ++serial;
      where.textContent = segments.length ? `In ${joinPath(segments)}` : 'In the top folder';
      up.disabled = segments.length === 0;
      const refusal = isAllowed(segments);
      problem.textContent = refusal ?? '';
      ok.disabled = refusal !== null;
      replaceChildren(list, el('li', { class: 'picker-note' }, 'Loading…'));
      try {
        const { entries } = await listFolder(joinPath(segments));
        if (mine !== serial) return;
        const folders = sortEntries(entries.filter((entry) => entry.isFolder), 'name', true);
        replaceChildren(list, folders.length
          ? folders.map((folder) => el('li', {}, el('button', {
            type: 'button', class: 'entry-name folder', on: { click: () => show([...segments, folder.name]) },
          }, el('span', { class: 'entry-icon folder', 'aria-hidden': 'true' }), el('span', { class: 'entry-label' }, folder.name))))
          : el('li', { class: 'picker-note' }, 'No folders in here.'));
        list.querySelector('button')?.focus();
      } catch (error) {
        if (mine === serial) replaceChildren(list, el('li', { class: 'picker-note' }, describeError(error)));
      }
    }
    dialog.classList.add('picker');
    dialog.append(
      el('h2', {}, title), where, list, problem,
      el('div', { class: 'dialog-buttons' },
        up,
        el('span', { class: 'toolbar-gap' }),
        el('button', { type: 'button', class: 'secondary', on: { click: () => finish(null) } }, 'Cancel'),
        ok));
    show(segments);
  });
}
