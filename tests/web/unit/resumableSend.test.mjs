// Uploads that go on after a drop: the key of a local file, the state reply, and the tries with
// their waits against a stand-in device.
import test from 'node:test';
import assert from 'node:assert/strict';
import { load } from './paths.mjs';

const { parseUploadState, uploadKey } = await load('protocol/resumableUpload.js');
const { RETRY_DELAYS_S, WRITE_FAILED, resumableSender } = await load('ui/resumableSend.js');
const { ConnectionClosedError, RefusedError, ServerUnreachableError } = await load('net/errors.js');

test('upload keys: allowed characters only, stable, and new for a changed file', () => {
  const cases = [
    { name: 'photo.jpg', size: 5_000_000, lastModified: 1_700_000_000_123 },
    { name: 'ünïcödé 名前 with spaces and "quotes".txt', size: 0, lastModified: 0 },
    { name: 'x'.repeat(5000), size: Number.MAX_SAFE_INTEGER, lastModified: 8.64e15 },
    { name: '', size: 1, lastModified: undefined },
  ];
  for (const file of cases) {
    const key = uploadKey(file);
    assert.match(key, /^[A-Za-z0-9_-]{1,64}$/, file.name);
    assert.equal(uploadKey({ ...file }), key, 'the same file gives the same key');
    assert.notEqual(uploadKey({ ...file, lastModified: (file.lastModified ?? 0) + 1000 }), key, 'a changed file gives another key');
    assert.notEqual(uploadKey({ ...file, name: `${file.name}!` }), key, 'another name gives another key');
  }
});

test('the state reply: result and bytes held beyond 4 GiB', () => {
  const bytes = new Uint8Array([3, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0]);
  assert.deepEqual(parseUploadState(bytes), { result: 3, held: 2 ** 32 + 5 });
  assert.throws(() => parseUploadState(bytes.subarray(0, 8)), /closed before/);
});

// A stand-in device that holds `held` bytes and follows a script of what each request meets.
function device({ script = [], stateResult = 0 } = {}) {
  const log = [];
  let held = 0;
  const next = () => script.shift() ?? 'ok';
  return {
    log,
    get held() { return held; },
    async uploadState(path, size, key) {
      const step = next();
      log.push(`state ${held}`);
      if (step === 'drop') throw new ServerUnreachableError();
      return { result: stateResult, held };
    },
    async uploadFrom(path, file, key, offset, { onProgress }) {
      const step = next();
      log.push(`from ${offset}`);
      if (offset !== held && offset !== 0) return { result: 2, held };
      if (offset === 0) held = 0;
      if (step === 'drop') {
        held = offset + 100;
        throw new ConnectionClosedError('upload');
      }
      if (step === 'stuck') throw new ConnectionClosedError('upload');
      if (step === 'short') {
        held = offset + 50;
        return { result: 3, held };
      }
      if (step === 'fail') return { result: 1, held };
      if (step === 'refused') throw new RefusedError('The password is required: check it again to continue.');
      if (step === 'other') {
        held += 10;
        return { result: 2, held };
      }
      onProgress(file.size);
      held = 0;
      return { result: 0, held: 0 };
    },
    async uploadFile(path, file) {
      const step = next();
      log.push('whole');
      if (step === 'drop') throw new ConnectionClosedError('upload');
      return step === 'fail' ? 1 : 0;
    },
  };
}

async function send(fake, { size = 1000, resumes = 0, signal = new AbortController().signal } = {}) {
  const waits = [];
  const statuses = [];
  let resumeCalls = 0;
  const sendFile = resumableSender(fake, { resumableFromBytes: 500, wait: async (ms) => { waits.push(ms / 1000); } });
  const outcome = await sendFile({
    path: 'a\\b.bin',
    file: { name: 'b.bin', size, lastModified: 1, slice: () => null },
    signal,
    onProgress: () => {},
    onStatus: (text) => statuses.push(text),
    waitForResume: async () => {
      resumeCalls += 1;
      if (resumeCalls > resumes) throw new DOMException('stop', 'AbortError');
    },
  }).catch((error) => `threw ${error.name}`);
  return { outcome, waits, statuses, resumeCalls };
}

test('drops, short bodies and failures, each with its tries and waits', async () => {
  const cases = [
    { name: 'small file: sent whole, asked nothing', size: 100, script: [], log: ['whole'], outcome: null, waits: [] },
    { name: 'small file after a drop: sent whole again', size: 100, script: ['drop'], log: ['whole', 'whole'], outcome: null, waits: [1] },
    { name: 'small file the device cannot write', size: 100, script: ['fail'], log: ['whole'], outcome: WRITE_FAILED, waits: [] },
    { name: 'large file in one go', script: [], log: ['state 0', 'from 0'], outcome: null, waits: [] },
    { name: 'a drop, then on from the bytes held', script: ['ok', 'drop'], log: ['state 0', 'from 0', 'state 100', 'from 100'], outcome: null, waits: [1] },
    { name: 'a reply that says the body stopped short', script: ['ok', 'short'], log: ['state 0', 'from 0', 'state 50', 'from 50'], outcome: null, waits: [1] },
    { name: 'progress between drops starts the tries over', script: ['ok', 'drop', 'ok', 'drop', 'ok', 'drop'], log: ['state 0', 'from 0', 'state 100', 'from 100', 'state 200', 'from 200', 'state 300', 'from 300'], outcome: null, waits: [1, 1, 1] },
    { name: 'the device is gone while asking', script: ['drop', 'drop', 'ok'], log: ['state 0', 'state 0', 'state 0', 'from 0'], outcome: null, waits: [1, 2] },
    { name: 'a write failure ends it', script: ['ok', 'fail'], log: ['state 0', 'from 0'], outcome: WRITE_FAILED, waits: [] },
    { name: 'a folder that is missing ends it at once', script: [], stateResult: 1, log: ['state 0'], outcome: WRITE_FAILED, waits: [] },
    { name: 'a refusal is not a drop', script: ['ok', 'refused'], log: ['state 0', 'from 0'], outcome: 'threw RefusedError', waits: [] },
    { name: 'another upload adds to the same file: asked again, then given up', script: ['ok', 'other', 'ok', 'other', 'ok', 'other', 'ok', 'other', 'ok', 'other', 'ok', 'other'], log: null, outcome: 'another upload of the same file is under way', waits: [1, 2, 4, 8, 16] },
  ];
  for (const row of cases) {
    const fake = device({ script: [...row.script], stateResult: row.stateResult });
    const { outcome, waits } = await send(fake, { size: row.size });
    assert.equal(outcome, row.outcome, row.name);
    if (row.log) assert.deepEqual(fake.log, row.log, row.name);
    assert.deepEqual(waits, row.waits, row.name);
  }
});

test('after the last wait the file waits for Resume, then starts its tries over', async () => {
  const stuck = Array.from({ length: 6 }, () => ['ok', 'stuck']).flat();
  const fake = device({ script: ['ok', 'stuck', ...stuck] });
  const { outcome, waits, statuses, resumeCalls } = await send(fake, { resumes: 1 });
  assert.equal(outcome, null);
  assert.deepEqual(waits, [...RETRY_DELAYS_S, 1], 'the waits grow, then start again after Resume');
  assert.equal(resumeCalls, 1);
  assert.ok(statuses.includes('Connection lost; trying again in 16 s (try 5 of 5)'));
  assert.ok(statuses.includes('Stopped: the connection was lost. Press Resume to go on.'));

  const never = device({ script: Array.from({ length: 20 }, () => 'stuck') });
  const cancelled = await send(never, { resumes: 0 });
  assert.equal(cancelled.outcome, 'threw AbortError', 'a cancel while waiting for Resume ends the file');
});

test('a cancelled signal ends the file without another request', async () => {
  const controller = new AbortController();
  controller.abort();
  const fake = device();
  const { outcome } = await send(fake, { signal: controller.signal });
  assert.equal(outcome, 'threw AbortError');
  assert.deepEqual(fake.log, []);
});
