// Times the web page on a folder of 100,000 entries in Chromium: listing and drawing after the
// reply's last byte, sorting by a column, and selecting everything. Prints the figures beside their
// goals (1 s, 150 ms, 50 ms); it is a benchmark, not a test, and fails only when it cannot run.
//
//   node bench/web/large-folder.mjs [--entries N] [--runs N]
// Needs a build (build/bin, or KELVANE_BIN_DIR), Debian's Chromium and client/web's npm packages.
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, startServer, temporaryFolder, writeRegistry } from '../../tests/web/browser/harness.mjs';

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

const ENTRIES = option('--entries', 100000);
const RUNS = option('--runs', 3);
const GOALS = { drawn: 1000, sort: 150, selectAll: 50 };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page: waits for the listing's rows, then tells how long after the listing reply's last
// byte the first frame with them was drawn.
async function timeListing(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const check = () => {
      const view = document.querySelector('.file-view');
      if (view && !view.hasAttribute('aria-busy') && document.querySelector('tbody tr[data-name]')) {
        requestAnimationFrame(() => setTimeout(() => {
          const drawnAt = performance.now();
          const replies = performance.getEntriesByType('resource').filter((entry) => entry.initiatorType === 'fetch');
          const listing = replies.reduce((largest, entry) => (entry.encodedBodySize > (largest?.encodedBodySize ?? -1) ? entry : largest), null);
          resolve({ afterLastByte: drawnAt - listing.responseEnd, replyBytes: listing.encodedBodySize, rows: document.querySelectorAll('tbody tr[data-name]').length });
        }, 0));
      } else {
        setTimeout(check, 5);
      }
    };
    check();
  }));
}

// In the page: clicks the element and measures until the next frame has been drawn.
async function timeClick(page, selector) {
  return page.evaluate((target) => new Promise((resolve) => {
    const element = document.querySelector(target);
    const start = performance.now();
    element.click();
    const handled = performance.now() - start;
    requestAnimationFrame(() => setTimeout(() => resolve({ handled, drawn: performance.now() - start }), 0));
  }), selector);
}

async function main() {
  const root = temporaryFolder('bench-root');
  const state = temporaryFolder('bench-state');
  let server;
  let browser;
  try {
    const big = path.join(root, 'Big');
    fs.mkdirSync(big);
    process.stdout.write(`Making a folder of ${ENTRIES.toLocaleString('en-US')} files… `);
    for (let index = 0; index < ENTRIES; index++) {
      fs.closeSync(fs.openSync(path.join(big, `photo ${String(index * 7919 % ENTRIES)} IMG_${index}.jpg`), 'w'));
    }
    console.log('done');
    const registry = path.join(state, 'registry.reg');
    writeRegistry(registry, { UsePass: 0 });
    server = await startServer({ root, registry });
    browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
    const page = browser.page;
    page.setDefaultTimeout(120000);
    const figures = { drawn: [], sort: [], selectAll: [] };
    for (let run = 0; run < RUNS; run++) {
      await page.goto('about:blank');
      await page.goto(`${server.url}#/Big`);
      const listing = await timeListing(page);
      if (listing.rows > 200) throw new Error(`${listing.rows} rows drawn: the list draws every row`);
      figures.drawn.push(listing.afterLastByte);
      const sort = await timeClick(page, 'th.column-size button');
      figures.sort.push(sort.drawn);
      const select = await timeClick(page, 'th.select input');
      figures.selectAll.push(select.drawn);
      const selected = await page.locator('.selection-count').textContent();
      if (selected !== `${ENTRIES.toLocaleString("en-US")} selected`) throw new Error(`select all gave "${selected}" (${JSON.stringify(select)})`);
      console.log(`run ${run + 1}: listed and drawn ${listing.afterLastByte.toFixed(0)} ms after the last byte of a ${(listing.replyBytes / 1e6).toFixed(1)} MB reply; `
        + `sort ${sort.drawn.toFixed(0)} ms; select all ${select.drawn.toFixed(0)} ms`);
    }
    console.log(`\nWeb page, folder of ${ENTRIES.toLocaleString('en-US')} entries, Chromium at 1280x800, median of ${RUNS} runs:`);
    const rows = [
      ['listed and drawn after the reply\'s last byte', figures.drawn, GOALS.drawn],
      ['sorted by size (click to drawn frame)', figures.sort, GOALS.sort],
      ['all selected (click to drawn frame)', figures.selectAll, GOALS.selectAll],
    ];
    for (const [label, values, goal] of rows) {
      const value = median(values);
      console.log(`  ${label.padEnd(48)} ${value.toFixed(0).padStart(6)} ms   goal ${String(goal).padStart(5)} ms   ${value <= goal ? 'met' : 'MISSED'}`);
    }
    if (browser.problems.length) console.log(`page problems: ${browser.problems.join('; ')}`);
  } finally {
    await browser?.close();
    await server?.stop();
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(state, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`bench/web/large-folder: ${error.message}`);
  process.exit(1);
});
