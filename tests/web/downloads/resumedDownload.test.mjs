// A download cut in the middle: Chromium's download manager asks the read path for the rest (a
// ranged request tied to the file's validator) and the saved file is whole, not started again.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { launchBrowser, startServer, temporaryFolder, writeRegistry } from '../browser/harness.mjs';

const FILE_SIZE = 24 * 1024 * 1024;
const CUT_AFTER = 9 * 1024 * 1024;

// A loopback relay in front of the server that records every request head and, once, drops the
// connection of the file's first request after CUT_AFTER bytes of its reply (a network that
// fails mid-transfer: the reply ends short of its length).
function startCuttingRelay(serverPort, cutPath) {
  const heads = [];
  let cutDone = false;
  const relay = net.createServer((client) => {
    const upstream = net.connect({ host: '127.0.0.1', port: serverPort });
    let head = '';
    let cutThis = false;
    let relayed = 0;
    client.on('data', (chunk) => {
      if (!head.includes('\r\n\r\n')) {
        head += chunk.toString('latin1');
        if (head.includes('\r\n\r\n')) {
          heads.push(head.slice(0, head.indexOf('\r\n\r\n')));
          cutThis = !cutDone && head.startsWith(`GET ${cutPath} `);
          if (cutThis) cutDone = true;
        }
      }
      upstream.write(chunk);
    });
    upstream.on('data', (chunk) => {
      if (!cutThis) return client.write(chunk);
      const room = CUT_AFTER - relayed;
      relayed += chunk.length;
      if (room > 0) client.write(chunk.subarray(0, Math.min(room, chunk.length)));
      if (relayed >= CUT_AFTER) {
        client.end();
        upstream.destroy();
      }
    });
    client.on('end', () => upstream.end());
    upstream.on('end', () => client.end());
    client.on('error', () => upstream.destroy());
    upstream.on('error', () => client.destroy());
  });
  return new Promise((resolve) => {
    relay.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${relay.address().port}/`,
      heads,
      stop: () => new Promise((done) => { relay.close(done); relay.unref(); }),
    }));
  });
}

describe('a download cut in the middle', () => {
  let root; let state; let server; let relay; let browser;
  const content = crypto.randomBytes(FILE_SIZE);

  before(async () => {
    root = temporaryFolder('root');
    state = temporaryFolder('state');
    fs.writeFileSync(path.join(root, 'cut.bin'), content);
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 0 });
    server = await startServer({ root, registry });
    relay = await startCuttingRelay(server.port, '/.kelvane/file/cut.bin');
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await relay?.stop();
    await server?.stop();
    for (const folder of [root, state]) if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('goes on from where it stopped and saves every byte', async () => {
    const { page } = browser;
    await page.goto(relay.url);
    const [download] = await Promise.all([
      page.waitForEvent('download', { timeout: 30000 }),
      page.getByRole('button', { name: 'cut.bin', exact: true }).click(),
    ]);
    const saved = await download.path();
    assert.ok(fs.readFileSync(saved).equals(content), 'the saved file has the bytes of the one on the device');
    const fileRequests = relay.heads.filter((head) => head.startsWith('GET /.kelvane/file/cut.bin '));
    assert.equal(fileRequests.length, 2, fileRequests.join('\n---\n'));
    // The second request asks only for what is missing, and only if the file is still the same.
    const range = /^range: bytes=(\d+)-$/im.exec(fileRequests[1]);
    assert.ok(range, fileRequests[1]);
    assert.ok(Number(range[1]) > 0 && Number(range[1]) <= CUT_AFTER, `resumed at ${range[1]}`);
    assert.match(fileRequests[1], /^if-range: /im);
    await download.delete();
  });
});
