// The file view as people use it: lasting links, large folders, filter, keyboard, messages, moving
// by picker and by dragging, search, the phone layout and the dark theme.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, screenshot, sleep, startServer, temporaryFolder, waitFor, writeRegistry } from './harness.mjs';

const MARKUP_NAME = '<b onmouseover="window.kelvanePwned=1">bold<b>.txt';
const LARGE_FOLDER_SIZE = 3000;

describe('file view for people', () => {
  let root; let state; let server; let browser; let page;

  const listedNames = () => page.$$eval('tbody tr[data-name]', (rows) => rows.map((row) => row.dataset.name));
  const waitFolder = (crumb) => waitFor(async () => (await page.locator('.crumb[aria-current]').textContent()) === crumb
    && (await page.locator('.file-view').getAttribute('aria-busy')) === null, { message: `folder ${crumb}` });
  const notice = (pattern) => page.locator('.notice').filter({ hasText: pattern });
  const focusedRowName = () => page.evaluate(() => document.activeElement?.closest('tr')?.dataset.name ?? null);

  before(async () => {
    root = temporaryFolder('root');
    state = temporaryFolder('state');
    fs.mkdirSync(path.join(root, 'Docs', 'Reports', '2024'), { recursive: true });
    fs.mkdirSync(path.join(root, 'Music'));
    fs.mkdirSync(path.join(root, 'Large'));
    fs.writeFileSync(path.join(root, 'Docs', 'Reports', '2024', 'summary report.pdf'), 'pdf');
    fs.writeFileSync(path.join(root, 'Docs', 'notes.txt'), 'notes');
    fs.writeFileSync(path.join(root, 'alpha.txt'), 'a');
    fs.writeFileSync(path.join(root, 'beta.txt'), 'bb');
    fs.writeFileSync(path.join(root, 'gamma.txt'), 'ccc');
    fs.writeFileSync(path.join(root, MARKUP_NAME), 'x');
    for (let index = 0; index < LARGE_FOLDER_SIZE; index++) fs.writeFileSync(path.join(root, 'Large', `item ${index}.dat`), '');
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 0 });
    server = await startServer({ root, registry });
    browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
    page = browser.page;
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    for (const folder of [root, state]) if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('keeps the folder in the address: Back, Forward and reload land there', async () => {
    await page.goto(server.url);
    await waitFolder('Top folder');
    assert.equal(new URL(page.url()).hash, '#/');
    await page.getByRole('button', { name: 'Docs', exact: true }).click();
    await waitFolder('Docs');
    await page.getByRole('button', { name: 'Reports', exact: true }).click();
    await waitFolder('Reports');
    assert.equal(new URL(page.url()).hash, '#/Docs/Reports');
    await page.reload();
    await waitFolder('Reports');
    assert.deepEqual(await listedNames(), ['2024']);
    await page.goBack();
    await waitFolder('Docs');
    await page.goBack();
    await waitFolder('Top folder');
    await page.goForward();
    await waitFolder('Docs');
    await page.goto(`${server.url}#/Docs/Reports/2024`);
    await waitFolder('2024');
    assert.deepEqual(await listedNames(), ['summary report.pdf']);
  });

  it('shows a name made of markup as text and runs none of it', async () => {
    await page.goto(`${server.url}#/`);
    await waitFolder('Top folder');
    const label = page.locator('tbody tr').filter({ has: page.getByRole('button', { name: MARKUP_NAME, exact: true }) });
    assert.equal(await label.count(), 1);
    assert.equal(await page.locator('tbody b').count(), 0);
    await label.hover();
    assert.equal(await page.evaluate(() => window.kelvanePwned), undefined);
  });

  it('narrows the folder with the filter box', async () => {
    await page.getByLabel('Filter this folder').fill('ta');
    await waitFor(async () => JSON.stringify(await listedNames()) === '["beta.txt"]', { message: 'filtered list' });
    await page.getByLabel('Filter this folder').fill('zzz');
    await page.getByText('No name in this folder contains "zzz".').waitFor();
    await page.getByLabel('Filter this folder').fill('');
    await waitFor(async () => (await listedNames()).length === 7, { message: 'whole list again' });
  });

  it('draws only the rows in sight of a large folder, sorts it and selects it all', async () => {
    await page.goto(`${server.url}#/Large`);
    await waitFolder('Large');
    const drawn = (await listedNames()).length;
    assert.ok(drawn > 10 && drawn < 100, `rows drawn: ${drawn}`);
    assert.equal((await listedNames())[0], 'item 0.dat');
    assert.equal((await listedNames())[2], 'item 2.dat', 'numbers in names sort by value');
    await page.getByRole('button', { name: 'Name', exact: true }).click();
    await waitFor(async () => (await listedNames())[0] === `item ${LARGE_FOLDER_SIZE - 1}.dat`, { message: 'descending' });
    await page.locator('.table-frame').evaluate((frame) => { frame.scrollTop = frame.scrollHeight; });
    await waitFor(async () => (await listedNames()).includes('item 0.dat'), { message: 'the last rows after scrolling' });
    await page.getByRole('checkbox', { name: 'Select all' }).check();
    await page.getByText(`${LARGE_FOLDER_SIZE.toLocaleString('en-US')} selected`).waitFor();
    await page.getByRole('checkbox', { name: 'Select all' }).uncheck();
    await page.getByRole('button', { name: 'Name', exact: true }).click();
  });

  it('works by keyboard: arrows, Enter, Space, type-to-find, Ctrl+A and going up', async () => {
    await page.goto(`${server.url}#/`);
    await waitFolder('Top folder');
    await page.locator('tbody .entry-name').first().focus();
    assert.equal(await focusedRowName(), 'Docs');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedRowName(), 'Large');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await waitFolder('Docs');
    await waitFor(async () => (await focusedRowName()) === 'Reports', { message: 'focus on the first row of Docs' });
    await page.keyboard.press('Backspace');
    await waitFolder('Top folder');
    await waitFor(async () => (await focusedRowName()) === 'Docs', { message: 'focus on the folder we came from' });
    await page.keyboard.type('ga');
    assert.equal(await focusedRowName(), 'gamma.txt');
    await page.keyboard.press('Space');
    assert.equal(await page.getByRole('checkbox', { name: 'Select gamma.txt', exact: true }).isChecked(), true);
    await page.getByText('1 selected').waitFor();
    await page.keyboard.press('Control+a');
    await page.getByText('7 selected').waitFor();
    await page.getByRole('checkbox', { name: 'Select all' }).uncheck();
  });

  it('moves by the folder picker and by dragging onto a folder or a breadcrumb', async () => {
    await page.getByRole('checkbox', { name: 'Select alpha.txt', exact: true }).check();
    await page.getByRole('button', { name: 'Move to…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'Music', exact: true }).click();
    await dialog.getByText('In Music').waitFor();
    await screenshot(page, 'web-move-picker.png');
    await dialog.getByRole('button', { name: 'Move here' }).click();
    await notice('"alpha.txt" is now "Music\\alpha.txt".').waitFor();
    assert.ok(fs.existsSync(path.join(root, 'Music', 'alpha.txt')));

    const dataTransfer = await page.evaluateHandle(() => new DataTransfer());
    const dragged = page.locator('tbody tr[data-name="beta.txt"]');
    await dragged.dispatchEvent('dragstart', { dataTransfer });
    await page.locator('tbody tr[data-name="Docs"]').dispatchEvent('dragover', { dataTransfer });
    await page.locator('tbody tr[data-name="Docs"]').dispatchEvent('drop', { dataTransfer });
    await notice('"beta.txt" is now "Docs\\beta.txt".').waitFor();
    assert.ok(fs.existsSync(path.join(root, 'Docs', 'beta.txt')));

    await page.getByRole('button', { name: 'Docs', exact: true }).click();
    await waitFolder('Docs');
    const back = await page.evaluateHandle(() => new DataTransfer());
    await page.locator('tbody tr[data-name="beta.txt"]').dispatchEvent('dragstart', { dataTransfer: back });
    await page.getByRole('button', { name: 'Top folder' }).dispatchEvent('drop', { dataTransfer: back });
    await notice('"beta.txt" is now "beta.txt".').waitFor();
    assert.ok(fs.existsSync(path.join(root, 'beta.txt')));
  });

  it('copies by the folder picker, a folder with everything in it, and beside itself under a free name', async () => {
    await page.goto(`${server.url}#/`);
    await waitFolder('Top folder');
    await page.getByRole('checkbox', { name: 'Select Docs', exact: true }).check();
    await page.getByRole('button', { name: 'Copy to…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'Music', exact: true }).click();
    await dialog.getByText('In Music').waitFor();
    await dialog.getByRole('button', { name: 'Copy here' }).click();
    await notice('"Docs" was copied to "Music\\Docs".').waitFor();
    const tree = (folder) => fs.readdirSync(folder, { recursive: true }).sort();
    assert.deepEqual(tree(path.join(root, 'Music', 'Docs')), tree(path.join(root, 'Docs')));

    await page.getByRole('checkbox', { name: 'Select Docs', exact: true }).check();
    await page.getByRole('button', { name: 'Copy to…' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Copy here' }).click();
    await notice('"Docs" was copied to "Docs (2)".').waitFor();
    assert.deepEqual(tree(path.join(root, 'Docs (2)')), tree(path.join(root, 'Docs')));
    // The later tests expect the tree as it was.
    for (const copy of [path.join(root, 'Music', 'Docs'), path.join(root, 'Docs (2)')]) fs.rmSync(copy, { recursive: true });
    await page.goto(`${server.url}#/`);
    await page.reload();
    await waitFolder('Top folder');
  });

  it('says what stood in the way of a move and what to do', async () => {
    await page.goto(`${server.url}#/`);
    await waitFolder('Top folder');
    await page.getByRole('checkbox', { name: 'Select gamma.txt', exact: true }).check();
    await page.getByRole('button', { name: 'Rename or move…' }).click();
    await page.getByRole('textbox').fill('Nowhere\\gamma.txt');
    await page.getByRole('button', { name: 'Rename', exact: true }).click();
    await notice('"gamma.txt" was not moved: the folder "Nowhere" does not exist. Create it first').waitFor();
  });

  it('renames, moves and deletes by keyboard alone', async () => {
    await page.goto(`${server.url}#/`);
    await page.reload();
    await waitFolder('Top folder');
    await page.locator('tbody .entry-name').first().focus();
    await page.keyboard.type('gam');
    assert.equal(await focusedRowName(), 'gamma.txt');
    await page.keyboard.press('Space');
    await page.keyboard.press('F2');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Music\\delta.txt');
    await page.keyboard.press('Enter');
    await notice('"gamma.txt" is now "Music\\delta.txt".').waitFor();
    assert.ok(fs.existsSync(path.join(root, 'Music', 'delta.txt')));
    await waitFor(async () => !(await listedNames()).includes('gamma.txt'), { message: 'gamma.txt gone' });
    await page.locator('tbody .entry-name').first().focus();
    await page.keyboard.type('mu');
    await page.keyboard.press('Enter');
    await waitFolder('Music');
    await waitFor(async () => (await focusedRowName()) !== null, { message: 'focus in Music' });
    await page.keyboard.type('de');
    assert.equal(await focusedRowName(), 'delta.txt');
    await page.keyboard.press('Space');
    await page.keyboard.press('Delete');
    await page.getByRole('dialog').getByText('File "delta.txt"').waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await waitFor(async () => !fs.existsSync(path.join(root, 'Music', 'delta.txt')), { message: 'delta.txt deleted' });
    await page.keyboard.press('Backspace');
    await waitFolder('Top folder');
    await waitFor(async () => (await focusedRowName()) === 'Music', { message: 'focus back on Music' });
  });

  it('keeps messages in one place: newest first, three at most, successes fade, failures stay', async () => {
    // Earlier tests' messages go first (some fade by themselves meanwhile).
    await page.evaluate(() => document.querySelectorAll('.notice button').forEach((button) => button.click()));
    for (const name of ['One', 'Two', 'Three', 'Four']) {
      await page.getByRole('button', { name: 'New folder…' }).click();
      await page.getByLabel('Name of the new folder').fill('Music');
      await page.keyboard.press('Enter');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'New folder…' }).click();
      await page.getByLabel('Name of the new folder').fill(`Made ${name}`);
      await page.keyboard.press('Enter');
      await notice(`Folder "Made ${name}" created.`).waitFor();
    }
    assert.equal(await page.locator('.notice:visible').count(), 3);
    await page.getByText(/^\d+ more messages$/).waitFor();
    assert.match(await page.locator('.notice').first().textContent(), /Made Four/);
    await screenshot(page, 'web-messages.png');
    await sleep(5600);
    const left = await page.locator('.notice').allTextContents();
    assert.ok(left.length === 4 && left.every((text) => text.includes('already exists')), JSON.stringify(left));
    await page.getByRole('button', { name: 'Dismiss all' }).click();
    assert.equal(await page.locator('.notice').count(), 0);
  });

  it('searches names below the folder as the server walks, shows markup as text, and stops', async () => {
    await page.goto(`${server.url}#/`);
    await waitFolder('Top folder');
    await page.getByRole('button', { name: 'Search…' }).click();
    await page.getByLabel('Part of the name to find').fill('REPORT');
    await page.keyboard.press('Enter');
    await page.getByText(/^2 matches in \d+ folders\.$/).waitFor();
    const found = await page.locator('.search-match .entry-label').allTextContents();
    assert.deepEqual(found.sort(), ['Reports', 'summary report.pdf']);
    await page.getByLabel('Part of the name to find').fill('<b');
    await page.keyboard.press('Enter');
    await page.getByText(/^1 match in/).waitFor();
    assert.equal(await page.locator('.search-match .entry-label').textContent(), MARKUP_NAME);
    assert.equal(await page.locator('.search-results b').count(), 0);
    await screenshot(page, 'web-search.png');
    await page.getByLabel('Part of the name to find').fill('summary');
    await page.keyboard.press('Enter');
    await page.getByText(/^1 match in/).waitFor();
    await page.getByRole('button', { name: 'Show in folder' }).click();
    await waitFolder('2024');
    await waitFor(async () => (await focusedRowName()) === 'summary report.pdf', { message: 'the found file has the focus' });
  });

  it('stops a search that is still walking when asked', async () => {
    // The reply is held back, so the search is surely still going when Stop is pressed; the
    // server's side of a closed connection is tested with the command itself.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/*', async (route) => {
      if (route.request().headers()['command-id'] !== '3101') return route.continue();
      await held;
      return route.abort().catch(() => {});
    });
    await page.goto(`${server.url}#/`);
    await waitFolder('Top folder');
    await page.getByRole('button', { name: 'Search…' }).click();
    await page.getByLabel('Part of the name to find').fill('e');
    await page.keyboard.press('Enter');
    await page.getByText('Searching…', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Stop' }).click();
    await page.getByText('Stopped: 0 matches.').waitFor();
    release();
    await page.unroute('**/*');
    await page.getByRole('button', { name: '← Back to the files' }).click();
  });

  it('offers search only when the server names it', async () => {
    const other = await browser.newPage();
    await other.route('**/*', (route) => {
      const request = route.request();
      if (request.headers()['command-id'] === '3100') return route.fulfill({ status: 200, contentType: 'text/html', body: '<html></html>' });
      return route.continue();
    });
    await other.goto(server.url);
    await other.locator('.crumb[aria-current]').waitFor();
    await other.locator('tbody tr[data-name="Docs"]').waitFor();
    assert.equal(await other.getByRole('button', { name: 'Search…' }).count(), 0);
    await other.close();
  });

  it('shows the page address as a QR code', async () => {
    await page.getByRole('button', { name: 'Open on phone' }).click();
    const code = page.getByRole('img', { name: `QR code of ${page.url()}` });
    await code.waitFor();
    const size = await code.evaluate((canvas) => canvas.width);
    assert.ok(size >= 21 * 6, `canvas ${size} px`);
    await page.getByRole('dialog').getByText(page.url()).waitFor();
    await screenshot(page, 'web-phone-code.png');
    await page.getByRole('button', { name: 'Close' }).click();
  });

  for (const scheme of ['light', 'dark']) {
    it(`fits a phone screen (390x844 and 360x640) in the ${scheme} theme`, async () => {
      const phone = await browser.newPage();
      await phone.emulateMedia({ colorScheme: scheme });
      for (const size of [{ width: 390, height: 844 }, { width: 360, height: 640 }]) {
        await phone.setViewportSize(size);
        await phone.goto(`${server.url}#/Docs/Reports/2024`);
        await phone.locator('tbody tr[data-name="summary report.pdf"]').waitFor();
        assert.equal(await phone.evaluate(() => document.documentElement.dataset.theme), scheme);
        assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');
        const label = phone.locator('tbody tr[data-name="summary report.pdf"] .entry-label');
        assert.ok(await label.evaluate((node) => node.scrollWidth <= node.clientWidth + 1), 'the whole name is shown');
        for (const target of await phone.locator('.toolbar button:visible, tbody .entry-name').all()) {
          const box = await target.boundingBox();
          assert.ok(box.height >= 44, `touch target ${await target.textContent()} is ${box.height} px high`);
        }
        await phone.getByRole('button', { name: 'Actions' }).click();
        await phone.getByRole('button', { name: 'New folder…' }).waitFor();
        await screenshot(phone, `web-phone-${size.width}-${scheme}.png`);
        await phone.getByRole('button', { name: 'Actions' }).click();
      }
      await phone.close();
    });
  }

  it('follows the system theme and switches by the button', async () => {
    const other = await browser.newPage();
    await other.emulateMedia({ colorScheme: 'dark' });
    await other.goto(`${server.url}#/`);
    await other.locator('tbody tr[data-name="Docs"]').waitFor();
    assert.equal(await other.evaluate(() => document.documentElement.dataset.theme), 'dark');
    await screenshot(other, 'web-files-dark.png');
    await other.getByRole('button', { name: 'Light theme' }).click();
    assert.equal(await other.evaluate(() => document.documentElement.dataset.theme), 'light');
    await other.reload();
    await other.locator('tbody tr[data-name="Docs"]').waitFor();
    assert.equal(await other.evaluate(() => document.documentElement.dataset.theme), 'light', 'the choice is kept');
    await other.getByRole('button', { name: 'Dark theme' }).click();
    await other.close();
  });

  it('raised no script error and loaded nothing that the page policy refused', () => {
    assert.deepEqual(browser.problems, []);
  });

  it('tells the truth about the connection', async () => {
    await page.goto(`${server.url}#/`);
    await waitFolder('Top folder');
    await screenshot(page, 'web-files-desktop.png');
    assert.equal(await page.locator('#status').textContent(), 'Connected');
    await server.stop();
    await page.getByRole('button', { name: 'Refresh' }).click();
    await waitFor(async () => (await page.locator('#status').textContent()) === 'Disconnected', { message: 'Disconnected' });
    await notice('could not be listed: The device does not answer.').waitFor();
  });
});

describe('password remembered for the tab', () => {
  it('asks once, and a reload keeps the folder without asking again', async () => {
    const root = temporaryFolder('root');
    const state = temporaryFolder('state');
    fs.mkdirSync(path.join(root, 'Inside'));
    fs.writeFileSync(path.join(root, 'Inside', 'kept.txt'), 'k');
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 1, Password: 'open sesame' });
    const server = await startServer({ root, registry });
    const browser = await launchBrowser();
    try {
      const page = browser.page;
      await page.goto(server.url);
      await page.getByLabel('Password', { exact: true }).fill('open sesame');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Inside', exact: true }).click();
      await page.locator('tbody tr[data-name="kept.txt"]').waitFor();
      await page.reload();
      await page.locator('tbody tr[data-name="kept.txt"]').waitFor();
      assert.equal(await page.getByLabel('Password', { exact: true }).count(), 0);
      const fresh = await browser.newPage();
      await fresh.goto(server.url);
      await fresh.getByLabel('Password', { exact: true }).waitFor();
    } finally {
      await browser.close();
      await server.stop();
      for (const folder of [root, state]) fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});
