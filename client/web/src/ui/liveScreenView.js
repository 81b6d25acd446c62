// The live remote screen: the screen channel's updates drawn on a canvas that fits the window, and
// the pointer, wheel and keys of any layout sent back on the same connection.

import {
  AREA_COPY, AREA_DEFLATE, AREA_INDEXED, AREA_PALETTE, AREA_SOLID, INDEXED_QUERY, KEY_COMBINATIONS, SCREEN_CHANNEL_PATH,
  ScreenChannelError, StreamInflater, acknowledgeMessage, clipboardFollowMessage, clipboardOfferMessage, fitScale,
  indexedBytes, indexedToRgba, keyMessage, keysymFor, paletteToRgba, parseServerMessage,
  pointerButtons, pointerMessage, releaseAllMessage, rgbToRgba, textMessage, wheelMessage,
} from '../protocol/screenChannel.js';
import { el } from './dom.js';
import { humanSize } from './format.js';
import { TouchGestures } from './touchGestures.js';

const RATE_WINDOW_MS = 2000;
// A wheel notch is about 100 pixels of scrolling in most browsers.
const WHEEL_STEP_PIXELS = 100;

export class LiveScreenView {
  // onRefused: the channel could not be opened at all (a proxy that passes no WebSocket, a busy
  // device); the caller may offer the display and control sessions instead.
  // clipboard: the server carries clipboard text on the channel (its feature is offered).
  // indexed: the server sends indexed areas when asked (its feature is offered).
  constructor({ notices, onClose, onRefused = null, clipboard = false, indexed = false }) {
    this.notices = notices;
    this.indexed = indexed;
    this.clipboard = clipboard ? this.makeClipboardPanel() : null;
    this.onClose = onClose;
    this.onRefused = onRefused;
    this.session = null;
    this.canvas = el('canvas', {
      class: 'live-canvas', width: 1, height: 1, tabindex: '0',
      'aria-label': 'Live remote screen. Mouse and keys here go to the device; Tab leaves.',
    });
    this.context = this.canvas.getContext('2d');
    this.state = el('p', { class: 'screen-state', role: 'status' }, 'Not connected');
    this.rate = el('span', { class: 'screen-rate' }, '0.0 updates/s');
    this.received = el('span', { class: 'screen-bytes' }, '0 bytes received');
    this.size = el('span', { class: 'screen-size' }, '');
    this.controlToggle = el('input', { type: 'checkbox', checked: true });
    this.zoom = el('select', { 'aria-label': 'Zoom', on: { change: () => this.layout() } },
      el('option', { value: 'fit' }, 'Fit to window'), el('option', { value: '1' }, '100 %'),
      el('option', { value: '2' }, '200 %'));
    this.keys = el('select', { 'aria-label': 'Send keys', on: { change: () => this.sendCombination() } },
      el('option', { value: '' }, 'Send keys…'),
      ...KEY_COMBINATIONS.map((combination, index) => el('option', { value: String(index) }, combination.label)));
    // Text typed here (an input method's composed text, a phone's keyboard) goes to the device as
    // characters; a canvas takes no composition and opens no phone keyboard.
    this.textInput = el('textarea', {
      class: 'live-text-input', rows: 1, autocomplete: 'off', autocapitalize: 'off', autocorrect: 'off',
      spellcheck: 'false', 'aria-label': 'Text for the device',
    });
    this.frame = el('div', { class: 'live-frame' }, this.canvas, this.textInput);
    this.element = el('section', { class: 'screen-view live-screen-view', 'aria-label': 'Live remote screen', hidden: true },
      el('div', { class: 'toolbar' },
        el('button', { type: 'button', class: 'primary', on: { click: () => this.close() } }, 'Close screen'),
        el('label', { class: 'check' }, this.controlToggle, ' Send mouse and keys'),
        el('label', { class: 'check' }, 'Zoom ', this.zoom),
        this.keys,
        el('button', { type: 'button', on: { click: () => this.fullscreen() } }, 'Fullscreen'),
        el('button', {
          type: 'button', title: 'Type with an input method or a phone’s keyboard',
          on: { click: () => this.textInput.focus() },
        }, 'Keyboard'),
        this.clipboard?.toggle,
        el('span', { class: 'toolbar-gap' }),
        el('span', { class: 'screen-figures' }, this.size, this.rate, this.received)),
      this.clipboard?.panel,
      this.state,
      this.frame);
    this.onResize = () => this.layout();
    this.installInput();
  }

  open() {
    this.element.hidden = false;
    window.addEventListener('resize', this.onResize);
    document.addEventListener('fullscreenchange', this.onResize);
    this.start();
    this.canvas.focus();
  }

  close() {
    this.stop();
    window.removeEventListener('resize', this.onResize);
    document.removeEventListener('fullscreenchange', this.onResize);
    this.element.hidden = true;
    this.onClose();
  }

  stop() {
    const { session } = this;
    if (!session) return;
    this.session = null;
    clearInterval(session.timer);
    session.inflater.close();
    if (session.socket.readyState === WebSocket.OPEN) session.socket.send(releaseAllMessage());
    session.socket.close(1000);
  }

  start() {
    this.stop();
    const socketUrl = `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}${SCREEN_CHANNEL_PATH}`
      + (this.indexed ? INDEXED_QUERY : '');
    const session = {
      socket: new WebSocket(socketUrl),
      inflater: new StreamInflater(),
      screen: null,
      bytes: 0,
      drawTimes: [],
      drawing: Promise.resolve(),
      failure: null,
      timer: 0,
      keysDown: new Map(), // KeyboardEvent.code -> keysym pressed
    };
    session.socket.binaryType = 'arraybuffer';
    if (this.clipboard) session.socket.addEventListener('open', () => session.socket.send(clipboardFollowMessage()));
    session.timer = setInterval(() => this.showFigures(session), 500);
    this.session = session;
    this.state.textContent = 'Connecting to the device’s screen…';
    session.socket.addEventListener('message', (event) => {
      session.bytes += event.data.byteLength;
      session.drawing = session.drawing.then(() => this.handleMessage(session, event.data)).catch((error) => {
        if (session.failure) return;
        session.failure = error;
        this.fail(session, error.message);
      });
    });
    session.socket.addEventListener('close', (event) => {
      if (this.session !== session || session.failure) return;
      if (!session.screen && event.code !== 1011 && this.onRefused) {
        this.stop();
        this.onRefused();
        return;
      }
      this.state.textContent = session.screen
        ? 'The screen channel has closed. Close and reopen the screen to start again.'
        : `The device cannot show its screen here (${event.code === 1011 ? 'no screen to capture' : 'the channel was refused'}).`;
    });
  }

  fail(session, text) {
    if (this.session !== session) return;
    this.state.textContent = text;
    this.notices.error(`Remote screen: ${text}`);
    session.socket.close(1000);
  }

  async handleMessage(session, data) {
    if (this.session !== session) return;
    const message = parseServerMessage(data);
    if (message.type === 'format') {
      session.screen = { width: message.width, height: message.height };
      this.canvas.width = message.width;
      this.canvas.height = message.height;
      this.context.fillStyle = '#000';
      this.context.fillRect(0, 0, message.width, message.height);
      this.size.textContent = `${message.width} × ${message.height}`;
      this.state.textContent = 'Connected. Changes on the device appear here.';
      this.layout();
      return;
    }
    if (message.type === 'clipboard') {
      this.showDeviceClipboard(message.text);
      return;
    }
    if (!session.screen) throw new ScreenChannelError('A screen update came before the screen’s size.');
    for (const area of message.areas) await this.drawArea(session, area);
    if (this.session !== session) return;
    session.drawTimes.push(performance.now());
    // The server sends the next update once this one is acknowledged, so a slow link never queues.
    session.socket.send(acknowledgeMessage(message.sequence));
  }

  async drawArea(session, area) {
    const { x, y, width, height } = area;
    if (area.kind === AREA_SOLID) {
      this.context.fillStyle = `rgb(${area.colour[0]}, ${area.colour[1]}, ${area.colour[2]})`;
      this.context.fillRect(x, y, width, height);
    } else if (area.kind === AREA_PALETTE) {
      this.context.putImageData(new ImageData(paletteToRgba(area), width, height), x, y);
    } else if (area.kind === AREA_DEFLATE) {
      const rgb = await session.inflater.inflate(area.data, width * height * 3);
      this.context.putImageData(new ImageData(rgbToRgba(rgb, width * height), width, height), x, y);
    } else if (area.kind === AREA_INDEXED) {
      const indices = await session.inflater.inflate(area.data, indexedBytes(area));
      this.context.putImageData(new ImageData(indexedToRgba(area, indices), width, height), x, y);
    } else if (area.kind === AREA_COPY) {
      this.context.drawImage(this.canvas, area.sourceX, area.sourceY, width, height, x, y, width, height);
    }
  }

  // Fit: the whole screen in the space below the toolbar (or the whole display in fullscreen), aspect
  // kept. 100 % and 200 %: one remote pixel on one (or two) device pixels, with scroll bars.
  layout() {
    const screen = this.session?.screen;
    if (!screen) return;
    const ratio = window.devicePixelRatio || 1;
    let scale;
    if (this.zoom.value === 'fit') {
      const top = document.fullscreenElement === this.frame ? 0 : this.frame.getBoundingClientRect().top;
      const boxWidth = this.frame.clientWidth || window.innerWidth;
      const boxHeight = Math.max(50, window.innerHeight - top - 8);
      scale = fitScale(screen.width, screen.height, boxWidth, boxHeight);
      this.frame.classList.add('fit');
      this.frame.style.height = document.fullscreenElement === this.frame ? '' : `${boxHeight}px`;
    } else {
      scale = Number(this.zoom.value) / ratio;
      this.frame.classList.remove('fit');
      this.frame.style.height = '';
    }
    this.canvas.style.width = `${screen.width * scale}px`;
    this.canvas.style.height = `${screen.height * scale}px`;
    // Enlarged pictures keep sharp pixels; reduced ones are smoothed by the browser.
    this.canvas.classList.toggle('pixelated', scale * ratio >= 1);
  }

  fullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else this.frame.requestFullscreen?.().then(() => this.canvas.focus()).catch(() => {});
  }

  send(message) {
    const session = this.session;
    if (!session || !this.controlToggle.checked || session.socket.readyState !== WebSocket.OPEN) return;
    session.socket.send(message);
  }

  sendCombination() {
    const combination = KEY_COMBINATIONS[Number(this.keys.value)];
    this.keys.value = '';
    if (!combination) return;
    for (const keysym of combination.keysyms) this.send(keyMessage(true, keysym));
    for (const keysym of [...combination.keysyms].reverse()) this.send(keyMessage(false, keysym));
    this.canvas.focus();
  }

  // Everything held goes up together: when the canvas loses the focus, the page is hidden or the
  // channel closes, so the device's own user never finds a key held down.
  releaseAll() {
    this.session?.keysDown.clear();
    this.send(releaseAllMessage());
  }

  screenPoint(event) {
    const screen = this.session?.screen;
    if (!screen) return null;
    const box = this.canvas.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return null;
    const x = Math.floor(((event.clientX - box.left) * screen.width) / box.width);
    const y = Math.floor(((event.clientY - box.top) * screen.height) / box.height);
    return { x: Math.max(0, Math.min(screen.width - 1, x)), y: Math.max(0, Math.min(screen.height - 1, y)) };
  }

  installInput() {
    const canvas = this.canvas;
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    const touch = new TouchGestures({
      onPointer: (point, buttons) => this.send(pointerMessage(point.x, point.y, buttons)),
      onWheel: (steps) => this.send(wheelMessage(steps, 0)),
    });
    const pointer = (event) => {
      const point = this.screenPoint(event);
      if (!point) return;
      if (event.pointerType === 'touch') {
        event.preventDefault();
        if (event.type === 'pointerdown') touch.down(event.pointerId, event.clientX, event.clientY, point);
        else if (event.type === 'pointermove') touch.move(event.pointerId, event.clientX, event.clientY, point);
        else touch.up(event.pointerId);
        return;
      }
      if (event.type === 'pointerdown') {
        canvas.focus();
        canvas.setPointerCapture?.(event.pointerId);
      }
      this.send(pointerMessage(point.x, point.y, pointerButtons(event.buttons)));
      event.preventDefault();
    };
    for (const type of ['pointermove', 'pointerdown', 'pointerup']) canvas.addEventListener(type, pointer);
    canvas.addEventListener('pointercancel', (event) => { if (event.pointerType === 'touch') touch.cancel(); });
    // Middle clicks would start the browser's own scrolling.
    canvas.addEventListener('mousedown', (event) => { if (event.button === 1) event.preventDefault(); });
    let wheelRest = { x: 0, y: 0 };
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const unit = event.deltaMode === 1 ? WHEEL_STEP_PIXELS / 3 : event.deltaMode === 2 ? WHEEL_STEP_PIXELS * 10 : 1;
      wheelRest = { x: wheelRest.x + event.deltaX * unit, y: wheelRest.y + event.deltaY * unit };
      const steps = { x: Math.trunc(wheelRest.x / WHEEL_STEP_PIXELS), y: Math.trunc(wheelRest.y / WHEEL_STEP_PIXELS) };
      if (steps.x === 0 && steps.y === 0) return;
      wheelRest = { x: wheelRest.x - steps.x * WHEEL_STEP_PIXELS, y: wheelRest.y - steps.y * WHEEL_STEP_PIXELS };
      this.send(wheelMessage(steps.y, steps.x));
    }, { passive: false });

    canvas.addEventListener('keydown', (event) => {
      const session = this.session;
      if (!session) return;
      // Tab and Shift+Tab leave the canvas as on any page; the blur then lets go of every key.
      if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) return;
      if (event.isComposing) return;
      const keysym = keysymFor(event.key, event.code);
      event.preventDefault();
      if (!keysym) return;
      session.keysDown.set(event.code || event.key, keysym);
      this.send(keyMessage(true, keysym));
    });
    canvas.addEventListener('keyup', (event) => {
      const session = this.session;
      if (!session) return;
      // The key goes up as the keysym it went down with, whatever the modifiers did meanwhile.
      const id = event.code || event.key;
      const keysym = session.keysDown.get(id);
      if (keysym === undefined) return;
      session.keysDown.delete(id);
      event.preventDefault();
      this.send(keyMessage(false, keysym));
    });
    canvas.addEventListener('blur', () => this.releaseAll());
    this.installTextInput();
    document.addEventListener('visibilitychange', () => { if (document.hidden) this.releaseAll(); });
  }

  // The clipboard panel: the text copied on the device, and text to send to it. Where the page is a
  // secure context the browser's own clipboard is one click away (the async Clipboard API exists
  // only there).
  makeClipboardPanel() {
    const secure = window.isSecureContext && Boolean(navigator.clipboard);
    const text = el('textarea', {
      class: 'clipboard-text', rows: 4, spellcheck: 'false',
      'aria-label': 'Clipboard text', placeholder: 'Text copied on the device appears here. Type or paste text to send it.',
    });
    const state = el('p', { class: 'clipboard-state', role: 'status' }, 'Nothing copied on the device yet.');
    const send = () => {
      const message = clipboardOfferMessage(text.value);
      if (!message) {
        state.textContent = 'This text is too long for the device’s clipboard (at most 60 KiB).';
        return;
      }
      if (!this.session || this.session.socket.readyState !== WebSocket.OPEN) {
        state.textContent = 'The screen is not connected; the text was not sent.';
        return;
      }
      this.session.socket.send(message);
      state.textContent = `Sent to the device’s clipboard (${text.value.length} characters).`;
    };
    const pasteHere = async () => {
      try {
        text.value = await navigator.clipboard.readText();
        send();
      } catch {
        state.textContent = 'The browser did not let this page read its clipboard.';
      }
    };
    const copyHere = async () => {
      try {
        await navigator.clipboard.writeText(text.value);
        state.textContent = 'Copied to this computer’s clipboard.';
      } catch {
        state.textContent = 'The browser did not let this page write its clipboard.';
      }
    };
    const panel = el('section', { class: 'clipboard-panel', 'aria-label': 'Clipboard', hidden: true },
      text,
      el('div', { class: 'clipboard-actions' },
        el('button', { type: 'button', class: 'primary', on: { click: send } }, 'Send to device'),
        secure && el('button', { type: 'button', on: { click: pasteHere } }, 'Paste from this computer'),
        secure && el('button', { type: 'button', on: { click: copyHere } }, 'Copy to this computer'),
        state));
    const toggle = el('button', {
      type: 'button', 'aria-expanded': 'false', 'aria-controls': 'live-clipboard',
      on: {
        click: () => {
          panel.hidden = !panel.hidden;
          toggle.setAttribute('aria-expanded', String(!panel.hidden));
          if (!panel.hidden) text.focus();
          this.layout();
        },
      },
    }, 'Clipboard');
    panel.id = 'live-clipboard';
    return { panel, toggle, text, state, secure };
  }

  showDeviceClipboard(copied) {
    const { text, state, secure } = this.clipboard;
    text.value = copied;
    const time = new Date().toLocaleTimeString();
    state.textContent = `Copied on the device at ${time} (${copied.length} characters).`;
    // Where it may, the page puts the text on this computer's clipboard as well.
    if (secure && document.hasFocus()) navigator.clipboard.writeText(copied).catch(() => {});
  }

  // The text input: characters arrive as text (typed through a key the device maps for the moment),
  // an input method's text once it is composed, and the keys that type no character as keysyms.
  installTextInput() {
    const input = this.textInput;
    const tap = (keysym) => {
      this.send(keyMessage(true, keysym));
      this.send(keyMessage(false, keysym));
    };
    input.addEventListener('keydown', (event) => {
      // Keys that belong to a composition, and characters (they come as input), are left alone.
      if (event.isComposing || event.key === 'Process' || event.key === 'Unidentified') return;
      if (event.key.length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey) return;
      if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) return;
      const keysym = keysymFor(event.key, event.code);
      if (!keysym) return;
      event.preventDefault();
      if (['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'].includes(event.key)) return;
      // The modifiers held go down around the key (Ctrl+C, Shift+arrows), and up again at once.
      const modifiers = [[event.ctrlKey, 0xffe3], [event.altKey, 0xffe9], [event.metaKey, 0xffeb],
        [event.shiftKey && event.key.length > 1, 0xffe1]].filter(([held]) => held).map(([, modifier]) => modifier);
      for (const modifier of modifiers) this.send(keyMessage(true, modifier));
      tap(keysym);
      for (const modifier of modifiers.reverse()) this.send(keyMessage(false, modifier));
    });
    input.addEventListener('beforeinput', (event) => {
      if (event.isComposing || event.inputType === 'insertCompositionText') return;
      event.preventDefault();
      if ((event.inputType === 'insertText' || event.inputType === 'insertReplacementText') && event.data) {
        this.send(textMessage(event.data));
      } else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
        tap(keysymFor('Enter'));
      } else if (event.inputType === 'deleteContentBackward') {
        tap(keysymFor('Backspace')); // phone keyboards send no usable key for it
      }
    });
    input.addEventListener('compositionend', (event) => {
      if (event.data) this.send(textMessage(event.data));
      input.value = '';
    });
    input.addEventListener('blur', () => { input.value = ''; });
  }

  showFigures(session) {
    const now = performance.now();
    session.drawTimes = session.drawTimes.filter((time) => now - time <= RATE_WINDOW_MS);
    this.rate.textContent = `${(session.drawTimes.length / (RATE_WINDOW_MS / 1000)).toFixed(1)} updates/s`;
    this.received.textContent = `${humanSize(session.bytes)} received`;
    this.received.title = `${session.bytes} bytes`;
  }
}
