// The live screen (the screen channel) in Chromium against the real server on an Xvfb screen: the
// picture equal to the X screen (two-colour patterns and pictures of many colours), a fit to phone-sized and desktop windows, keys of other layouts,
// the wheel and the middle button, no key left held when the canvas is left with Shift+Tab, and the
// clipboard both ways, text from an input method, and touch.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {
  launchBrowser, screenshot, sleep, startServer, startXvfb, temporaryFolder, waitFor, writeRegistry, xCommand,
} from './harness.mjs';

const WIDTH = 640;
const HEIGHT = 400;
const hex = (rgb) => `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;

// A picture of many colours as a PPM file: grey text-like noise of 200 levels on top (fewer colours
// than an indexed area names), random colours in the middle (more than that) and stripes below (one
// colour each).
function writeColourfulPicture(file, seed) {
  let state = seed;
  const random = () => { state = (state * 1103515245 + 12345) & 0x7fffffff; return state >> 7; };
  const pixels = Buffer.alloc(WIDTH * HEIGHT * 3);
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const at = (y * WIDTH + x) * 3;
      if (y < 130) pixels.fill(random() % 200, at, at + 3);
      else if (y < 260) pixels.set([random() & 0xff, random() & 0xff, random() & 0xff], at);
      else pixels.set([(y * 7 + seed) & 0xff, 255 - (y & 0xf0), 128], at);
    }
  }
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${WIDTH} ${HEIGHT}\n255\n`), pixels]));
}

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
  const socketUrls = [];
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
    // The workers' status lines tell which viewers hold a worker.
    server = await startServer({ root: path.join(work, 'root'), registry, env: { DISPLAY: xvfb.display }, extraArguments: ['--log-workers'] });
    cleanups.push(() => server.stop());
    page = await browser.newPage();
    page.on('websocket', (socket) => socketUrls.push(socket.url()));
    cleanups.push(() => page.close());
  });
  after(async () => {
    for (const cleanup of cleanups.reverse()) await cleanup();
    await browser?.close();
  });

  // The canvas's RGBA bytes, carried out of the page as one base64 string (an array of a million
  // numbers takes seconds to cross).
  const canvasPixels = async (viewer = page) => Buffer.from(await viewer.evaluate(() => {
    const canvas = document.querySelector('.live-canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let at = 0; at < data.length; at += 0x8000) text += String.fromCharCode(...data.subarray(at, at + 0x8000));
    return btoa(text);
  }), 'base64');
  // Differences between the canvas and the X screen: how many pixels, and the first one.
  const compareWithScreen = async (viewer = page) => {
    const screen = await xScreenPixels(xvfb.display, work);
    const canvas = await canvasPixels(viewer);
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

  it('asks for indexed areas and draws pictures of many colours exactly', async () => {
    assert.ok(socketUrls.length > 0 && socketUrls.every((url) => url.endsWith('/.kelvane/screen?indexed')),
      `the channel was opened as ${socketUrls.join(', ')}`);
    for (const seed of [3, 4]) {
      const file = path.join(work, 'picture.ppm');
      writeColourfulPicture(file, seed);
      // ImageMagick's display puts the picture on the root window and exits with 1 even when it
      // did; what counts is that the X screen shows it.
      spawnSync('display', ['-window', 'root', file], { env: { ...process.env, DISPLAY: xvfb.display }, timeout: 10000 });
      const expected = fs.readFileSync(file).subarray(-WIDTH * HEIGHT * 3);
      assert.ok(Buffer.from(await xScreenPixels(xvfb.display, work)).equals(expected), 'the X screen shows the picture');
      await waitFor(async () => (await compareWithScreen()).wrong === 0, { timeout: 10000, message: `the colourful picture ${seed}` });
    }
    await screenshot(page, 'live-screen-colours.png');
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

  it('types an input method’s composed text and the text input’s keys, each once', async () => {
    const watch = xevWatch('keyboard');
    try {
      const view = page.locator('.live-screen-view');
      await view.getByRole('button', { name: 'Keyboard' }).click();
      assert.equal(await page.evaluate(() => document.activeElement?.className), 'live-text-input');
      const cdp = await page.context().newCDPSession(page);
      // Until xev shows a first character it may not be watching yet.
      await waitFor(async () => {
        if (/KeyRelease event[^]*keysym 0x71,/.test(watch.seen)) return true;
        await cdp.send('Input.insertText', { text: 'q' });
        return false;
      }, { timeout: 10000, interval: 700, message: 'xev watching the keyboard' });
      watch.seen = '';
      // A composition as a Japanese input method makes it: the reading first, then the text chosen.
      await cdp.send('Input.imeSetComposition', { text: 'にほん', selectionStart: 3, selectionEnd: 3 });
      await cdp.send('Input.insertText', { text: '日本' });
      // Text inserted without a composition (a phone keyboard's word), and keys that type nothing.
      await cdp.send('Input.insertText', { text: 'ü' });
      await page.keyboard.press('Enter');
      await cdp.detach();
      const typed = [['日', '0x10065e5'], ['本', '0x100672c'], ['ü', '0xfc'], ['Return', '0xff0d']];
      await waitFor(() => typed.every(([, keysym]) => new RegExp(`KeyRelease event[^]*keysym ${keysym},`).test(watch.seen)),
        { message: 'the composed text, the inserted text and Return on the device' });
      await sleep(300);
      for (const [name, keysym] of typed) {
        const presses = watch.seen.match(new RegExp(`KeyPress event[^]*?keysym ${keysym},`, 'g')) ?? [];
        assert.equal(presses.length, 1, `${name} typed once`);
      }
      assert.equal(await page.locator('.live-text-input').inputValue(), '', 'the text input keeps nothing');
      assert.doesNotMatch(watch.seen, /keysym 0x[0-9a-f]+, (?:U306B|U307B|U3093)/, 'the reading is not typed');
    } finally {
      watch.stop();
      await page.locator('.live-canvas').focus();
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

  it('passes clipboard text both ways through the clipboard panel', async () => {
    const origin = server.url.replace(/\/$/, '');
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    const copyOnDevice = (text) => new Promise((resolve, reject) => {
      // xclip stays behind as the clipboard's owner until something else is copied.
      const xclip = spawn('xclip', ['-selection', 'clipboard', '-i'], { env: { ...process.env, DISPLAY: xvfb.display }, stdio: ['pipe', 'ignore', 'ignore'] });
      xclip.on('error', reject);
      xclip.on('exit', resolve);
      xclip.stdin.end(text);
    });
    const pastedOnDevice = () => xCommand(xvfb.display, 'xclip', '-selection', 'clipboard', '-o');
    const view = page.locator('.live-screen-view');
    await view.getByRole('button', { name: 'Clipboard' }).click();
    const text = view.getByLabel('Clipboard text');
    await text.waitFor();

    for (const copied of ['Grüße vom Gerät ✓', 'two\nlines']) {
      await copyOnDevice(copied);
      await waitFor(async () => (await text.inputValue()) === copied, { message: `the device's copy ${JSON.stringify(copied)}` });
    }
    await view.getByText('Copied on the device at').waitFor();
    await page.setViewportSize({ width: 1100, height: 720 });
    await screenshot(page, 'live-screen-clipboard.png');

    await text.fill('Ça marche, 東京');
    await view.getByRole('button', { name: 'Send to device' }).click();
    await waitFor(async () => (await pastedOnDevice()) === 'Ça marche, 東京', { message: 'the text sent to the device' });

    // 127.0.0.1 is a secure context: the browser's own clipboard is one click away.
    await view.getByRole('button', { name: 'Copy to this computer' }).click();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Ça marche, 東京');
    await page.evaluate(() => navigator.clipboard.writeText('from this computer'));
    await view.getByRole('button', { name: 'Paste from this computer' }).click();
    await waitFor(async () => (await pastedOnDevice()) === 'from this computer', { message: 'the pasted text on the device' });

    // A text too long for the device is not sent, and says so.
    await text.fill('x'.repeat(61 * 1024));
    await view.getByRole('button', { name: 'Send to device' }).click();
    await view.getByText('too long for the device’s clipboard').waitFor();
    assert.equal(await pastedOnDevice(), 'from this computer');
    await view.getByRole('button', { name: 'Clipboard' }).click();
    assert.equal(await text.isVisible(), false);
    assert.deepEqual(browser.problems, []);
  });

  it('takes touch at phone size: tap, long press, two-finger scroll, and the keyboard button', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    const watch = xevWatch('button');
    try {
      const box = await page.locator('.live-canvas').boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
      const seen = (pattern, message) => waitFor(() => pattern.test(watch.seen), { message });

      // Taps until xev, which may not be watching at first, shows one.
      await waitFor(async () => {
        if (/ButtonPress event[^]*button 1,[^]*ButtonRelease event[^]*button 1,/.test(watch.seen)) return true;
        await touch('touchStart', [{ x, y, id: 1 }]);
        await touch('touchEnd', []);
        return false;
      }, { timeout: 10000, interval: 700, message: 'a tap as a left click' });
      watch.seen = '';

      await touch('touchStart', [{ x, y, id: 1 }]);
      await sleep(900);
      await touch('touchEnd', []);
      await seen(/ButtonPress event[^]*button 3,[^]*ButtonRelease event[^]*button 3,/, 'a long press as a right click');

      const pair = (dy) => [{ x: x - 40, y: y + 60 + dy, id: 1 }, { x: x + 40, y: y + 60 + dy, id: 2 }];
      await touch('touchStart', pair(0));
      for (let dy = -20; dy >= -160; dy -= 20) await touch('touchMove', pair(dy));
      await touch('touchEnd', []);
      await seen(/ButtonPress event[^]*button 5,/, 'two fingers moved up as the wheel turned down');
      assert.doesNotMatch(watch.seen, /button 2,/, 'no middle button');
      assert.doesNotMatch(watch.seen, /button 1,/, 'neither the long press nor the scroll pressed the left button');

      await page.locator('.live-screen-view').getByRole('button', { name: 'Keyboard' }).click();
      assert.equal(await page.evaluate(() => document.activeElement?.className), 'live-text-input');
      await screenshot(page, 'live-screen-phone-touch.png');
    } finally {
      watch.stop();
      await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: false }).catch(() => {});
      await cdp.detach().catch(() => {});
      await page.setViewportSize({ width: 1100, height: 720 });
    }
  });

  // The latest action of each worker, from the status lines that the headless server prints.
  const workerActions = () => {
    const actions = {};
    for (const match of server.log().matchAll(/^Thread (\d+): .*Action "([^"]*)"$/gm)) actions[match[1]] = match[2];
    return Object.values(actions);
  };

  it('shows two viewers the same screen, each worker as a RAD Session, and one leaving leaves the other working', async () => {
    const second = await browser.newPage();
    try {
      await second.goto(server.url);
      await second.getByRole('button', { name: 'Remote screen' }).click();
      await second.getByText(`${WIDTH} × ${HEIGHT}`).waitFor();
      await xCommand(xvfb.display, 'xsetroot', '-mod', '7', '5', '-fg', '#c03020', '-bg', '#2040a0');
      for (const [viewer, name] of [[page, 'first'], [second, 'second']]) {
        await waitFor(async () => (await compareWithScreen(viewer)).wrong === 0, { timeout: 10000, message: `the ${name} viewer's picture` });
      }
      // The headless status lines come a while after a change.
      await waitFor(async () => workerActions().filter((action) => action === 'RAD Session').length === 2,
        { timeout: 5000, message: `both viewers’ workers as RAD Session (${workerActions().join(', ')})` });
      await screenshot(second, 'live-screen-second-viewer.png');

      await second.getByRole('button', { name: 'Close screen' }).click();
      await second.locator('table').waitFor();
      await waitFor(async () => workerActions().filter((action) => action === 'RAD Session').length === 1,
        { timeout: 5000, message: 'the second viewer’s worker to end' });
      await xCommand(xvfb.display, 'xsetroot', '-mod', '3', '9', '-fg', '#30a050', '-bg', '#f0e0d0');
      await waitFor(async () => (await compareWithScreen()).wrong === 0, { timeout: 10000, message: 'the remaining viewer’s picture' });
    } finally {
      await second.close();
    }
    assert.deepEqual(browser.problems, []);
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
