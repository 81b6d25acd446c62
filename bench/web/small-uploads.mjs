// Times small uploads from Chromium: a folder of 1,000 files of 4 KiB picked with "Upload folder…",
// from the picker's change to the batch's last file stored. Prints files per second beside the goal
// (1,000/s); it is a benchmark, not a test, and fails only when it cannot run or a file arrives wrong.
//
//   node bench/web/small-uploads.mjs [--files N] [--size BYTES] [--runs N]
// Needs a build (build/bin, or KELVANE_BIN_DIR), Debian's Chromium and client/web's npm packages.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, startServer, temporaryFolder, writeRegistry } from '../../tests/web/browser/harness.mjs';

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

const FILES = option('--files', 1000);
const SIZE = option('--size', 4096);
const RUNS = option('--runs', 3);
const GOAL = 1000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const root = temporaryFolder('bench-root');
  const state = temporaryFolder('bench-state');
  const local = temporaryFolder('bench-local');
  let server;
  let browser;
  try {
    const batch = path.join(local, 'Batch');
    fs.mkdirSync(batch);
    const contents = new Map();
    for (let index = 0; index < FILES; index++) {
      const name = `file ${String(index).padStart(5, '0')}.bin`;
      const bytes = crypto.randomBytes(SIZE);
      contents.set(name, bytes);
      fs.writeFileSync(path.join(batch, name), bytes);
    }
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 0 });
    server = await startServer({ root, registry });
    browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
    const page = browser.page;
    page.setDefaultTimeout(120000);
    const rates = [];
    for (let run = 0; run < RUNS; run++) {
      fs.rmSync(path.join(root, 'Batch'), { recursive: true, force: true });
      await page.goto('about:blank');
      await page.goto(`${server.url}#/`);
      await page.locator('.table-frame').waitFor();
      // The clock starts when the page hears of the picked files and stops when the batch has ended.
      await page.evaluate(() => {
        window.benchStart = null;
        document.addEventListener('change', () => { window.benchStart ??= performance.now(); }, true);
      });
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByRole('button', { name: 'Upload folder…' }).click()]);
      await chooser.setFiles(batch);
      const seconds = await page.evaluate(() => new Promise((resolve) => {
        const check = () => {
          const element = document.querySelector('.upload-batch');
          if (element?.classList.contains('finished')) resolve((performance.now() - window.benchStart) / 1000);
          else setTimeout(check, 2);
        };
        check();
      }));
      const summary = await page.locator('.upload-batch .batch-status').first().textContent();
      for (const [name, bytes] of contents) {
        if (!fs.readFileSync(path.join(root, 'Batch', name)).equals(bytes)) throw new Error(`${name} arrived wrong (${summary})`);
      }
      const rate = FILES / seconds;
      rates.push(rate);
      console.log(`run ${run + 1}: ${FILES} files of ${SIZE} bytes in ${(seconds * 1000).toFixed(0)} ms: ${rate.toFixed(0)} files/s (${summary})`);
    }
    const rate = median(rates);
    console.log(`\nSmall uploads from Chromium (folder picker, ${FILES.toLocaleString('en-US')} files of ${SIZE} bytes), median of ${RUNS} runs:`);
    console.log(`  ${'files per second'.padEnd(24)} ${rate.toFixed(0).padStart(6)}   goal ${GOAL}   ${rate >= GOAL ? 'met' : 'MISSED'}`);
    if (browser.problems.length) console.log(`page problems: ${browser.problems.join('; ')}`);
  } finally {
    await browser?.close();
    await server?.stop();
    for (const folder of [root, state, local]) fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`bench/web/small-uploads: ${error.message}`);
  process.exit(1);
});
