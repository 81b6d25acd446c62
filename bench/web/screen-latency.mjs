// Times the live screen in Chromium on loopback: how long a small change drawn on the X screen takes
// to reach the viewer's canvas (median and 95th percentile of many samples), and how many updates
// reach the canvas each second while a 300 x 300 box moves continuously. Prints the figures beside
// their goals; it is a benchmark, not a test, and fails only when it cannot run.
//
//   node bench/web/screen-latency.mjs [--samples N] [--width W] [--height H] [--seconds S]
// Needs a build (build/bin: kelvane-server and screen_painter), Xvfb, Debian's Chromium and
// client/web's npm packages.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import {
  binDir, launchBrowser, sleep, startServer, startXvfb, temporaryFolder, writeRegistry, xCommand,
} from '../../tests/web/browser/harness.mjs';

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

const SAMPLES = option('--samples', 60);
const WIDTH = option('--width', 1920);
const HEIGHT = option('--height', 1080);
const MOVE_SECONDS = option('--seconds', 4);
const BOX = 50;
const WINDOW = 300;
const GOALS = { median: 40, p95: 100, updatesPerSecond: 30 };
const BACKGROUND = '203040';

const percentile = (values, fraction) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))];
};

// The painter draws on command and answers with the wall-clock time right after the X server drew.
function startPainter(display) {
  const child = spawn(path.join(binDir, 'screen_painter'), [], { env: { ...process.env, DISPLAY: display } });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(line));
  return {
    draw(command) {
      return new Promise((resolve, reject) => {
        waiting.push((line) => (line === 'error' ? reject(new Error(`painter refused: ${command}`)) : resolve(Number(line))));
        child.stdin.write(`${command}\n`);
      });
    },
    stop() { child.stdin.end('quit\n'); },
  };
}

// In the page: starts watching one canvas pixel for a colour and resolves with the wall-clock time
// at which it first held it (polled every few milliseconds; whole milliseconds).
function armPixelWatch(page, x, y, rgb) {
  return page.evaluate(({ x: px, y: py, rgb: want }) => {
    const canvas = document.querySelector('.live-canvas');
    const context = canvas.getContext('2d');
    window.pixelSeen = new Promise((resolve) => {
      const started = performance.now();
      const check = () => {
        const data = context.getImageData(px, py, 1, 1).data;
        if (data[0] === want[0] && data[1] === want[1] && data[2] === want[2]) {
          resolve(Date.now()); // the system clock, as the painter reads it (performance.timeOrigin drifts from it)
        } else if (performance.now() - started > 5000) {
          resolve(null);
        } else {
          setTimeout(check, 1);
        }
      };
      check();
    });
  }, { x, y, rgb });
}

async function measureLatency(page, painter) {
  const latencies = [];
  let missed = 0;
  let seed = 7;
  const random = (limit) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % limit; };
  for (let sample = 0; sample < SAMPLES; sample++) {
    // A colour of its own for each sample, so that no earlier picture can answer for it.
    const rgb = [40 + (sample * 37) % 200, 200 - (sample * 53) % 160, 60 + (sample * 29) % 190];
    const x = random(WIDTH - BOX);
    const y = random(HEIGHT - BOX);
    await armPixelWatch(page, x + BOX / 2, y + BOX / 2, rgb);
    const drawnAt = await painter.draw(`fill ${x} ${y} ${BOX} ${BOX} ${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`);
    const seenAt = await page.evaluate(() => window.pixelSeen);
    if (seenAt === null) missed++;
    else latencies.push(seenAt - drawnAt);
    await sleep(30 + random(40)); // changes at irregular moments, as a person makes them
  }
  return { latencies, missed };
}

// A 300 x 300 box crosses the screen and back continuously; the page counts the box's positions it
// sees on the canvas (one row read every few milliseconds).
async function measureMovingWindow(page, painter) {
  const line = Math.floor(HEIGHT / 2);
  await page.evaluate(({ row, width }) => {
    const context = document.querySelector('.live-canvas').getContext('2d');
    window.movingWatch = { positions: 0, last: -2, stop: false };
    const check = () => {
      const data = context.getImageData(0, row, width, 1).data;
      let left = -1;
      for (let x = 0; x < width; x++) {
        if (data[4 * x] === 0xf0 && data[4 * x + 1] === 0xd0 && data[4 * x + 2] === 0x20) { left = x; break; }
      }
      if (left !== window.movingWatch.last) {
        window.movingWatch.positions++;
        window.movingWatch.last = left;
      }
      if (!window.movingWatch.stop) setTimeout(check, 2);
    };
    check();
  }, { row: line, width: WIDTH });
  const top = line - WINDOW / 2;
  let x = 0;
  let step = 6;
  let steps = 0;
  const started = performance.now();
  while (performance.now() - started < MOVE_SECONDS * 1000) {
    const next = x + step;
    if (next < 0 || next + WINDOW > WIDTH) { step = -step; continue; }
    // The uncovered strip goes back to the background, the box is drawn at its new place.
    const strip = step > 0 ? `fill ${x} ${top} ${step} ${WINDOW}` : `fill ${next + WINDOW} ${top} ${-step} ${WINDOW}`;
    await painter.draw(`${strip} ${BACKGROUND}`);
    await painter.draw(`fill ${next} ${top} ${WINDOW} ${WINDOW} f0d020`);
    x = next;
    steps++;
    await sleep(4);
  }
  const elapsed = (performance.now() - started) / 1000;
  await sleep(300);
  const positions = await page.evaluate(() => { window.movingWatch.stop = true; return window.movingWatch.positions; });
  return { updatesPerSecond: positions / elapsed, stepsPerSecond: steps / elapsed };
}

async function main() {
  const work = temporaryFolder('screen-latency');
  fs.mkdirSync(path.join(work, 'root'));
  const registry = path.join(work, 'registry.reg');
  writeRegistry(registry, { UsePass: 0 });
  const xvfb = await startXvfb({ width: WIDTH, height: HEIGHT, depth: 24 });
  const server = await startServer({ root: path.join(work, 'root'), registry, env: { DISPLAY: xvfb.display } });
  const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  const painter = startPainter(xvfb.display);
  try {
    await xCommand(xvfb.display, 'xsetroot', '-solid', `#${BACKGROUND}`);
    const page = browser.page;
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Remote screen' }).click();
    await page.getByText(`${WIDTH} × ${HEIGHT}`).waitFor();
    await sleep(1000);
    const { latencies, missed } = await measureLatency(page, painter);
    const moving = await measureMovingWindow(page, painter);
    const median = percentile(latencies, 0.5);
    const p95 = percentile(latencies, 0.95);
    console.log(`screen ${WIDTH}x${HEIGHT}, ${latencies.length} samples of a ${BOX}x${BOX} change (${missed} never seen)`);
    console.log(`  drawn on X -> on the canvas: median ${median.toFixed(1)} ms (goal ${GOALS.median}), 95th percentile ${p95.toFixed(1)} ms (goal ${GOALS.p95}), min ${Math.min(...latencies).toFixed(1)}, max ${Math.max(...latencies).toFixed(1)}`);
    console.log(`  ${WINDOW}x${WINDOW} box moving (${moving.stepsPerSecond.toFixed(0)} steps/s drawn): ${moving.updatesPerSecond.toFixed(1)} updates/s reach the canvas (goal ${GOALS.updatesPerSecond})`);
  } finally {
    painter.stop();
    await browser.close();
    await server.stop();
    await xvfb.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
