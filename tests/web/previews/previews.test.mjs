// Previews of pictures, text, PDF, audio and video through the read path: Previous and Next, the
// keyboard, the address (Back, Forward, reload), the grid's lazy thumbnails, markup shown as text,
// the phone layout and the dark theme, and a server without the read path.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchBrowser, screenshot, startServer, temporaryFolder, waitFor, writeRegistry } from '../browser/harness.mjs';

const MARKUP_NAME = '<img src=x onerror="window.kelvanePwned=1">shown.txt';
const MEBIBYTE = 1024 * 1024;
const GRID_PICTURES = 400;

// A PNG of one colour (RGB, no filter): signature, IHDR, one IDAT, IEND.
function png(width, height, [red, green, blue]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [red, green, blue]).flat())]);
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]);
}

// A one-page PDF with a line of text; the cross-reference table gives each object's offset.
function pdf(line) {
  const text = `BT /F1 28 Tf 40 120 Td (${line}) Tj ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 240] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets = objects.map((object, index) => {
    const at = out.length;
    out += `${index + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const table = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((at) => `${String(at).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${table}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// A WAV of a quiet tone (mono, 16 bits, 44.1 kHz), long enough that seeking near its end needs a
// read that starts far into the file.
function wav(seconds) {
  const rate = 44100;
  const samples = seconds * rate;
  const data = Buffer.alloc(samples * 2);
  for (let index = 0; index < samples; index++) data.writeInt16LE(Math.round(2000 * Math.sin(index * 2 * Math.PI * 440 / rate)), index * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// A WebM clip of a canvas whose colour changes, recorded by the browser itself (VP8, 160x120).
async function recordClip(page) {
  const base64 = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 120;
    document.body.append(canvas);
    const context = canvas.getContext('2d');
    const recorder = new MediaRecorder(canvas.captureStream(20), { mimeType: 'video/webm;codecs=vp8' });
    const chunks = [];
    recorder.ondataavailable = (event) => chunks.push(event.data);
    let frame = 0;
    const draw = () => {
      context.fillStyle = `hsl(${frame * 12}, 70%, 50%)`;
      context.fillRect(0, 0, 160, 120);
      frame += 1;
    };
    draw();
    recorder.start();
    const timer = setInterval(draw, 50);
    await new Promise((resolve) => setTimeout(resolve, 1200));
    clearInterval(timer);
    const stopped = new Promise((resolve) => { recorder.onstop = resolve; });
    recorder.stop();
    await stopped;
    let text = '';
    for (const byte of new Uint8Array(await new Blob(chunks).arrayBuffer())) text += String.fromCharCode(byte);
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

describe('previews', () => {
  let root; let state; let server; let browser; let page;
  // Every request the pages made for a file, as "path range" (range is "-" without one).
  const fileRequests = [];

  const dialog = () => page.getByRole('dialog');
  const title = () => page.locator('.preview-title');
  const waitFolder = (crumb) => waitFor(async () => (await page.locator('.crumb[aria-current]').textContent()) === crumb
    && (await page.locator('.file-view').getAttribute('aria-busy')) === null, { message: `folder ${crumb}` });
  const openFile = async (name) => page.locator(`tbody tr[data-name="${name}"] .entry-name`).click();
  const hash = () => decodeURIComponent(new URL(page.url()).hash);

  const watchFiles = (target) => target.on('request', async (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith('/.kelvane/file/')) return;
    const headers = await request.allHeaders().catch(() => ({}));
    fileRequests.push({ path: decodeURIComponent(url.pathname.slice('/.kelvane/file/'.length)), range: headers.range ?? '-' });
  });

  before(async () => {
    root = temporaryFolder('root');
    state = temporaryFolder('state');
    const mixed = path.join(root, 'Mixed');
    fs.mkdirSync(path.join(mixed, 'Inner'), { recursive: true });
    fs.writeFileSync(path.join(mixed, 'a red.png'), png(64, 40, [220, 40, 40]));
    fs.writeFileSync(path.join(mixed, 'b green.png'), png(40, 64, [40, 180, 60]));
    fs.writeFileSync(path.join(mixed, 'c notes.txt'), 'First line\nsecond line: €, é, 日本\n');
    fs.writeFileSync(path.join(mixed, 'd bundle.zip'), 'PK not really');
    fs.writeFileSync(path.join(mixed, 'e page.html'), '<h1 id="rendered">Big</h1><script>window.kelvanePwned = 1;</script>\n');
    fs.writeFileSync(path.join(mixed, 'f drawing.svg'), '<svg xmlns="http://www.w3.org/2000/svg" onload="window.kelvanePwned=1"><circle r="4"/></svg>\n');
    // 1.5 MiB of numbered lines; the preview shows the first mebibyte.
    const lines = [];
    for (let index = 0, size = 0; size < 1.5 * MEBIBYTE; index++) {
      const line = `line ${String(index).padStart(7, '0')} of the long log\n`;
      lines.push(line);
      size += line.length;
    }
    fs.writeFileSync(path.join(mixed, 'g long.log'), lines.join(''));
    fs.writeFileSync(path.join(mixed, 'h paper.pdf'), pdf('Kelvane preview of a PDF'));
    fs.writeFileSync(path.join(mixed, 'i tone.wav'), wav(90));
    fs.writeFileSync(path.join(mixed, MARKUP_NAME), 'plain text under a name made of markup');
    fs.mkdirSync(path.join(root, 'Media'));
    fs.writeFileSync(path.join(root, 'Media', 'broken clip.webm'), 'not a video at all');
    fs.mkdirSync(path.join(root, 'Pictures'));
    for (let index = 0; index < GRID_PICTURES; index++) {
      const shade = (index * 37) % 200;
      fs.writeFileSync(path.join(root, 'Pictures', `photo ${String(index).padStart(3, '0')}.png`), png(32, 24, [shade, 90, 200 - shade]));
    }
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 0 });
    server = await startServer({ root, registry });
    browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
    page = browser.page;
    const recorder = await browser.newPage();
    fs.writeFileSync(path.join(root, 'Media', 'a clip.webm'), await recordClip(recorder));
    await recorder.close();
    watchFiles(page);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    for (const folder of [root, state]) if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('opens a picture instead of downloading it, steps with Next, Previous and the arrow keys, and closes with Escape', async () => {
    await page.goto(`${server.url}#/Mixed`);
    await waitFolder('Mixed');
    await openFile('a red.png');
    await dialog().waitFor();
    assert.equal(await title().textContent(), 'a red.png');
    // Names sort as in the list: the one that starts with "<" comes first.
    assert.equal(await page.locator('.preview-position').textContent(), '2 of 9');
    const picture = page.locator('.preview-picture');
    await waitFor(() => picture.evaluate((image) => image.complete && image.naturalWidth === 64), { message: 'the picture drawn' });
    assert.equal(hash(), '#/Mixed?preview=a red.png');
    await screenshot(page, 'web-preview-picture.png');

    await page.getByRole('button', { name: 'Next ›' }).click();
    assert.equal(await title().textContent(), 'b green.png');
    await page.keyboard.press('ArrowRight');
    assert.equal(await title().textContent(), 'c notes.txt');
    await page.locator('.preview-text').getByText('second line: €, é, 日本').waitFor();
    await page.keyboard.press('ArrowRight');
    assert.equal(await title().textContent(), 'e page.html', 'the ZIP file is passed over');
    await page.keyboard.press('ArrowLeft');
    await page.getByRole('button', { name: '‹ Previous' }).click();
    assert.equal(await title().textContent(), 'b green.png');
    assert.equal(hash(), '#/Mixed?preview=b green.png');
    await page.getByRole('button', { name: '‹ Previous' }).click();
    await page.getByRole('button', { name: '‹ Previous' }).click();
    assert.equal(await title().textContent(), MARKUP_NAME);
    await page.getByRole('button', { name: '‹ Previous' }).click();
    assert.equal(await title().textContent(), 'i tone.wav', 'Previous from the first goes round to the last');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await title().textContent(), 'a red.png', 'Next from the last goes round to the first');
    const download = page.waitForEvent('download');
    await dialog().getByRole('button', { name: 'Download' }).click();
    assert.equal((await download).suggestedFilename(), 'a red.png');

    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
    assert.equal(hash(), '#/Mixed');
    assert.equal(await page.evaluate(() => document.activeElement?.closest('tr')?.dataset.name), 'a red.png', 'the focus on the file shown last');
    const zip = page.waitForEvent('download');
    await openFile('d bundle.zip');
    assert.equal((await zip).suggestedFilename(), 'd bundle.zip', 'a file the page cannot show is downloaded');
    assert.equal(await dialog().count(), 0);
  });

  it('keeps the preview in the address: Back closes it, Forward and a reload open it again', async () => {
    await page.goto(`${server.url}#/`);
    await waitFolder('Top folder');
    await page.getByRole('button', { name: 'Mixed', exact: true }).click();
    await waitFolder('Mixed');
    await openFile('b green.png');
    await dialog().waitFor();
    await page.goBack();
    await dialog().waitFor({ state: 'detached' });
    assert.equal(hash(), '#/Mixed');
    await page.goForward();
    await dialog().waitFor();
    assert.equal(await title().textContent(), 'b green.png');
    await page.keyboard.press('ArrowRight');
    await page.reload();
    await dialog().waitFor();
    assert.equal(await title().textContent(), 'c notes.txt');
    await page.getByRole('button', { name: 'Close' }).click();
    await dialog().waitFor({ state: 'detached' });
    assert.equal(hash(), '#/Mixed');
    await page.goBack();
    await waitFolder('Top folder');
    assert.equal(hash(), '#/', 'Back after closing leaves the folder');
    // The browser closes a dialog by itself after a second Escape without a click between.
    await page.goto(`${server.url}#/Mixed`);
    await waitFolder('Mixed');
    await openFile('b green.png');
    await dialog().waitFor();
    await page.evaluate(() => document.querySelector('dialog.preview').close());
    await dialog().waitFor({ state: 'detached' });
    await waitFor(async () => hash() === '#/Mixed', { message: 'the preview gone from the address' });
    await page.goto(`${server.url}#/Mixed?preview=${encodeURIComponent('no such file.png')}`);
    await waitFolder('Mixed');
    await waitFor(async () => hash() === '#/Mixed', { message: 'a preview of a missing file is dropped from the address' });
    assert.equal(await dialog().count(), 0);
  });

  it('shows text from its first mebibyte, says where it was cut, and shows HTML and SVG as text', async () => {
    await page.goto(`${server.url}#/Mixed?preview=${encodeURIComponent('g long.log')}`);
    await dialog().waitFor();
    await page.getByText('Only the first 1.0 MB of 1.5 MB is shown. Download the file to see all of it.').waitFor();
    const text = await page.locator('.preview-text').textContent();
    assert.equal(text.length, MEBIBYTE);
    assert.ok(text.startsWith('line 0000000 of the long log\n'));
    const logReads = fileRequests.filter((request) => request.path === 'Mixed/g long.log');
    assert.deepEqual(logReads.map((request) => request.range), [`bytes=0-${MEBIBYTE - 1}`]);
    await screenshot(page, 'web-preview-text.png');

    await page.goto(`${server.url}#/Mixed?preview=${encodeURIComponent('e page.html')}`);
    await dialog().waitFor();
    await waitFor(async () => (await page.locator('.preview-text').textContent()).includes('<h1 id="rendered">'), { message: 'the HTML as text' });
    assert.equal(await page.getByText('Only the first').count(), 0);
    await page.keyboard.press('ArrowRight');
    await waitFor(async () => (await page.locator('.preview-text').textContent()).includes('<svg'), { message: 'the SVG as text' });
    assert.equal(await page.locator('#rendered, .preview svg, .preview iframe').count(), 0);
    assert.equal(await page.evaluate(() => window.kelvanePwned), undefined);
  });

  it('shows a PDF in the browser\'s viewer with a link to open it in a tab', async () => {
    await page.goto(`${server.url}#/Mixed?preview=${encodeURIComponent('h paper.pdf')}`);
    await dialog().waitFor();
    const frame = page.locator('iframe.preview-pdf');
    assert.equal(await frame.getAttribute('src'), '/.kelvane/file/Mixed/h%20paper.pdf?inline');
    assert.equal(await frame.getAttribute('title'), 'h paper.pdf');
    await waitFor(() => page.frames().some((child) => child.url().startsWith('chrome-extension://')), { message: 'the PDF viewer in the frame' });
    assert.equal(await page.getByRole('link', { name: 'open it in a new tab' }).getAttribute('href'), '/.kelvane/file/Mixed/h%20paper.pdf?inline');
    // The viewer sizes its page once the document is read.
    await waitFor(async () => {
      for (const child of page.frames()) {
        if (await child.evaluate(() => Boolean(document.querySelector('#sizer')?.style.width)).catch(() => false)) return true;
      }
      return false;
    }, { message: 'the PDF page laid out' });
    await page.waitForTimeout(300);
    await screenshot(page, 'web-preview-pdf.png');
  });

  it('plays audio from the read path and seeks by a ranged read', async () => {
    await page.goto(`${server.url}#/Mixed?preview=${encodeURIComponent('i tone.wav')}`);
    await dialog().waitFor();
    const audio = page.locator('audio.preview-audio');
    await waitFor(() => audio.evaluate((media) => media.readyState >= 1 && Math.round(media.duration)), { message: 'the duration' });
    assert.equal(Math.round(await audio.evaluate((media) => media.duration)), 90);
    await audio.evaluate((media) => { media.currentTime = 80; });
    await waitFor(() => audio.evaluate((media) => !media.seeking && media.readyState >= 2 && media.currentTime >= 80), { message: 'the seek done' });
    const starts = fileRequests.filter((request) => request.path === 'Mixed/i tone.wav')
      .map((request) => /^bytes=(\d+)-/.exec(request.range)?.[1]).filter((start) => start !== undefined).map(Number);
    assert.ok(starts.some((start) => start >= 70 * 44100 * 2), `ranges asked for: ${JSON.stringify(starts)}`);
    await screenshot(page, 'web-preview-audio.png');
    await page.keyboard.press('Escape');
  });

  it('plays video in the page and says so when the browser cannot', async () => {
    await page.goto(`${server.url}#/Media?preview=${encodeURIComponent('a clip.webm')}`);
    await dialog().waitFor();
    const video = page.locator('video.preview-video');
    await waitFor(() => video.evaluate((media) => media.readyState >= 2 && media.videoWidth === 160), { message: 'the first frame of the clip' });
    assert.ok(fileRequests.some((request) => request.path === 'Media/a clip.webm'), 'the video element read the file');
    await page.getByRole('button', { name: 'Next ›' }).click();
    assert.equal(await title().textContent(), 'broken clip.webm');
    await page.getByText('The browser cannot play "broken clip.webm". Download it to play it with another program.').waitFor();
    assert.ok(fileRequests.some((request) => request.path === 'Media/broken clip.webm'), 'the video element read the file');
    await page.keyboard.press('Escape');
  });

  it('shows a name made of markup as text in the preview title', async () => {
    await page.goto(`${server.url}#/Mixed`);
    await waitFolder('Mixed');
    await page.getByRole('button', { name: MARKUP_NAME, exact: true }).click();
    await dialog().waitFor();
    assert.equal(await title().textContent(), MARKUP_NAME);
    assert.equal(await page.locator('.preview-title img').count(), 0);
    await page.locator('.preview-text').getByText('plain text under a name made of markup').waitFor();
    assert.equal(await page.evaluate(() => window.kelvanePwned), undefined);
    await page.keyboard.press('Escape');
  });

  it('opens a preview from a search result, in the file\'s folder', async () => {
    await page.goto(`${server.url}#/`);
    await waitFolder('Top folder');
    await page.getByRole('button', { name: 'Search…' }).click();
    await page.getByLabel('Part of the name to find').fill('notes');
    await page.keyboard.press('Enter');
    await page.getByText(/^1 match in/).waitFor();
    await page.locator('.search-match .entry-name').click();
    await dialog().waitFor();
    assert.equal(await title().textContent(), 'c notes.txt');
    await page.locator('.preview-text').getByText('First line').waitFor();
    assert.equal(hash(), '#/Mixed?preview=c notes.txt');
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
    await waitFolder('Mixed');
    assert.equal(hash(), '#/Mixed');
    assert.equal(await page.evaluate(() => document.activeElement?.closest('tr')?.dataset.name), 'c notes.txt');
  });

  it('shows a folder of pictures as a grid, asking only for the thumbnails in sight', async () => {
    await page.goto(`${server.url}#/Pictures`);
    await waitFolder('Pictures');
    const before = fileRequests.length;
    await page.getByRole('button', { name: 'Grid', exact: true }).click();
    await page.locator('.tile[data-name="photo 000.png"] img').waitFor();
    await waitFor(() => page.locator('.tile img').evaluateAll((images) => images.length > 0 && images.every((image) => image.complete)), { message: 'thumbnails drawn' });
    const asked = () => new Set(fileRequests.slice(before).map((request) => request.path));
    const tiles = await page.locator('.tile').count();
    assert.ok(tiles >= 12 && tiles < 100, `tiles drawn: ${tiles}`);
    assert.ok(asked().size >= 12 && asked().size <= tiles, `thumbnails asked for: ${asked().size} of ${GRID_PICTURES}`);
    assert.ok(!asked().has(`Pictures/photo ${GRID_PICTURES - 1}.png`));
    await screenshot(page, 'web-grid.png');

    await page.locator('.grid-frame').evaluate((frame) => { frame.scrollTop = frame.scrollHeight; });
    const last = `photo ${GRID_PICTURES - 1}.png`;
    await page.locator(`.tile[data-name="${last}"] img`).waitFor();
    await waitFor(() => asked().has(`Pictures/${last}`), { message: 'the last thumbnail asked for after scrolling' });
    assert.ok(asked().size < GRID_PICTURES / 2, `thumbnails asked for: ${asked().size}`);

    const focusedTile = () => page.evaluate(() => document.activeElement?.closest('.tile')?.dataset.name ?? null);
    await page.locator(`.tile[data-name="${last}"] .tile-open`).focus();
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focusedTile(), `photo ${GRID_PICTURES - 2}.png`);
    await page.keyboard.press('Space');
    await page.getByText('1 selected').waitFor();
    assert.equal(await page.getByRole('checkbox', { name: `Select photo ${GRID_PICTURES - 2}.png`, exact: true }).isChecked(), true);
    await page.getByRole('checkbox', { name: `Select ${last}`, exact: true }).check();
    await page.getByText('2 selected').waitFor();
    await page.keyboard.press('Control+a');
    await page.getByText(`${GRID_PICTURES} selected`).waitFor();
    assert.equal(await page.locator('.tile-tick:not(:checked)').count(), 0, 'every tile drawn shows its tick');
    await page.getByRole('button', { name: 'List', exact: true }).click();
    await page.getByRole('checkbox', { name: 'Select all' }).uncheck();
    await page.getByRole('button', { name: 'Grid', exact: true }).click();
    assert.equal(await page.locator('.tile-tick:checked').count(), 0);
    await page.locator(`.tile[data-name="photo ${GRID_PICTURES - 2}.png"] .tile-open`).focus();
    await page.keyboard.press('Enter');
    await dialog().waitFor();
    assert.equal(await title().textContent(), `photo ${GRID_PICTURES - 2}.png`);
    assert.equal(await page.locator('.preview-position').textContent(), `${GRID_PICTURES - 1} of ${GRID_PICTURES}`);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
    assert.equal(await focusedTile(), `photo ${GRID_PICTURES - 1}.png`, 'the focus on the tile shown last');

    await page.reload();
    await page.locator('.tile').first().waitFor();
    assert.equal(await page.getByRole('button', { name: 'Grid', exact: true }).getAttribute('aria-pressed'), 'true', 'the grid is kept');
    await page.getByRole('button', { name: 'List', exact: true }).click();
    await page.locator('tbody tr[data-name="photo 000.png"]').waitFor();
    assert.equal(await page.locator('.grid-frame').isVisible(), false);
  });

  for (const scheme of ['light', 'dark']) {
    it(`fits a phone screen (390x844 and 360x640) and the desktop in the ${scheme} theme`, async () => {
      const other = await browser.newPage();
      await other.emulateMedia({ colorScheme: scheme });
      for (const size of [{ width: 390, height: 844, name: 'phone' }, { width: 360, height: 640, name: 'small-phone' }, { width: 1280, height: 800, name: 'desktop' }]) {
        const phone = size.width <= 640;
        await other.setViewportSize(size);
        await other.goto(`${server.url}#/Mixed?preview=${encodeURIComponent('a red.png')}`);
        await other.getByRole('dialog').waitFor();
        await waitFor(() => other.locator('.preview-picture').evaluate((image) => image.complete && image.naturalWidth > 0), { message: 'picture' });
        const box = await other.getByRole('dialog').boundingBox();
        assert.ok(box.width <= size.width && box.height <= size.height, `the preview fits: ${JSON.stringify(box)}`);
        for (const button of await other.getByRole('dialog').getByRole('button').all()) {
          const place = await button.boundingBox();
          assert.ok(place.x >= 0 && place.x + place.width <= size.width, `${await button.textContent()} is on the screen`);
          if (phone) assert.ok(place.height >= 44, `touch target ${await button.textContent()} is ${place.height} px high`);
        }
        await screenshot(other, `web-preview-${size.name}-${scheme}.png`);
        if (phone) {
          // A finger's swipe to the left and back to the right.
          const swipe = (fromX, toX) => other.locator('.preview-stage').evaluate((stage, [start, end]) => {
            const at = (type, x) => stage.dispatchEvent(new PointerEvent(type, { pointerType: 'touch', pointerId: 7, isPrimary: true, clientX: x, clientY: 400, bubbles: true }));
            at('pointerdown', start);
            at('pointerup', end);
          }, [fromX, toX]);
          await swipe(300, 100);
          assert.equal(await other.locator('.preview-title').textContent(), 'b green.png');
          await swipe(100, 300);
          assert.equal(await other.locator('.preview-title').textContent(), 'a red.png');
        }
        await other.keyboard.press('ArrowRight');
        await other.keyboard.press('ArrowRight');
        await other.locator('.preview-text').getByText('second line').waitFor();
        await screenshot(other, `web-preview-text-${size.name}-${scheme}.png`);
        await other.keyboard.press('Escape');
        await other.getByRole('dialog').waitFor({ state: 'detached' });
        await other.goto(`${server.url}#/Pictures`);
        await other.getByRole('button', { name: 'Grid', exact: true }).click();
        await other.locator('.tile[data-name="photo 000.png"] img').waitFor();
        assert.ok(await other.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');
        const firstRow = await other.locator('.tile').evaluateAll((tiles) => tiles.filter((tile) => tile.getBoundingClientRect().top === tiles[0].getBoundingClientRect().top).length);
        assert.ok(firstRow >= 3, `${firstRow} tiles in a row`);
        await waitFor(() => other.locator('.tile img').evaluateAll((images) => images.every((image) => image.complete)), { message: 'thumbnails drawn' });
        await screenshot(other, `web-grid-${size.name}-${scheme}.png`);
        await other.getByRole('button', { name: 'List', exact: true }).click();
      }
      await other.close();
    });
  }

  it('downloads on click and offers no grid when the server has no read path', async () => {
    const other = await browser.newPage();
    await other.route('**/*', async (route) => {
      const request = route.request();
      if (request.headers()['command-id'] !== '3100') return route.continue();
      const reply = await route.fetch();
      const names = (await reply.text()).split('\n').filter((name) => name && name !== 'file-read');
      return route.fulfill({ response: reply, body: `${names.join('\n')}\n` });
    });
    await other.goto(`${server.url}#/Mixed`);
    await other.locator('tbody tr[data-name="a red.png"]').waitFor();
    assert.equal(await other.getByRole('button', { name: 'Grid', exact: true }).count(), 0);
    const download = other.waitForEvent('download');
    await other.locator('tbody tr[data-name="a red.png"] .entry-name').click();
    assert.equal((await download).suggestedFilename(), 'a red.png');
    assert.equal(await other.getByRole('dialog').count(), 0);
    await other.goto(`${server.url}#/Mixed?preview=${encodeURIComponent('b green.png')}`);
    await other.locator('tbody tr[data-name="b green.png"]').waitFor();
    assert.equal(await other.getByRole('dialog').count(), 0);
    await other.close();
  });

  it('raised no script error and loaded nothing that the page policy refused', () => {
    assert.deepEqual(browser.problems, []);
  });
});
