// Uploads that go on after the connection is cut: by themselves after a short wait, and by the
// Resume button once the waits are used up; the file arrives byte for byte and nothing is left over.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, screenshot, startServer, temporaryFolder, waitFor, writeRegistry } from './harness.mjs';
import { startSlowProxy } from './slowProxy.mjs';

const MiB = 1024 * 1024;

describe('resumable uploads', () => {
  let root; let state; let server; let proxy; let browser;

  before(async () => {
    root = temporaryFolder('root');
    state = temporaryFolder('state');
    fs.mkdirSync(path.join(root, 'In'));
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 0 });
    server = await startServer({ root, registry });
    proxy = await startSlowProxy({ target: server.port });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await proxy?.stop();
    await server?.stop();
    for (const folder of [root, state]) if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  const hidden = () => fs.readdirSync(path.join(root, 'In')).filter((name) => name.startsWith('.'));
  const openIn = async (page) => {
    await page.goto(`${proxy.url}#/In`);
    await page.locator('.table-frame').waitFor();
    await page.locator('.caption, caption').first().waitFor({ state: 'attached' });
  };
  const line = (page, name) => page.locator(`.batch-files .transfer[data-path="${name}"]`);

  it('goes on by itself from the bytes the server holds after the connection is cut', async (t) => {
    const page = await browser.newPage();
    await openIn(page);
    const bytes = crypto.randomBytes(12 * MiB);
    proxy.state.bytesPerSecond = 4 * MiB;
    proxy.state.forwarded = 0;
    await page.locator('input[type=file]').setInputFiles([{ name: 'large.bin', mimeType: 'application/octet-stream', buffer: bytes }]);
    // The browser's progress runs ahead of the server by what the sockets buffer; the proxy's count
    // is what has reached the server.
    await waitFor(() => proxy.state.forwarded >= 5 * MiB, { timeout: 20000, interval: 20, message: 'the upload under way' });
    const heldAtCut = proxy.state.forwarded;
    proxy.cutAll();
    await waitFor(async () => /^Connection lost; trying again in 1 s/.test(await line(page, 'large.bin').locator('.transfer-status').textContent()),
      { timeout: 10000, interval: 20, message: 'the wait before the next try' });
    await waitFor(async () => (await line(page, 'large.bin').getAttribute('class')).includes('done'), { timeout: 30000, message: 'the upload to end' });
    assert.ok(fs.readFileSync(path.join(root, 'In', 'large.bin')).equals(bytes), 'the file arrived byte for byte');
    // What had reached the server before the cut is not sent again (a little of it may still have
    // been in flight; the lines and headers are small).
    const resent = proxy.state.forwarded - bytes.length;
    assert.ok(heldAtCut > 4 * MiB, `the cut came after ${heldAtCut} bytes`);
    t.diagnostic(`cut after ${heldAtCut} bytes had reached the server; ${Math.max(0, resent)} bytes sent again`);
    assert.ok(resent < 1 * MiB, `sent again: ${resent} bytes`);
    await waitFor(() => hidden().length === 0, { message: 'no partial file left' });
    await page.close();
  });

  it('waits for Resume once its tries are used up, and then finishes the file', async () => {
    const page = await browser.newPage();
    // The page's clock is moved on by the test, so the waits of 1 to 16 seconds pass at once.
    await page.clock.install();
    await openIn(page);
    const bytes = crypto.randomBytes(8 * MiB);
    proxy.state.bytesPerSecond = 4 * MiB;
    await page.locator('input[type=file]').setInputFiles([{ name: 'paused.bin', mimeType: 'application/octet-stream', buffer: bytes }]);
    proxy.state.forwarded = 0;
    await waitFor(() => proxy.state.forwarded >= 2 * MiB, { timeout: 20000, interval: 20, message: 'the upload under way' });
    proxy.state.refuse = true;
    proxy.cutAll();
    const resume = page.getByRole('button', { name: 'Resume paused.bin' });
    await waitFor(async () => {
      if (await resume.isVisible()) return true;
      await page.clock.fastForward(20000);
      return false;
    }, { timeout: 20000, interval: 200, message: 'the Resume button' });
    assert.equal(await line(page, 'paused.bin').locator('.transfer-status').textContent(), 'Stopped: the connection was lost. Press Resume to go on.');
    assert.ok(await page.getByRole('button', { name: 'Resume all' }).isVisible());
    await line(page, 'paused.bin').scrollIntoViewIfNeeded();
    await screenshot(page, 'web-upload-resume.png');
    proxy.state.refuse = false;
    await resume.click();
    await waitFor(async () => (await line(page, 'paused.bin').getAttribute('class')).includes('done'), { timeout: 30000, message: 'the resumed upload to end' });
    assert.ok(fs.readFileSync(path.join(root, 'In', 'paused.bin')).equals(bytes), 'the file arrived byte for byte');
    await waitFor(() => hidden().length === 0, { message: 'no partial file left' });
    await page.close();
  });

  it('raised no script error and loaded nothing that the page policy refused', () => {
    // The cuts themselves show as failed loads; nothing else may appear.
    assert.deepEqual(browser.problems.filter((problem) => !/^console: Failed to load resource: net::ERR_(CONNECTION_RESET|SOCKET_NOT_CONNECTED|CONNECTION_REFUSED|CONNECTION_CLOSED|EMPTY_RESPONSE)$/.test(problem)), []);
  });
});
