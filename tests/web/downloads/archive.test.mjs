// "Download as ZIP" in Chromium: the whole folder or a selection arrives as one archive that
// Python's zipfile reads back entry by entry.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, screenshot, startServer, temporaryFolder, writeRegistry } from '../browser/harness.mjs';

// Every entry of the archive: name -> content (folders as "<folder>").
function archiveEntries(file) {
  const script = 'import sys, json, zipfile\n'
    + 'z = zipfile.ZipFile(sys.argv[1])\n'
    + 'print(json.dumps({i.filename: ("<folder>" if i.is_dir() else z.read(i).decode()) for i in z.infolist()}))\n';
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file]).toString());
}

describe('folders as ZIP archives', () => {
  let root; let state; let server; let browser; let page;

  before(async () => {
    root = temporaryFolder('root');
    state = temporaryFolder('state');
    fs.mkdirSync(path.join(root, 'Photos', 'empty'), { recursive: true });
    fs.writeFileSync(path.join(root, 'Photos', 'a.txt'), 'first');
    fs.writeFileSync(path.join(root, 'Photos', 'ünï 文件.txt'), 'second');
    fs.writeFileSync(path.join(root, 'Photos', '.kelvane-upload-0123456789abcdef'), 'never');
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 0 });
    server = await startServer({ root, registry });
    browser = await launchBrowser();
    page = browser.page;
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Photos', exact: true }).click();
    await page.locator('tbody tr[data-name="a.txt"]').waitFor();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    for (const folder of [root, state]) if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('downloads the open folder as one archive', async () => {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Download as ZIP', exact: true }).click(),
    ]);
    assert.equal(download.suggestedFilename(), 'Photos.zip');
    assert.deepEqual(archiveEntries(await download.path()), { 'a.txt': 'first', 'ünï 文件.txt': 'second', 'empty/': '<folder>' });
    await page.locator('.notice').filter({ hasText: 'The folder "Photos" is being sent as one ZIP archive' }).waitFor();
    await screenshot(page, 'web-zip-folder.png');
  });

  it('downloads the selection as one archive', async () => {
    await page.getByRole('checkbox', { name: 'Select ünï 文件.txt', exact: true }).check();
    await page.getByRole('checkbox', { name: 'Select empty', exact: true }).check();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Download as ZIP', exact: true }).click(),
    ]);
    assert.deepEqual(archiveEntries(await download.path()), { 'ünï 文件.txt': 'second', 'empty/': '<folder>' });
    assert.deepEqual(browser.problems, []);
  });
});
