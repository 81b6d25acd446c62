// The switch between the folder's list and its grid; the browser keeps the choice.

import { el } from './dom.js';

const LAYOUT_KEY = 'kelvane.layout';
export const GRID_LAYOUT = 'grid';
const LIST_LAYOUT = 'list';

// Calls onChange(layout) with the kept choice once the page is built, then at each click.
export function layoutSwitch(onChange) {
  let stored = null;
  try {
    stored = window.localStorage.getItem(LAYOUT_KEY);
  } catch {
    // Without storage the list is shown first.
  }
  const buttons = [[LIST_LAYOUT, 'List'], [GRID_LAYOUT, 'Grid']].map(([layout, label]) => {
    const choice = el('button', { type: 'button', class: 'layout-choice', 'aria-pressed': 'false', on: { click: () => pick(layout) } }, label);
    choice.dataset.layout = layout;
    return choice;
  });
  function pick(layout, { remember = true } = {}) {
    for (const choice of buttons) choice.setAttribute('aria-pressed', String(choice.dataset.layout === layout));
    if (remember) {
      try {
        window.localStorage.setItem(LAYOUT_KEY, layout);
      } catch {
        // The choice lasts until the page is left.
      }
    }
    onChange(layout);
  }
  queueMicrotask(() => pick(stored === GRID_LAYOUT ? GRID_LAYOUT : LIST_LAYOUT, { remember: false }));
  return el('div', { class: 'layout-switch', role: 'group', 'aria-label': 'Show the folder as' }, ...buttons);
}
