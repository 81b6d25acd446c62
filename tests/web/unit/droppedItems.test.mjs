// Dropped folders walked through the browser's entry interface (a stand-in here): every file with
// its path, empty folders, folders read in several batches, and what could not be read.
import test from 'node:test';
import assert from 'node:assert/strict';
import { load } from './paths.mjs';

const { takeDroppedEntries, walkDroppedEntries } = await load('ui/droppedItems.js');

// A stand-in of the entry interface; a folder hands out its children `batch` at a time, as
// Chromium does with 100.
const fileEntry = (name, { broken = false } = {}) => ({
  name, isFile: true, isDirectory: false,
  file: (resolve, reject) => (broken ? reject(new Error('gone')) : resolve({ name, size: name.length })),
});
const folderEntry = (name, children, { batch = 2, broken = false } = {}) => ({
  name, isFile: false, isDirectory: true,
  createReader() {
    let at = 0;
    return {
      readEntries(resolve, reject) {
        if (broken) { reject(new Error('unreadable')); return; }
        const piece = children.slice(at, at + batch);
        at += piece.length;
        resolve(piece);
      },
    };
  },
});
const dropped = (...entries) => ({
  items: entries.map((entry) => ({
    kind: 'file',
    webkitGetAsEntry: () => entry,
    getAsFile: () => (entry.isDirectory ? null : { name: entry.name, size: entry.name.length }),
  })),
  files: [],
});

test('a dropped tree: files with their paths, empty folders, several batches per folder', async () => {
  const tree = folderEntry('Photos', [
    fileEntry('a.jpg'), fileEntry('b.jpg'), fileEntry('c.jpg'),
    folderEntry('2024', [fileEntry('d.jpg'), folderEntry('empty', [])]),
    folderEntry('unreadable', [], { broken: true }),
    fileEntry('vanished.jpg', { broken: true }),
  ]);
  const walked = await walkDroppedEntries(takeDroppedEntries(dropped(tree, fileEntry('loose.txt'))));
  assert.deepEqual(walked.items.map((item) => item.segments.join('/')), ['Photos/a.jpg', 'Photos/b.jpg', 'Photos/c.jpg', 'Photos/2024/d.jpg', 'loose.txt']);
  assert.deepEqual(walked.emptyFolders, [['Photos', '2024', 'empty']]);
  assert.deepEqual(walked.problems, [
    'The folder "Photos/unreadable" could not be read: unreadable',
    'The file "Photos/vanished.jpg" could not be read: gone',
  ]);
});

test('a browser without entries still gives the dropped files', async () => {
  const transfer = { items: [{ kind: 'string' }], files: [{ name: 'plain.txt', size: 1 }] };
  const walked = await walkDroppedEntries(takeDroppedEntries(transfer));
  assert.deepEqual(walked.items.map((item) => item.segments), [['plain.txt']]);
  assert.deepEqual(await walkDroppedEntries(takeDroppedEntries(null)), { items: [], emptyFolders: [], problems: [] });
});
