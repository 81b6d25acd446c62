// "Open on phone": the page's address as a QR code that a phone camera reads, and as text.

import qrcode from 'qrcode-generator';
import { openDialog } from './dialogs.js';
import { el } from './dom.js';

const MODULE_PIXELS = 6;
const QUIET_MODULES = 4;

// Draws the code on a canvas, dark modules on white whatever the page's theme (cameras need it).
export function drawQrCode(text) {
  const code = qrcode(0, 'M');
  code.addData(text, 'Byte');
  code.make();
  const modules = code.getModuleCount();
  const side = (modules + QUIET_MODULES * 2) * MODULE_PIXELS;
  const canvas = el('canvas', { width: side, height: side, class: 'qr-code', role: 'img', 'aria-label': `QR code of ${text}` });
  const context = canvas.getContext('2d');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, side, side);
  context.fillStyle = '#000000';
  for (let row = 0; row < modules; row++) {
    for (let column = 0; column < modules; column++) {
      if (code.isDark(row, column)) {
        context.fillRect((column + QUIET_MODULES) * MODULE_PIXELS, (row + QUIET_MODULES) * MODULE_PIXELS, MODULE_PIXELS, MODULE_PIXELS);
      }
    }
  }
  return { canvas, modules };
}

export function showPhoneCode(address) {
  return openDialog((dialog, finish) => {
    const { canvas } = drawQrCode(address);
    const close = el('button', { type: 'button', class: 'primary', on: { click: () => finish(null) } }, 'Close');
    dialog.classList.add('phone-code');
    dialog.append(
      el('h2', {}, 'Open on phone'),
      el('p', {}, 'Point the phone camera at the code; the phone must be on the same network as the device.'),
      canvas,
      el('p', { class: 'phone-address' }, address),
      el('div', { class: 'dialog-buttons' }, close));
    queueMicrotask(() => close.focus());
  });
}
