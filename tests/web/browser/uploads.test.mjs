// Upload batches in the browser against the real server: folders picked and dropped keep their
// tree, names that are taken are asked about once, and every transfer can be cancelled.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, screenshot, sleep, startServer, temporaryFolder, waitFor, writeRegistry } from './harness.mjs';
import { startSlowProxy } from './slowProxy.mjs';

// Every file and folder below `folder`, as "relative/path" → bytes (folders → null), hidden
// upload leftovers included so that a test sees them.
function treeOf(folder) {
  const tree = {};
  const walk = (at, relative) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const name = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        tree[name] = null;
        walk(path.join(at, entry.name), name);
      } else tree[name] = fs.readFileSync(path.join(at, entry.name));
    }
  };
  walk(folder, '');
  return tree;
}

function writeTree(folder, tree) {
  for (const [name, bytes] of Object.entries(tree)) {
    const at = path.join(folder, ...name.split('/'));
    if (bytes === null) fs.mkdirSync(at, { recursive: true });
    else {
      fs.mkdirSync(path.dirname(at), { recursive: true });
      fs.writeFileSync(at, bytes);
    }
  }
}

function assertSameTree(actual, expected, message) {
  assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort(), `${message}: names`);
  for (const [name, bytes] of Object.entries(expected)) {
    if (bytes === null) assert.equal(actual[name], null, `${message}: ${name} is a folder`);
    else assert.ok(Buffer.isBuffer(actual[name]) && actual[name].equals(bytes), `${message}: the bytes of ${name}`);
  }
}

const leftovers = (folder) => Object.keys(treeOf(folder)).filter((name) => /(^|\/)\.kelvane-/.test(name));

describe('upload batches', () => {
  let root; let state; let local; let server; let browser; let page;
  const cleanups = [];

  const listedNames = () => page.$$eval('tbody tr[data-name]', (rows) => rows.map((row) => row.dataset.name));
  const batch = () => page.locator('.upload-batch').first();
  const waitBatchFinished = () => waitFor(async () => (await batch().getAttribute('class'))?.includes('finished'), { timeout: 20000, message: 'the batch to finish' });
  const openTop = async () => {
    // A tab that another test opened may be in front; a file chooser opens only in the front tab.
    await page.bringToFront();
    await page.goto(`${server.url}#/`);
    await page.locator('.table-frame').waitFor();
    const clear = page.getByRole('button', { name: 'Clear finished' });
    if (await clear.isVisible()) await clear.click();
  };
  const pickFolder = async (folder, target = page) => {
    const [chooser] = await Promise.all([target.waitForEvent('filechooser'), target.getByRole('button', { name: 'Upload folder…' }).click()]);
    await chooser.setFiles(folder, { timeout: 60000 });
  };
  // Chromium's own drag and drop of a folder of this machine, as a person dragging it would do.
  const dropPaths = async (paths, target = page) => {
    const box = await target.locator('.table-frame').boundingBox();
    const session = await browser.context.newCDPSession(target);
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', { type, x: box.x + 40, y: box.y + 60, data: { items: [], files: paths, dragOperationsMask: 1 } });
    }
    await session.detach();
  };

  before(async () => {
    root = temporaryFolder('root');
    state = temporaryFolder('state');
    local = temporaryFolder('local');
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 0 });
    server = await startServer({ root, registry });
    browser = await launchBrowser();
    page = browser.page;
  });

  after(async () => {
    for (const cleanup of cleanups.reverse()) await cleanup();
    await browser?.close();
    await server?.stop();
    for (const folder of [root, state, local]) if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('uploads a picked folder with its whole tree, one progress for the batch', async () => {
    const album = {
      'Album/cover.txt': Buffer.from('the cover\n'),
      'Album/Disc 1/01 intro.bin': crypto.randomBytes(300 * 1024),
      'Album/Disc 1/Notes/ünïcödé 名前.txt': Buffer.from('accents and CJK'),
      'Album/Disc 2/empty file.txt': Buffer.alloc(0),
    };
    writeTree(local, album);
    await openTop();
    await pickFolder(path.join(local, 'Album'));
    await waitBatchFinished();
    assertSameTree(treeOf(path.join(root, 'Album')), Object.fromEntries([
      ['Disc 1', null], ['Disc 1/Notes', null], ['Disc 2', null],
      ...Object.entries(album).map(([name, bytes]) => [name.slice('Album/'.length), bytes])]), 'the picked folder');
    assert.equal(await batch().locator('.transfer-name').first().textContent(), 'Upload folder Album (4 files)');
    assert.match(await batch().locator('.batch-status').textContent(), /^4 of 4 files · 300 KB of 300 KB$/);
    assert.equal(await batch().locator('.batch-files .transfer.done').count(), 4);
    assert.deepEqual(await batch().locator('.batch-files .transfer').evaluateAll((rows) => rows.map((row) => row.dataset.path)),
      ['Album/cover.txt', 'Album/Disc 1/01 intro.bin', 'Album/Disc 1/Notes/ünïcödé 名前.txt', 'Album/Disc 2/empty file.txt']);
    await waitFor(async () => (await listedNames()).includes('Album'), { message: 'the new folder in the list' });
    assert.equal(await page.locator('input[type=file]').count(), 1, 'the folder picker leaves no input behind');
  });

  it('sends small files several to a request and large ones alone, every file whole', async () => {
    const small = {};
    for (let index = 0; index < 150; index++) small[`Small/note ${index}.txt`] = crypto.randomBytes(1000 + index);
    small['Small/large.bin'] = crypto.randomBytes(400 * 1024);
    writeTree(local, small);
    const commands = [];
    const listen = (request) => { if (request.method() === 'POST') commands.push(request.headers()['command-id']); };
    page.on('request', listen);
    try {
      await openTop();
      await pickFolder(path.join(local, 'Small'));
      await waitBatchFinished();
    } finally {
      page.off('request', listen);
    }
    assertSameTree(treeOf(path.join(root, 'Small')), Object.fromEntries(Object.entries(small).map(([name, bytes]) => [name.slice('Small/'.length), bytes])), 'the small files');
    assert.match(await batch().locator('.batch-status').textContent(), /^151 of 151 files · /);
    const groups = commands.filter((id) => id === '3106').length;
    const singles = commands.filter((id) => id === '3006').length;
    assert.ok(groups >= 2 && groups <= 20, `the small files go in a few requests (${groups})`);
    assert.ok(singles >= 1 && singles <= 10, `the large file, and at most a few small ones, go alone (${singles})`);
    assert.deepEqual(leftovers(root), []);
  });

  it('uploads a dropped folder with its empty folders, and dropped files beside it', async () => {
    const dropped = {
      'Dropped/a.txt': Buffer.from('a'),
      'Dropped/deep/er/b.bin': crypto.randomBytes(5000),
      'Dropped/empty': null,
      'Dropped/deep/also empty': null,
      'single.txt': Buffer.from('dropped alone'),
    };
    writeTree(local, dropped);
    await openTop();
    await dropPaths([path.join(local, 'Dropped'), path.join(local, 'single.txt')]);
    await waitBatchFinished();
    assertSameTree(treeOf(path.join(root, 'Dropped')), {
      'a.txt': dropped['Dropped/a.txt'], deep: null, 'deep/er': null, 'deep/er/b.bin': dropped['Dropped/deep/er/b.bin'],
      empty: null, 'deep/also empty': null,
    }, 'the dropped folder');
    assert.ok(fs.readFileSync(path.join(root, 'single.txt')).equals(dropped['single.txt']));
    assert.match(await batch().locator('.batch-status').textContent(), /^3 of 3 files/);
  });

  // The folder "Clash" exists with two of the three names the upload brings.
  const clashLocal = { 'Clash/one.txt': Buffer.from('new one'), 'Clash/two.txt': Buffer.from('new two'), 'Clash/three.txt': Buffer.from('new three') };
  const resetClash = () => {
    fs.rmSync(path.join(root, 'Clash'), { recursive: true, force: true });
    writeTree(root, { 'Clash/one.txt': Buffer.from('old one'), 'Clash/two.txt': Buffer.from('old two'), 'Clash/two (2).txt': Buffer.from('older two') });
  };
  const choices = [
    { button: 'Skip these', expected: { 'one.txt': 'old one', 'two.txt': 'old two', 'two (2).txt': 'older two', 'three.txt': 'new three' }, summary: /^1 of 3 files · .* · 2 skipped$/ },
    { button: 'Keep both', expected: { 'one.txt': 'old one', 'one (2).txt': 'new one', 'two.txt': 'old two', 'two (2).txt': 'older two', 'two (3).txt': 'new two', 'three.txt': 'new three' }, summary: /^3 of 3 files/ },
    { button: 'Replace', expected: { 'one.txt': 'new one', 'two.txt': 'new two', 'two (2).txt': 'older two', 'three.txt': 'new three' }, summary: /^3 of 3 files/ },
  ];
  for (const { button, expected, summary } of choices) {
    it(`asks once about the names taken, and "${button}" does what it says`, async () => {
      writeTree(local, clashLocal);
      resetClash();
      await openTop();
      let dialogs = 0;
      await page.exposeFunction(`countDialog${button.replace(/\W/g, '')}`, () => { dialogs += 1; });
      await page.evaluate((name) => {
        new MutationObserver((records) => {
          for (const record of records) for (const node of record.addedNodes) if (node.tagName === 'DIALOG') window[name]();
        }).observe(document.body, { childList: true });
      }, `countDialog${button.replace(/\W/g, '')}`);
      await pickFolder(path.join(local, 'Clash'));
      const dialog = page.locator('dialog.conflict-dialog');
      await dialog.waitFor();
      assert.equal(await dialog.locator('h2').textContent(), '2 names exist already');
      assert.equal(await dialog.locator('p').textContent(), '2 of the 3 files being uploaded have names that are taken. One choice applies to all of them.');
      assert.deepEqual(await dialog.locator('.dialog-items li').allTextContents(), ['Clash/one.txt', 'Clash/two.txt']);
      if (button === 'Keep both') await screenshot(page, 'web-upload-conflict.png');
      await dialog.getByRole('button', { name: button, exact: true }).click();
      await waitBatchFinished();
      assert.match(await batch().locator('.batch-status').textContent(), summary);
      const onDisk = Object.fromEntries(Object.entries(treeOf(path.join(root, 'Clash'))).map(([name, bytes]) => [name, bytes.toString()]));
      assert.deepEqual(onDisk, expected);
      assert.equal(dialogs, 1, 'one question for the whole batch');
    });
  }

  it('asks before a single file replaces one of the same name, and calling it off sends nothing', async () => {
    resetClash();
    await page.goto(`${server.url}#/Clash`);
    await page.locator('tbody tr[data-name="one.txt"]').waitFor();
    const upload = () => page.locator('input[type=file]').setInputFiles([{ name: 'one.txt', mimeType: 'text/plain', buffer: Buffer.from('single new one') }]);
    const dialog = page.locator('dialog.conflict-dialog');
    await upload();
    await dialog.waitFor();
    assert.equal(await dialog.locator('h2').textContent(), '"one.txt" exists already');
    await dialog.getByRole('button', { name: 'Cancel upload' }).click();
    await page.locator('.notice').filter({ hasText: 'The upload was called off; nothing was sent.' }).waitFor();
    assert.equal(fs.readFileSync(path.join(root, 'Clash', 'one.txt'), 'utf8'), 'old one');
    await upload();
    await dialog.getByRole('button', { name: 'Replace', exact: true }).click();
    await waitFor(() => fs.readFileSync(path.join(root, 'Clash', 'one.txt'), 'utf8') === 'single new one', { message: 'the replaced file' });
  });

  it('cancels one file of a batch and then the whole batch; the old file stays, nothing partial is listed, and the same file sent again goes on from what arrived', async () => {
    const proxy = await startSlowProxy({ target: server.port, bytesPerSecond: 0 });
    cleanups.push(() => proxy.stop());
    const slow = await browser.newPage();
    cleanups.push(() => slow.close());
    writeTree(root, { 'Keep/big.bin': Buffer.from('the old big file') });
    const big = crypto.randomBytes(24 * 1024 * 1024);
    writeTree(local, { 'Keep/big.bin': big, 'Keep/small.txt': Buffer.from('small') });
    await slow.goto(`${proxy.url}#/`);
    await slow.locator('tbody tr[data-name="Keep"]').waitFor();
    proxy.state.bytesPerSecond = 2 * 1024 * 1024;

    // One line's cancel: the big file stops, the small one arrives.
    await pickFolder(path.join(local, 'Keep'), slow);
    await slow.locator('dialog.conflict-dialog').getByRole('button', { name: 'Replace', exact: true }).click();
    const bigLine = slow.locator('.batch-files .transfer[data-path="Keep/big.bin"]');
    await waitFor(async () => /^Sending [1-9]/.test(await bigLine.locator('.transfer-status').textContent()), { timeout: 20000, message: 'the big file on its way' });
    await slow.locator('.upload-batch').first().scrollIntoViewIfNeeded();
    await screenshot(slow, 'web-upload-batch.png');
    await bigLine.getByRole('button', { name: 'Cancel Keep/big.bin' }).click();
    const slowBatch = slow.locator('.upload-batch').first();
    await waitFor(async () => (await slowBatch.getAttribute('class')).includes('finished'), { timeout: 20000, message: 'the batch to end' });
    assert.equal(await bigLine.locator('.transfer-status').textContent(), 'Cancelled');
    assert.match(await slowBatch.locator('.batch-status').textContent(), /^1 of 2 files · .* · 1 cancelled$/);
    assert.equal(fs.readFileSync(path.join(root, 'Keep', 'small.txt'), 'utf8'), 'small');

    // The batch's cancel.
    await pickFolder(path.join(local, 'Keep'), slow);
    await slow.locator('dialog.conflict-dialog').getByRole('button', { name: 'Replace', exact: true }).click();
    const second = slow.locator('.upload-batch').first();
    await waitFor(async () => /^Sending [1-9]/.test(await second.locator('.transfer[data-path="Keep/big.bin"] .transfer-status').textContent()), { timeout: 20000, message: 'the big file on its way again' });
    await second.getByRole('button', { name: 'Cancel', exact: true }).click();
    await waitFor(async () => (await second.getAttribute('class')).includes('finished'), { timeout: 20000, message: 'the cancelled batch to end' });
    assert.match(await second.locator('.batch-status').textContent(), /cancelled$/);
    assert.equal(fs.readFileSync(path.join(root, 'Keep', 'big.bin'), 'utf8'), 'the old big file');
    // A whole-file upload leaves nothing behind; a resumable one keeps what arrived, hidden, for
    // the next upload of the same file.
    await waitFor(() => leftovers(root).every((name) => /^Keep\/\.kelvane-partial-[0-9a-f]{32}$/.test(name)) && leftovers(root).length <= 1,
      { timeout: 15000, message: 'no upload file left on disk but the one partial file' });
    await slow.goto(`${proxy.url}#/Keep`);
    await slow.locator('tbody tr[data-name="big.bin"]').waitFor();
    assert.deepEqual(await slow.$$eval('tbody tr[data-name]', (rows) => rows.map((row) => row.dataset.name)).then((names) => names.sort()), ['big.bin', 'small.txt']);

    const kept = leftovers(root).length;
    proxy.state.bytesPerSecond = 0;
    proxy.state.forwarded = 0;
    await slow.locator('input[type=file]').setInputFiles(path.join(local, 'Keep', 'big.bin'));
    await slow.locator('dialog.conflict-dialog').getByRole('button', { name: 'Replace', exact: true }).click();
    await waitFor(() => fs.readFileSync(path.join(root, 'Keep', 'big.bin')).equals(big), { timeout: 20000, message: 'the big file in place' });
    if (kept === 1) assert.ok(proxy.state.forwarded < big.length, `sent ${proxy.state.forwarded} bytes: the file went again from its start`);
    await waitFor(() => leftovers(root).length === 0, { timeout: 15000, message: 'nothing left over once the file is whole' });
  });

  it('keeps a line for each file of a large batch but draws only those in sight', async () => {
    const many = {};
    for (let index = 0; index < 250; index++) many[`Many/file ${index}.txt`] = Buffer.from(`file ${index}`);
    writeTree(local, many);
    await openTop();
    await pickFolder(path.join(local, 'Many'));
    await waitBatchFinished();
    assert.equal(Object.keys(treeOf(path.join(root, 'Many'))).length, 250);
    assert.match(await batch().locator('.batch-status').textContent(), /^250 of 250 files/);
    const drawn = () => batch().locator('.batch-files .transfer').evaluateAll((rows) => rows.map((row) => row.dataset.path));
    const first = await drawn();
    assert.ok(first.length > 5 && first.length < 40, `${first.length} lines drawn`);
    assert.equal(first[0], 'Many/file 0.txt', 'lines in path order, numbers by value');
    await batch().locator('.batch-files').evaluate((list) => { list.scrollTop = list.scrollHeight; });
    await waitFor(async () => (await drawn()).includes('Many/file 249.txt'), { message: 'the last line after scrolling' });
    const last = batch().locator('.batch-files .transfer[data-path="Many/file 249.txt"]');
    assert.equal(await last.locator('.transfer-status').textContent(), 'Done, 8 bytes');
    assert.ok((await drawn()).length < 40);
  });

  it('fits the batch and the question on a phone screen', async () => {
    const phone = await browser.newPage();
    cleanups.push(() => phone.close());
    await phone.setViewportSize({ width: 390, height: 844 });
    writeTree(local, clashLocal);
    resetClash();
    await phone.goto(`${server.url}#/`);
    await phone.locator('tbody tr[data-name="Clash"]').waitFor();
    await phone.getByRole('button', { name: 'Actions' }).click();
    await pickFolder(path.join(local, 'Clash'), phone);
    const dialog = phone.locator('dialog.conflict-dialog');
    await dialog.waitFor();
    assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');
    await screenshot(phone, 'web-upload-conflict-phone.png');
    await dialog.getByRole('button', { name: 'Keep both', exact: true }).click();
    const phoneBatch = phone.locator('.upload-batch').first();
    await waitFor(async () => (await phoneBatch.getAttribute('class')).includes('finished'), { message: 'the phone batch' });
    await phoneBatch.scrollIntoViewIfNeeded();
    assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling with the batch');
    await screenshot(phone, 'web-upload-batch-phone.png');
  });

  it('loaded nothing that the page policy refused and raised no script error', () => {
    assert.deepEqual(browser.problems, []);
  });
});
