// Downloads through the read path in Chromium: a large file goes to the browser's own download
// manager, arrives whole, and the page's memory stays flat while it streams.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, screenshot, startServer, temporaryFolder, waitFor, writeRegistry } from '../browser/harness.mjs';

const GIB = 1024 * 1024 * 1024;
const HUGE_SIZE = 2 * GIB;
// The page may grow a little for its own rows and notices, never by the file's bytes.
const HEAP_GROWTH_LIMIT = 16 * 1024 * 1024;

describe('downloads through the read path', () => {
  let root; let state; let server; let browser; let page; let cdp;
  const medium = crypto.randomBytes(20 * 1024 * 1024);

  const heapUsed = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };

  before(async () => {
    root = temporaryFolder('root');
    state = temporaryFolder('state');
    fs.writeFileSync(path.join(root, 'medium café.bin'), medium);
    // A sparse file: it takes no disk space on the server's side.
    const huge = fs.openSync(path.join(root, 'huge.bin'), 'w');
    fs.ftruncateSync(huge, HUGE_SIZE);
    fs.writeSync(huge, Buffer.from('the end'), 0, 7, HUGE_SIZE - 7);
    fs.closeSync(huge);
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 0 });
    server = await startServer({ root, registry });
    browser = await launchBrowser();
    page = browser.page;
    cdp = await browser.context.newCDPSession(page);
    await page.goto(server.url);
    await page.locator('tbody tr[data-name="huge.bin"]').waitFor();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    for (const folder of [root, state]) if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('hands a large file to the browser, which saves every byte', async () => {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'medium café.bin', exact: true }).click(),
    ]);
    assert.equal(download.suggestedFilename(), 'medium café.bin');
    assert.equal(new URL(download.url()).pathname, '/.kelvane/file/medium%20caf%C3%A9.bin');
    const saved = await download.path();
    assert.ok(fs.readFileSync(saved).equals(medium));
    await download.delete();
    await page.locator('.transfer.done').filter({ hasText: 'medium café.bin' }).waitFor();
    assert.match(server.log(), / web "\/\.kelvane\/file\/medium%20caf%C3%A9\.bin" "medium café\.bin" - \d+ \d+ 200 /);
  });

  it('streams a 2 GiB file to disk with the page memory flat', async () => {
    const before = await heapUsed();
    let largest = before;
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'huge.bin', exact: true }).click(),
    ]);
    let finished = false;
    const saving = download.path().finally(() => { finished = true; });
    while (!finished) {
      largest = Math.max(largest, await heapUsed());
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    const saved = await saving;
    const afterwards = await heapUsed();
    assert.equal(fs.statSync(saved).size, HUGE_SIZE);
    const tail = Buffer.alloc(7);
    const file = fs.openSync(saved, 'r');
    fs.readSync(file, tail, 0, 7, HUGE_SIZE - 7);
    fs.closeSync(file);
    assert.equal(tail.toString(), 'the end');
    await download.delete();
    console.log(`page heap: ${before} bytes before, at most ${largest} during, ${afterwards} after a 2 GiB download`);
    assert.ok(largest - before < HEAP_GROWTH_LIMIT, `the page heap grew by ${largest - before} bytes`);
    await screenshot(page, 'web-large-download.png');
  });

  it('tells in the page when the file is gone before the browser is sent to it', async () => {
    fs.rmSync(path.join(root, 'medium café.bin'));
    let downloads = 0;
    page.on('download', () => { downloads += 1; });
    await page.getByRole('button', { name: 'medium café.bin', exact: true }).click();
    await page.locator('.notice').filter({ hasText: '"medium café.bin" is no longer on the device' }).waitFor();
    await waitFor(async () => true);
    assert.equal(downloads, 0);
  });
});
