// The message area: newest first; successes fade after a few seconds, failures stay until dismissed.
// At most a few are shown at once, with a count of the rest.

import { el } from './dom.js';

const VISIBLE_NOTICES = 3;
const SUCCESS_LIFETIME_MS = 5000;
const FADE_MS = 400;

export class Notices {
  constructor() {
    this.list = el('div', { class: 'notice-list' });
    this.moreText = el('span', {});
    this.more = el('div', { class: 'notice-more', hidden: true },
      this.moreText,
      el('button', { type: 'button', class: 'small', on: { click: () => this.clear() } }, 'Dismiss all'));
    this.element = el('section', { class: 'notices empty', 'aria-live': 'polite', 'aria-label': 'Messages' }, this.list, this.more);
  }

  info(text) {
    this.add(text, 'info');
  }

  error(text) {
    this.add(text, 'error');
  }

  outcome({ ok, text }) {
    this.add(text, ok ? 'info' : 'error');
  }

  add(text, kind) {
    const dismiss = () => {
      notice.remove();
      this.update();
    };
    const notice = el('div', { class: `notice ${kind}`, role: kind === 'error' ? 'alert' : 'status' },
      el('span', { class: 'notice-text' }, text),
      el('button', { type: 'button', class: 'icon', 'aria-label': 'Dismiss message', on: { click: dismiss } }, '×'));
    if (kind !== 'error') {
      setTimeout(() => {
        notice.classList.add('fading');
        setTimeout(dismiss, FADE_MS);
      }, SUCCESS_LIFETIME_MS);
    }
    this.list.prepend(notice);
    this.update();
  }

  update() {
    const notices = [...this.list.children];
    notices.forEach((notice, index) => { notice.hidden = index >= VISIBLE_NOTICES; });
    this.element.classList.toggle('empty', notices.length === 0);
    const rest = notices.length - VISIBLE_NOTICES;
    this.more.hidden = rest <= 0;
    this.moreText.textContent = rest === 1 ? '1 more message' : `${rest} more messages`;
  }

  clear() {
    this.list.replaceChildren();
    this.update();
  }
}
