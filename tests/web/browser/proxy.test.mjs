// HTTPS through nginx, configured as docs/reverse-proxy.md says: the files, the password prompt and
// the remote screen (the live screen's WebSocket and the display session's long stream) work
// through the proxy as they do directly.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {
  freePort, launchBrowser, screenshot, sleep, sourceDir, startServer, startXvfb, temporaryFolder, waitFor, writeRegistry, xCommand,
} from './harness.mjs';

const NGINX = ['/usr/sbin/nginx', '/usr/bin/nginx'].find((file) => fs.existsSync(file));
const OPENSSL = ['/usr/bin/openssl'].find((file) => fs.existsSync(file));
const skip = !NGINX || !OPENSSL ? 'nginx or openssl is missing (scripts/install-deps.sh installs them)' : false;

// The nginx block of the document, pointed at this test's ports and certificate.
function proxyConfiguration({ serverPort, httpsPort, httpPort, certificate, key }) {
  const document = fs.readFileSync(path.join(sourceDir, 'docs/reverse-proxy.md'), 'utf8');
  const block = document.match(/```nginx\n([\s\S]*?)```/);
  assert.ok(block, 'docs/reverse-proxy.md holds an nginx block');
  const replace = (text, pattern, value) => {
    assert.match(text, pattern, `the configuration has ${pattern}`);
    return text.replace(pattern, value);
  };
  let text = block[1];
  text = replace(text, /server 127\.0\.0\.1:8080;/, `server 127.0.0.1:${serverPort};`);
  text = replace(text, /listen 443 ssl;/, `listen 127.0.0.1:${httpsPort} ssl;`);
  text = replace(text, /listen 80;/, `listen 127.0.0.1:${httpPort};`);
  text = text.replace(/^\s*listen \[::\].*\n/gm, '');
  text = replace(text, /ssl_certificate \s*\S+;/, `ssl_certificate ${certificate};`);
  text = replace(text, /ssl_certificate_key \S+;/, `ssl_certificate_key ${key};`);
  return text;
}

// Starts nginx in the foreground with everything it writes inside folder.
async function startNginx(folder, serverPort) {
  const [httpsPort, httpPort] = [await freePort(), await freePort()];
  const certificate = path.join(folder, 'proxy.pem');
  const key = path.join(folder, 'proxy.key');
  execFileSync(OPENSSL, ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', certificate], { stdio: 'ignore' });
  // The workers run as an unprivileged user when the test runs as root: they must reach the folder.
  fs.chmodSync(folder, 0o755);
  const temporary = (name) => `${name}_temp_path ${path.join(folder, name)};`;
  const main = [
    'worker_processes 1;',
    `pid ${path.join(folder, 'nginx.pid')};`,
    `error_log ${path.join(folder, 'error.log')} info;`,
    'events { worker_connections 64; }',
    'http {',
    `  access_log ${path.join(folder, 'access.log')};`,
    `  ${temporary('client_body')} ${temporary('proxy')} ${temporary('fastcgi')} ${temporary('uwsgi')} ${temporary('scgi')}`,
    proxyConfiguration({ serverPort, httpsPort, httpPort, certificate, key }),
    '}',
  ].join('\n');
  const configuration = path.join(folder, 'nginx.conf');
  fs.writeFileSync(configuration, main);
  const child = spawn(NGINX, ['-p', folder, '-c', configuration, '-g', 'daemon off;'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const errors = [];
  child.stderr.on('data', (chunk) => errors.push(chunk.toString()));
  let exited = false;
  const exit = new Promise((resolve) => child.on('exit', () => { exited = true; resolve(); }));
  await waitFor(async () => exited || fs.existsSync(path.join(folder, 'nginx.pid')), { message: 'nginx' });
  if (exited) throw new Error(`nginx did not start:\n${errors.join('')}\n${fs.readFileSync(path.join(folder, 'error.log'), 'utf8')}`);
  await sleep(200);
  return {
    url: `https://127.0.0.1:${httpsPort}/`,
    httpPort,
    async stop() {
      if (exited) return;
      child.kill('SIGQUIT');
      if (!(await Promise.race([exit.then(() => true), sleep(5000).then(() => false)]))) child.kill('SIGKILL');
    },
  };
}

describe('HTTPS through nginx', { skip }, () => {
  const cleanups = [];
  let browser;
  before(async () => {
    browser = await launchBrowser({ ignoreHTTPSErrors: true });
    cleanups.push(() => browser.close());
  });
  after(async () => {
    for (const cleanup of cleanups.reverse()) await cleanup();
  });

  // A server with these settings behind its own proxy.
  async function open(values, { env = {} } = {}) {
    const root = temporaryFolder('root');
    const state = temporaryFolder('state');
    const proxyFolder = temporaryFolder('proxy');
    cleanups.push(() => { for (const folder of [root, state, proxyFolder]) fs.rmSync(folder, { recursive: true, force: true }); });
    fs.mkdirSync(path.join(root, 'Docs'));
    fs.writeFileSync(path.join(root, 'hello.txt'), 'Hello over HTTPS\n');
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, values);
    const server = await startServer({ root, registry, env });
    cleanups.push(() => server.stop());
    const proxy = await startNginx(proxyFolder, server.port);
    cleanups.push(() => proxy.stop());
    const page = await browser.newPage();
    await page.goto(proxy.url);
    return { root, server, proxy, page };
  }

  it('lists, downloads and uploads files', async () => {
    const { root, server, proxy, page } = await open({ UsePass: 0 });
    assert.match(page.url(), /^https:/);
    // The start page names the host the browser asked for (its first 15 characters), which the
    // proxy passes on with its port.
    assert.equal(await page.title(), `Kelvane on ${new URL(proxy.url).host.slice(0, 15)}`);
    await page.locator('tbody tr[data-name="hello.txt"]').waitFor();
    await page.locator('tbody tr[data-name="Docs"]').waitFor();
    // A click on a text file opens its preview; the Download command saves it.
    await page.getByRole('checkbox', { name: 'Select hello.txt', exact: true }).check();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download', exact: true }).click()]);
    assert.equal(fs.readFileSync(await download.path(), 'utf8'), 'Hello over HTTPS\n');
    const upload = Buffer.alloc(300000, 7);
    await page.locator('input[type=file]').setInputFiles([{ name: 'sent.bin', mimeType: 'application/octet-stream', buffer: upload }]);
    await page.locator('tbody tr[data-name="sent.bin"]').waitFor();
    await screenshot(page, 'proxy-files.png');
    await waitFor(() => fs.existsSync(path.join(root, 'sent.bin')) && fs.readFileSync(path.join(root, 'sent.bin')).equals(upload),
      { message: 'the uploaded bytes on disk' });
    // The requests reached the server through the proxy, from loopback.
    assert.match(server.log(), / 127\.0\.0\.1 3005 "Download File\." "hello\.txt" /);
    // Plain HTTP on the proxy sends the browser on to HTTPS.
    const location = await new Promise((resolve, reject) => {
      http.get({ host: '127.0.0.1', port: proxy.httpPort, path: '/', headers: { Host: 'kelvane.test' } },
        (reply) => { reply.resume(); resolve(`${reply.statusCode} ${reply.headers.location}`); }).on('error', reject);
    });
    assert.equal(location, '301 https://kelvane.test/');
  });

  it('asks for the password and opens the files only with the right one', async () => {
    const { page } = await open({ UsePass: 1, Password: 'Sesame' });
    const password = page.getByLabel('Password', { exact: true });
    await password.waitFor();
    await password.fill('sesame');
    await password.press('Enter');
    await page.getByText('Wrong password. Please try again.').waitFor();
    assert.equal(await page.locator('table').count(), 0, 'no files after a wrong password');
    await password.fill('Sesame');
    await password.press('Enter');
    await page.locator('tbody tr[data-name="hello.txt"]').waitFor();
  });

  it('shows the remote screen through the live screen and through the display session', async () => {
    const xvfb = await startXvfb({ width: 320, height: 240, depth: 24 });
    cleanups.push(() => xvfb.stop());
    await xCommand(xvfb.display, 'xsetroot', '-solid', '#30a050');
    const { page } = await open({ UsePass: 0 }, { env: { DISPLAY: xvfb.display } });
    const pixelOf = (selector) => page.evaluate((query) => {
      const canvas = document.querySelector(query);
      return [...canvas.getContext('2d').getImageData(100, 100, 1, 1).data.slice(0, 3)];
    }, selector);
    const green = (rgb) => rgb[0] === 0x30 && rgb[1] === 0xa0 && rgb[2] === 0x50;

    // The live screen: a WebSocket upgraded through the proxy.
    await page.getByRole('button', { name: 'Remote screen' }).click();
    await page.getByText('Connected. Changes on the device appear here.').waitFor();
    await waitFor(async () => green(await pixelOf('.live-canvas')), { message: 'the live screen’s colour' });
    await xCommand(xvfb.display, 'xsetroot', '-solid', '#2a6fd0');
    await waitFor(async () => {
      const rgb = await pixelOf('.live-canvas');
      return rgb[0] === 0x2a && rgb[1] === 0x6f && rgb[2] === 0xd0;
    }, { message: 'a change passed on at once, not buffered' });
    await screenshot(page, 'proxy-live-screen.png');
    await page.getByRole('button', { name: 'Close screen' }).click();

    // The display session: one long reply that the proxy passes on as it comes.
    await xCommand(xvfb.display, 'xsetroot', '-solid', '#30a050');
    await page.route('**/*', async (route) => {
      const request = route.request();
      if (request.method() !== 'POST' || request.headers()['command-id'] !== '3100') return route.continue();
      return route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8', body: '' });
    });
    await page.reload();
    await page.getByRole('button', { name: 'Remote screen' }).click();
    await waitFor(async () => green(await pixelOf('.screen-view canvas')), { message: 'the display session’s colour' });
    await xCommand(xvfb.display, 'xsetroot', '-solid', '#2a6fd0');
    await waitFor(async () => {
      const rgb = await pixelOf('.screen-view canvas');
      return rgb[0] === 0x2a && rgb[1] === 0x6f && rgb[2] === 0xd0;
    }, { message: 'the display session’s change' });
  });
});
