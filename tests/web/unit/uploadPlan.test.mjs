// Upload batches: planning folders and targets, the names taken on the device, the free names of
// "keep both", and the run with its cancels and failures (against a stand-in device).
import test from 'node:test';
import assert from 'node:assert/strict';
import { load } from './paths.mjs';

const plan = await load('ui/uploadPlan.js');
const run = await load('ui/uploadBatch.js');
const { RESULT_EXISTS_FILE, RESULT_EXISTS_FOLDER, RESULT_OK } = await load('protocol/constants.js');

const file = (size = 4) => ({ size });
const item = (path, size = 4) => ({ segments: path.split('/'), file: file(size) });

test('free names for "keep both"', () => {
  const cases = [
    { name: 'a.txt', taken: ['a.txt'], expected: 'a (2).txt' },
    { name: 'a.txt', taken: ['a.txt', 'a (2).txt', 'a (3).txt'], expected: 'a (4).txt' },
    { name: 'archive.tar.gz', taken: [], expected: 'archive.tar (2).gz' },
    { name: 'README', taken: ['README'], expected: 'README (2)' },
    { name: '.profile', taken: ['.profile'], expected: '.profile (2)' },
    { name: 'x.', taken: [], expected: 'x (2).' },
  ];
  for (const { name, taken, expected } of cases) assert.equal(plan.freeName(name, new Set(taken)), expected, name);
});

test('a batch plans each folder once, parents first, and refuses names that hold a separator', () => {
  const result = plan.planBatch(
    [item('Top/b/c/one.txt'), item('Top/two.txt'), item('Top/b/three.txt'), item('Top/bad\\name.txt'), item('loose.txt')],
    [['Top', 'empty'], ['Top', 'b', 'c']],
  );
  assert.deepEqual(result.folders, [['Top'], ['Top', 'b'], ['Top', 'empty'], ['Top', 'b', 'c']]);
  assert.deepEqual(result.files.map((entry) => entry.segments.join('/')), ['loose.txt', 'Top/b/c/one.txt', 'Top/b/three.txt', 'Top/two.txt'], 'path order, numbers by value');
  assert.equal(result.refused.length, 1);
  assert.match(result.refused[0].reason, /bad\\name\.txt/);
});

// A stand-in device: folder paths ("\"-joined below the root) to { name: isFolder }.
function device(tree) {
  const listed = [];
  return {
    listed,
    async listFolder(path) {
      listed.push(path);
      const entries = Object.entries(tree[path] ?? {}).map(([name, isFolder]) => ({ name, isFolder }));
      return { entries, truncated: false };
    },
  };
}

test('the survey lists only folders that exist, and finds every name taken', async () => {
  const fake = device({
    Base: { Top: true, 'loose.txt': false, 'Blocker': false },
    'Base\\Top': { 'two.txt': false, b: true, 'three.txt': true },
    'Base\\Top\\b': { 'deep.txt': false },
  });
  const batch = plan.planBatch([
    item('Top/two.txt'), item('Top/three.txt'), item('Top/b/deep.txt'), item('Top/b/fresh.txt'),
    item('Top/new/x.txt'), item('loose.txt'), item('Blocker/y.txt'), item('other.txt'),
  ]);
  const survey = await plan.surveyTargets(batch, ['Base'], fake.listFolder);
  assert.deepEqual(fake.listed, ['Base', 'Base\\Top', 'Base\\Top\\b'], 'new and blocked folders are not listed');
  const conflicts = plan.findConflicts(batch, survey);
  const names = conflicts.map((conflict) => `${batch.files[conflict.index].segments.join('/')}${conflict.takenByFolder ? ' (folder)' : ''}`);
  assert.deepEqual(names, ['loose.txt', 'Top/b/deep.txt', 'Top/three.txt (folder)', 'Top/two.txt']);

  const outcome = (choice) => plan.resolveBatch(batch, survey, conflicts, choice).files
    .map((job) => `${job.segments.join('/')}:${job.skip ? 'skip' : (job.failReason ? 'fail' : 'send')}`);
  const cases = [
    { choice: plan.CONFLICT_REPLACE, expected: ['Blocker/y.txt:fail', 'loose.txt:send', 'other.txt:send', 'Top/b/deep.txt:send', 'Top/b/fresh.txt:send', 'Top/new/x.txt:send', 'Top/three.txt:fail', 'Top/two.txt:send'] },
    { choice: plan.CONFLICT_SKIP, expected: ['Blocker/y.txt:fail', 'loose.txt:skip', 'other.txt:send', 'Top/b/deep.txt:skip', 'Top/b/fresh.txt:send', 'Top/new/x.txt:send', 'Top/three.txt:skip', 'Top/two.txt:skip'] },
    { choice: plan.CONFLICT_KEEP_BOTH, expected: ['Blocker/y.txt:fail', 'loose (2).txt:send', 'other.txt:send', 'Top/b/deep (2).txt:send', 'Top/b/fresh.txt:send', 'Top/new/x.txt:send', 'Top/three (2).txt:send', 'Top/two (2).txt:send'] },
  ];
  for (const { choice, expected } of cases) assert.deepEqual(outcome(choice), expected, choice);
  const folders = plan.resolveBatch(batch, survey, conflicts, plan.CONFLICT_REPLACE).folders;
  assert.deepEqual(folders.map((folder) => `${folder.segments.join('/')}:${folder.state}`),
    ['Top:exists', 'Blocker:blocked', 'Top/b:exists', 'Top/new:new']);
});

test('"keep both" never hands one free name to two files of the batch', async () => {
  const fake = device({ '': { 'a.txt': false, 'a (2).txt': false } });
  const batch = plan.planBatch([item('a.txt'), item('a (3).txt')]);
  const survey = await plan.surveyTargets(batch, [], fake.listFolder);
  const conflicts = plan.findConflicts(batch, survey);
  const files = plan.resolveBatch(batch, survey, conflicts, plan.CONFLICT_KEEP_BOTH).files;
  assert.deepEqual(files.map((job) => `${job.source.join('/')} → ${job.segments.join('/')}`), ['a (3).txt → a (3).txt', 'a.txt → a (4).txt']);
});

// Runs a resolved batch against stand-ins; `send` decides each file's fate by its path.
async function runBatch(work, { send, createWord = () => RESULT_OK, concurrency = 2, during = () => {} }) {
  const made = [];
  const sent = [];
  let inFlight = 0;
  let mostInFlight = 0;
  const batch = new run.UploadBatch(work, {
    baseSegments: ['Base'],
    concurrency,
    createFolder: async (path) => { made.push(path); return createWord(path); },
    sendFile: async ({ path, file, signal, onProgress }) => {
      inFlight += 1;
      mostInFlight = Math.max(mostInFlight, inFlight);
      try {
        sent.push(path);
        await new Promise((resolve) => setTimeout(resolve, 5));
        if (signal.aborted) throw new DOMException('cancelled', 'AbortError');
        onProgress(file.size);
        return send(path);
      } finally {
        inFlight -= 1;
      }
    },
  });
  const running = batch.run();
  during(batch);
  await running;
  return { batch, made, sent, mostInFlight };
}

const resolvedNew = (items, emptyFolders = []) => {
  const batch = plan.planBatch(items, emptyFolders);
  const folderState = new Map([['', plan.FOLDER_EXISTS], ...batch.folders.map((folder) => [folder.join('\u0000'), plan.FOLDER_NEW])]);
  return plan.resolveBatch(batch, { folderState, listings: new Map([['', new Map()]]) }, [], plan.CONFLICT_REPLACE);
};

test('a batch makes its folders first, sends a few files at once and counts them', async () => {
  const work = resolvedNew([item('T/a', 10), item('T/s/b', 20), item('T/c', 30), item('T/d', 40), item('T/e', 50)], [['T', 'empty']]);
  const { batch, made, sent, mostInFlight } = await runBatch(work, { send: (path) => (path.endsWith('c') ? 'disk full' : null) });
  assert.deepEqual(made, ['Base\\T', 'Base\\T\\s', 'Base\\T\\empty']);
  assert.equal(sent.length, 5);
  assert.equal(mostInFlight, 2);
  assert.deepEqual(batch.files.map((job) => `${job.segments.join('/')}:${job.state}`), ['T/a:done', 'T/c:failed', 'T/d:done', 'T/e:done', 'T/s/b:done']);
  assert.equal(batch.files[1].reason, 'disk full');
  const counts = batch.counts;
  assert.deepEqual([counts.done, counts.failed, counts.sentBytes, batch.totalBytes], [4, 1, 120, 150]);
});

test('a folder that cannot be made fails the files meant for it, and only those', async () => {
  const work = resolvedNew([item('T/zz', 1), item('T/bad/x', 1), item('T/bad/deeper/y', 1)]);
  const cases = [
    { word: RESULT_EXISTS_FOLDER, states: ['done', 'done', 'done'] },
    { word: RESULT_EXISTS_FILE, states: ['failed', 'failed', 'done'] },
    { word: 4004, states: ['failed', 'failed', 'done'] },
  ];
  for (const { word, states } of cases) {
    const { batch } = await runBatch(work, { send: () => null, createWord: (path) => (path === 'Base\\T\\bad' ? word : RESULT_OK) });
    assert.deepEqual(batch.files.map((job) => job.state), states, `create word ${word}`);
  }
});

test('cancel of one file, and of the whole batch', async () => {
  const work = resolvedNew([item('a'), item('b'), item('c'), item('d'), item('e')]);
  const one = await runBatch(work, { send: () => null, concurrency: 1, during: (batch) => batch.cancelFile(2) });
  assert.deepEqual(one.batch.files.map((job) => job.state), ['done', 'done', 'cancelled', 'done', 'done']);
  assert.ok(!one.sent.includes('Base\\c'), 'a file cancelled while waiting is never sent');

  const all = await runBatch(work, {
    send: () => null,
    concurrency: 2,
    during: (batch) => setTimeout(() => batch.cancel(), 1),
  });
  assert.deepEqual(all.batch.files.map((job) => job.state), ['cancelled', 'cancelled', 'cancelled', 'cancelled', 'cancelled']);
  assert.ok(all.batch.finished);
  assert.equal(all.sent.length, 2, 'nothing more leaves once the batch is cancelled');
});

// Runs a resolved batch whose small files go several to a request; `group` answers a request's
// paths (an outcome per file answered, or a thrown error), `send` each file sent on its own.
async function runGrouped(work, { group, send = () => null, concurrency = 2, during = () => {} }) {
  const groups = [];
  const singles = [];
  const batch = new run.UploadBatch(work, {
    baseSegments: ['Base'],
    concurrency,
    createFolder: async () => RESULT_OK,
    sendFile: async ({ path, signal }) => {
      singles.push(path);
      await new Promise((resolve) => setTimeout(resolve, 2));
      if (signal.aborted) throw new DOMException('cancelled', 'AbortError');
      return send(path);
    },
    sendGroup: async ({ items, signal }) => {
      const paths = items.map((entry) => entry.path);
      groups.push(paths);
      await new Promise((resolve) => setTimeout(resolve, 5));
      if (signal.aborted) throw new DOMException('cancelled', 'AbortError');
      return group(paths);
    },
  });
  const running = batch.run();
  during(batch);
  await running;
  return { batch, groups, singles };
}

test('small files go several to a request, large ones alone, and each gets its own outcome', async () => {
  const names = Array.from({ length: 10 }, (_, index) => `f${index}`);
  const work = resolvedNew([...names.map((name) => item(name, 10)), item('large', 300 * 1024)]);
  const { batch, groups, singles } = await runGrouped(work, {
    group: (paths) => paths.map((path) => (path === 'Base\\f3' ? 'disk full' : null)),
  });
  assert.ok(groups.length >= 2, 'the small files are shared out among the requests at once');
  assert.ok(groups.every((paths) => paths.length > 1 && paths.length <= 64));
  // Each file leaves once: in a request of several, or alone when it is the last of its share.
  assert.deepEqual([...groups.flat(), ...singles].sort(), [...names, 'large'].map((name) => `Base\\${name}`).sort());
  assert.ok(singles.includes('Base\\large'));
  assert.ok(groups.flat().length >= 8);
  const states = Object.fromEntries(batch.files.map((job) => [job.segments.join('/'), job.state]));
  assert.equal(states.f3, 'failed');
  assert.equal(batch.files.find((job) => job.segments[0] === 'f3').reason, 'disk full');
  assert.equal(Object.values(states).filter((state) => state === 'done').length, 10);
  assert.equal(batch.counts.sentBytes, 9 * 10 + 300 * 1024);
});

test('files a request left unanswered go again one by one; a refused request fails its files', async () => {
  const work = resolvedNew(['a', 'b', 'c', 'd'].map((name) => item(name)));
  const cases = [
    { label: 'the first two answered', group: (paths) => paths.slice(0, 2).map(() => null), singles: 2, states: ['done', 'done', 'done', 'done'] },
    { label: 'a drop: none answered', group: () => [], singles: 4, states: ['done', 'done', 'done', 'done'] },
    { label: 'refused', group: () => { throw new Error('refused by the device'); }, singles: 0, states: ['failed', 'failed', 'failed', 'failed'] },
  ];
  for (const { label, group, singles, states } of cases) {
    const outcome = await runGrouped(work, { group, concurrency: 1 });
    assert.equal(outcome.singles.length, singles, label);
    assert.deepEqual(outcome.batch.files.map((job) => job.state), states, label);
  }
});

test('cancel of a file on its way in a group stops that request; the others go on their own', async () => {
  const work = resolvedNew(['a', 'b', 'c'].map((name) => item(name)));
  const { batch, singles } = await runGrouped(work, {
    group: (paths) => paths.map(() => null),
    concurrency: 1,
    during: (running) => setTimeout(() => running.cancelFile(1), 1),
  });
  assert.deepEqual(batch.files.map((job) => job.state), ['done', 'cancelled', 'done']);
  assert.deepEqual(singles, ['Base\\a', 'Base\\c']);
});
