// Order of the listing: folders first, then by the chosen column.

import { kindLabel } from './format.js';

// A name's sort key: case folded, accents dropped, and every run of digits written as its width
// (one character) before the digits without leading zeros, so that a plain string comparison
// orders "a9" before "a10" and "alpha" before "Zeta". Comparing such keys is many times faster
// than a locale collator, which a 100,000-entry folder needs; short keys compare fastest.
const PLAIN_TEXT = /^[\x20-\x7e]*$/;
const DIGIT_RUNS = /\d+/g;

// Width 1 is "1" ... width 9 is "9"; wider numbers follow in character order.
function widthAndDigits(digits) {
  const plain = digits.length > 1 && digits.charCodeAt(0) === 48 ? digits.replace(/^0+(?=\d)/, '') : digits;
  return String.fromCharCode(48 + Math.min(plain.length, 200)) + plain;
}

function nameKey(name) {
  const folded = PLAIN_TEXT.test(name) ? name.toLowerCase() : name.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  return folded.replace(DIGIT_RUNS, widthAndDigits);
}

// Per listing (the entries array), worked out once: the folders and the files, each as entry
// indexes in name order, and each column's ascending order.
const orders = new WeakMap();

function byName(entries) {
  const keys = entries.map((entry) => nameKey(entry.name));
  const order = Array.from({ length: entries.length }, (_, index) => index);
  order.sort((a, b) => (keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : a - b));
  return {
    folders: order.filter((index) => entries[index].isFolder),
    files: order.filter((index) => !entries[index].isFolder),
    byColumn: new Map(),
  };
}

// Whole-number column values; null for the name column.
function columnValues(entries, key) {
  if (key === 'size') return Float64Array.from(entries, (entry) => entry.size);
  if (key === 'time') {
    let earliest = Infinity;
    for (const entry of entries) if (entry.lastWriteMs !== null && entry.lastWriteMs < earliest) earliest = entry.lastWriteMs;
    const unknown = Number.isFinite(earliest) ? earliest - 1 : 0;
    return Float64Array.from(entries, (entry) => entry.lastWriteMs ?? unknown);
  }
  if (key === 'kind') {
    const labels = entries.map(kindLabel);
    const distinct = [...new Set(labels)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    const rankOf = new Map(distinct.map((label, rank) => [label, rank]));
    return Float64Array.from(labels, (label) => rankOf.get(label));
  }
  return null;
}

// Orders a group (indexes in name order) by values, names breaking ties. When value and position
// fit together in one exact number, the numbers sort natively, without a comparison function.
function orderGroup(group, values) {
  if (!values || group.length < 2) return group;
  const count = group.length;
  let low = Infinity;
  let high = -Infinity;
  for (const index of group) {
    if (values[index] < low) low = values[index];
    if (values[index] > high) high = values[index];
  }
  if ((high - low + 1) * count < 2 ** 53) {
    const packed = new Float64Array(count);
    for (let position = 0; position < count; position++) packed[position] = (values[group[position]] - low) * count + position;
    packed.sort();
    const ordered = new Array(count);
    for (let position = 0; position < count; position++) ordered[position] = group[packed[position] % count];
    return ordered;
  }
  // The sort is stable, so entries of equal value keep their name order.
  return [...group].sort((a, b) => values[a] - values[b]);
}

// Folders always come first; the chosen column orders each group, and descending reverses the
// whole order of a group (its tie-breaks too). The list given is not changed.
export function sortEntries(entries, key, ascending) {
  let order = orders.get(entries);
  if (!order || order.folders.length + order.files.length !== entries.length) {
    order = byName(entries);
    orders.set(entries, order);
  }
  let column = order.byColumn.get(key);
  if (!column) {
    const values = columnValues(entries, key);
    column = { folders: orderGroup(order.folders, values), files: orderGroup(order.files, values) };
    order.byColumn.set(key, column);
  }
  const result = new Array(entries.length);
  let at = 0;
  for (const group of [column.folders, column.files]) {
    if (ascending) for (let position = 0; position < group.length; position++) result[at++] = entries[group[position]];
    else for (let position = group.length - 1; position >= 0; position--) result[at++] = entries[group[position]];
  }
  return result;
}
