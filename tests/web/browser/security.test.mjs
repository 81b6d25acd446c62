// A server that requires its password: the page opens a session with the password, and asks for it
// again when the server refuses a command because the session has ended (here: the server restarted).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, startServer, temporaryFolder, waitFor, writeRegistry } from './harness.mjs';

describe('protected mode', () => {
  const cleanups = [];
  let browser;
  before(async () => {
    browser = await launchBrowser();
    cleanups.push(() => browser.close());
  });
  after(async () => {
    for (const cleanup of cleanups.reverse()) await cleanup();
  });

  it('asks for the password again when the session has ended', async () => {
    const root = temporaryFolder('root');
    const state = temporaryFolder('state');
    cleanups.push(() => { fs.rmSync(root, { recursive: true, force: true }); fs.rmSync(state, { recursive: true, force: true }); });
    fs.writeFileSync(path.join(root, 'first.txt'), 'one');
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 1, Password: 'Sesame' });
    let server = await startServer({ root, registry, args: ['--require-password'] });
    const page = await browser.newPage();
    await page.goto(server.url);

    const password = page.getByLabel('Password', { exact: true });
    await password.fill('Sesame');
    await password.press('Enter');
    await page.locator('tbody tr[data-name="first.txt"]').waitFor();
    const cookies = await page.context().cookies(server.url);
    const session = cookies.find((cookie) => cookie.name === 'kelvane-session');
    assert.ok(session, 'the check set the session cookie');
    assert.equal(session.httpOnly, true);
    assert.equal(session.sameSite, 'Strict');
    assert.equal(await page.evaluate(() => document.cookie), '', 'scripts cannot read the session');

    // A restart ends every session; the next command is refused and the page asks again. The
    // restarted server takes the same port, so the page stays where it is.
    const port = server.port;
    await server.stop();
    fs.writeFileSync(path.join(root, 'second.txt'), 'two');
    server = await startServer({ root, registry, args: ['--require-password'], port });
    cleanups.push(() => server.stop());
    await page.getByRole('button', { name: /refresh/i }).first().click();
    await page.getByText('Enter the password again to continue.').waitFor();
    await page.screenshot({ path: path.join(state, 'reprompt.png') });
    if (process.env.KELVANE_SCREENSHOT_DIR) fs.copyFileSync(path.join(state, 'reprompt.png'), path.join(process.env.KELVANE_SCREENSHOT_DIR, 'reprompt.png'));
    await password.fill('Sesame');
    await password.press('Enter');
    await waitFor(async () => (await page.locator('tbody tr[data-name="second.txt"]').count()) === 1, { message: 'the files again' });
  });
});
