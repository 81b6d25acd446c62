// Name order of large listings: numbers by value, case and accents aside, cached column orders.
import test from 'node:test';
import assert from 'node:assert/strict';
import { load } from './paths.mjs';

const { sortEntries } = await load('ui/sorting.js');
const file = (name, size = 0, lastWriteMs = null) => ({ name, isFolder: false, size, lastWriteMs });

test('numbers in names by value, case and accents aside', () => {
  const names = ['a100', 'A10', 'a9', 'a010x', 'b', 'Émile', 'emil', 'x2y', 'x10y', 'photo 12345678901 b', 'photo 9 b', '!first'];
  const order = sortEntries(names.map((name) => file(name)), 'name', true).map((entry) => entry.name);
  assert.deepEqual(order, ['!first', 'a9', 'A10', 'a010x', 'a100', 'b', 'emil', 'Émile', 'photo 9 b', 'photo 12345678901 b', 'x2y', 'x10y']);
});

test('each column of one listing, both ways, ties by name', () => {
  const entries = [file('c', 5, 30), file('a', 5, null), file('b', 1, 30), { name: 'Z', isFolder: true, size: 0, lastWriteMs: 1 }];
  const cases = [
    ['size', true, ['Z', 'b', 'a', 'c']], ['size', false, ['Z', 'c', 'a', 'b']],
    ['time', true, ['Z', 'a', 'b', 'c']], ['time', false, ['Z', 'c', 'b', 'a']],
    ['name', false, ['Z', 'c', 'b', 'a']], ['size', true, ['Z', 'b', 'a', 'c']],
  ];
  for (const [key, ascending, expected] of cases) {
    assert.deepEqual(sortEntries(entries, key, ascending).map((entry) => entry.name), expected, `${key} ${ascending}`);
  }
  assert.deepEqual(entries.map((entry) => entry.name), ['c', 'a', 'b', 'Z'], 'the listing itself is left as it was');
});

test('sizes too large to pack with their position still sort', () => {
  const entries = [file('big', 2 ** 52), file('small', 1), file('mid', 2 ** 40)];
  assert.deepEqual(sortEntries(entries, 'size', true).map((entry) => entry.name), ['small', 'mid', 'big']);
});
