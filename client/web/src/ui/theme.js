// Light or dark: follows the system's preference until the person picks one, which the browser keeps.

import { el } from './dom.js';

const STORAGE_KEY = 'kelvane.theme';

function storedTheme() {
  try {
    return window.localStorage.getItem(STORAGE_KEY);
  } catch {
    return null;
  }
}

function systemTheme() {
  return window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export function currentTheme() {
  return document.documentElement.dataset.theme ?? storedTheme() ?? systemTheme();
}

function applyTheme(theme) {
  document.documentElement.dataset.theme = theme;
}

// Puts the switch in the page header and sets the first theme.
export function installThemeSwitch(header) {
  const stored = storedTheme();
  if (stored === 'dark' || stored === 'light') applyTheme(stored);
  else applyTheme(systemTheme());
  const button = el('button', { type: 'button', class: 'theme-switch' });
  const label = () => {
    const dark = currentTheme() === 'dark';
    button.textContent = dark ? 'Light theme' : 'Dark theme';
    button.setAttribute('aria-pressed', String(dark));
  };
  button.addEventListener('click', () => {
    const next = currentTheme() === 'dark' ? 'light' : 'dark';
    applyTheme(next);
    try {
      window.localStorage.setItem(STORAGE_KEY, next);
    } catch {
      // Private windows may refuse storage; the choice then lasts for this page only.
    }
    label();
  });
  window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
    if (storedTheme() === null) {
      applyTheme(systemTheme());
      label();
    }
  });
  label();
  header?.append(button);
  return button;
}
