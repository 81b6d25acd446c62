// The live screen (the screen channel) in Chromium against the real server on an Xvfb screen: the
// picture equal to the X screen, a fit to phone-sized and desktop windows, keys of other layouts,
// the wheel and the middle button, and no key left held when the canvas is left with Shift+Tab.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {
  launchBrowser, screenshot, startServer, startXvfb, temporaryFolder, waitFor, writeRegistry, xCommand,
} from './harness.mjs';

const WIDTH = 640;
const HEIGHT = 400;
const hex = (rgb) => `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;

// A random two-colour picture for xsetroot, with solid bands, so that every area kind is needed.
function writeRandomPattern(file, seed) {
  let state = seed;
  const random = () => { state = (state * 1103515245 + 12345) & 0x7fffffff; return state; };
  const rowBytes = Math.ceil(WIDTH / 8);
  const bits = new Uint8Array(rowBytes * HEIGHT);
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const solid = y < 100;
      const on = solid ? x < 320 : (random() >> 7) % 3 === 0;
      if (on) bits[y * rowBytes + (x >> 3)] |= 1 << (x & 7);
    }
  }
  const numbers = [...bits].map((b) => `0x${b.toString(16).padStart(2, '0')}`);
  const lines = [];
  for (let at = 0; at < numbers.length; at += 12) lines.push(`  ${numbers.slice(at, at + 12).join(', ')}`);
  fs.writeFileSync(file, `#define p_width ${WIDTH}\n#define p_height ${HEIGHT}\nstatic unsigned char p_bits[] = {\n${lines.join(',\n')}};\n`);
}

// The X screen's pixels as R, G, B bytes, read with ImageMagick's import.
async function xScreenPixels(display, work) {
  const file = path.join(work, 'screen.rgb');
  await xCommand(display, 'import', '-window', 'root', '-depth', '8', `rgb:${file}`);
  return new Uint8Array(fs.readFileSync(file));
}

describe('live screen', () => {
  let browser; let xvfb; let server; let page; let work;
  const cleanups = [];
  before(async () => {
    browser = await launchBrowser();
    xvfb = await startXvfb({ width: WIDTH, height: HEIGHT, depth: 24 });
    cleanups.push(() => xvfb.stop());
    work = temporaryFolder('live-screen');
    cleanups.push(() => fs.rmSync(work, { recursive: true, force: true }));
    fs.mkdirSync(path.join(work, 'root'));
    const registry = path.join(work, 'registry.reg');
    writeRegistry(registry, { UsePass: 0 });
    server = await startServer({ root: path.join(work, 'root'), registry, env: { DISPLAY: xvfb.display } });
    cleanups.push(() => server.stop());
    page = await browser.newPage();
    cleanups.push(() => page.close());
  });
  after(async () => {
    for (const cleanup of cleanups.reverse()) await cleanup();
    await browser?.close();
  });

  // The canvas's RGBA bytes, carried out of the page as one base64 string (an array of a million
  // numbers takes seconds to cross).
  const canvasPixels = async () => Buffer.from(await page.evaluate(() => {
    const canvas = document.querySelector('.live-canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let at = 0; at < data.length; at += 0x8000) text += String.fromCharCode(...data.subarray(at, at + 0x8000));
    return btoa(text);
  }), 'base64');
  // Differences between the canvas and the X screen: how many pixels, and the first one.
  const compareWithScreen = async () => {
    const screen = await xScreenPixels(xvfb.display, work);
    const canvas = await canvasPixels();
    let wrong = 0; let first = null;
    for (let i = 0; i < WIDTH * HEIGHT; i++) {
      const same = canvas[4 * i] === screen[3 * i] && canvas[4 * i + 1] === screen[3 * i + 1] && canvas[4 * i + 2] === screen[3 * i + 2];
      if (!same && wrong++ === 0) first = { x: i % WIDTH, y: Math.floor(i / WIDTH) };
    }
    return { wrong, first };
  };
  const xevWatch = (events) => {
    const xev = spawn('xev', ['-root', '-event', events], { env: { ...process.env, DISPLAY: xvfb.display } });
    const watch = { seen: '', stop: () => xev.kill() };
    xev.stdout.on('data', (chunk) => { watch.seen += chunk; });
    return watch;
  };

  it('offers the live screen and shows exactly the pixels of the X screen', async () => {
    for (const [seed, colours] of [[14, [[0xd0, 0x3c, 0x2a], [0x2a, 0x6f, 0xd0]]], [99, [[0x10, 0x20, 0x30], [0xfe, 0xfd, 0xfc]]]]) {
      writeRandomPattern(path.join(work, 'pattern.xbm'), seed);
      await xCommand(xvfb.display, 'xsetroot', '-bitmap', path.join(work, 'pattern.xbm'), '-fg', hex(colours[0]), '-bg', hex(colours[1]));
      if (seed === 14) {
        await page.goto(server.url);
        await page.getByRole('button', { name: 'Remote screen' }).click();
        await page.getByText(`${WIDTH} × ${HEIGHT}`).waitFor();
      }
      await waitFor(async () => (await compareWithScreen()).wrong === 0, { timeout: 10000, message: `the picture of seed ${seed}` });
    }
    assert.deepEqual(browser.problems, []);
  });

  it('fits the whole screen into a phone-sized and a desktop window, aspect kept', async () => {
    for (const [width, height, picture] of [[390, 844, 'live-screen-phone.png'], [1280, 800, 'live-screen-desktop.png']]) {
      await page.setViewportSize({ width, height });
      await waitFor(async () => {
        const box = await page.locator('.live-canvas').boundingBox();
        return box && box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 && box.y + box.height <= height + 0.5
          && Math.abs(box.width / box.height - WIDTH / HEIGHT) < 0.02 && box.width > width / 3;
      }, { message: `the fit at ${width}x${height}` });
      await screenshot(page, picture);
    }
    await page.locator('.live-screen-view').getByLabel('Zoom').selectOption('1');
    const box = await page.locator('.live-canvas').boundingBox();
    assert.equal(Math.round(box.width), WIDTH, 'at 100 % one remote pixel is one device pixel');
    await page.locator('.live-screen-view').getByLabel('Zoom').selectOption('fit');
  });

  it('types the characters of other layouts as typed', async () => {
    const watch = xevWatch('keyboard');
    try {
      await page.locator('.live-canvas').focus();
      // The keys as a French (é on the 2 key) and a German keyboard (ö, ß, and z on the Y key)
      // report them; none of é, ö and ß is on the X server's US layout.
      const cdp = await page.context().newCDPSession(page);
      const press = async (key, code) => {
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, text: key, unmodifiedText: key });
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code });
      };
      for (const [key, code, keysym] of [['b', 'KeyB', '0x62'], ['é', 'Digit2', '0xe9'], ['ö', 'Semicolon', '0xf6'],
        ['ß', 'Minus', '0xdf'], ['z', 'KeyY', '0x7a']]) {
        await waitFor(async () => {
          if (new RegExp(`KeyPress event[^]*keysym ${keysym},[^]*KeyRelease event[^]*keysym ${keysym},`).test(watch.seen)) return true;
          await press(key, code);
          return false;
        }, { timeout: 10000, interval: 700, message: `a press and a release of ${key}` });
      }
      await cdp.detach();
    } finally {
      watch.stop();
    }
  });

  it('leaves no key held when Shift+Tab leaves the canvas', async () => {
    const watch = xevWatch('keyboard');
    try {
      await page.locator('.live-canvas').focus();
      await waitFor(async () => {
        if (/KeyPress event[^]*Shift_L[^]*KeyRelease event[^]*Shift_L/.test(watch.seen)) return true;
        await page.locator('.live-canvas').focus();
        await page.keyboard.down('Shift');
        await page.keyboard.press('Tab');
        await page.keyboard.up('Shift');
        return false;
      }, { timeout: 10000, interval: 700, message: 'Shift pressed and let go by the blur' });
      assert.notEqual(await page.evaluate(() => document.activeElement?.className), 'live-canvas');
    } finally {
      watch.stop();
    }
  });

  it('sends the wheel and the middle button', async () => {
    const watch = xevWatch('button');
    try {
      const box = await page.locator('.live-canvas').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await waitFor(async () => {
        if (/ButtonPress event[^]*button 2,[^]*ButtonPress event[^]*button 5,/.test(watch.seen)
          || /ButtonPress event[^]*button 5,[^]*ButtonPress event[^]*button 2,/.test(watch.seen)) return true;
        await page.mouse.down({ button: 'middle' });
        await page.mouse.up({ button: 'middle' });
        await page.mouse.wheel(0, 300);
        return false;
      }, { timeout: 10000, interval: 700, message: 'the middle button and a wheel step down' });
    } finally {
      watch.stop();
    }
  });

  it('follows changes and ends the channel when the view closes', async () => {
    await xCommand(xvfb.display, 'xsetroot', '-solid', '#30a050');
    await waitFor(async () => (await compareWithScreen()).wrong === 0, { timeout: 10000, message: 'the new colour' });
    await page.getByRole('button', { name: 'Close screen' }).click();
    await page.locator('table').waitFor();
    await waitFor(async () => {
      const actions = {};
      for (const match of server.log().matchAll(/^Thread (\d+): .*Action "([^"]*)"$/gm)) actions[match[1]] = match[2];
      return !Object.values(actions).some((action) => action.endsWith('Session'));
    }, { timeout: 5000, message: 'the viewer’s worker to end' });
  });

  it('falls back to the display session and tells that the device is busy when three viewers hold it', async () => {
    // Three display sessions from elsewhere hold every worker that screens may have.
    const holders = await Promise.all([0, 1, 2].map(() => new Promise((resolve) => {
      const socket = net.connect(server.port, '127.0.0.1', () => {
        socket.write('POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3016\r\n\r\n');
      });
      socket.on('error', () => {});
      socket.once('data', () => resolve(socket));
    })));
    try {
      await page.goto(server.url);
      await page.getByRole('button', { name: 'Remote screen' }).click();
      await page.getByText('Remote screen: The device is busy with other screen viewers.', { exact: false }).waitFor();
      await screenshot(page, 'live-screen-busy.png');
    } finally {
      for (const socket of holders) socket.destroy();
    }
    assert.deepEqual(browser.problems.filter((problem) => !problem.includes('503')), []);
  });
});
