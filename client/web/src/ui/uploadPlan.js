// Plans an upload batch: the folders to make, the target of each file, the names already taken.

import { isPlainName, joinPath } from './paths.js';

// What to do with a file whose name is taken in its target folder.
export const CONFLICT_REPLACE = 'replace';
export const CONFLICT_SKIP = 'skip';
export const CONFLICT_KEEP_BOTH = 'keep-both';

// Where a planned folder stands on the device before the batch runs.
export const FOLDER_NEW = 'new';
export const FOLDER_EXISTS = 'exists';
export const FOLDER_BLOCKED = 'blocked';

const key = (segments) => segments.join('\u0000');

// items: [{ segments: ['Photos', '2024', 'a.jpg'], file }] relative to the batch's target folder,
// plus emptyFolders: [['Photos', 'empty']]. Returns { folders, files, refused }: folders top-down,
// each once; files in path order; refused holds the items whose names cannot be carried
// (a "\" would make the device read another folder) with the reason.
export function planBatch(items, emptyFolders = []) {
  const folders = [];
  const seen = new Set();
  const addFolders = (segments) => {
    for (let depth = 1; depth <= segments.length; depth++) {
      const folder = segments.slice(0, depth);
      const folderKey = key(folder);
      if (seen.has(folderKey)) continue;
      seen.add(folderKey);
      folders.push(folder);
    }
  };
  const files = [];
  const refused = [];
  for (const item of items) {
    const bad = item.segments.find((segment) => !isPlainName(segment));
    if (item.segments.length === 0 || bad !== undefined) {
      refused.push({ ...item, reason: `the name "${bad ?? ''}" holds "\\" or "/", which would lead to another folder` });
      continue;
    }
    addFolders(item.segments.slice(0, -1));
    files.push({ segments: item.segments, file: item.file });
  }
  for (const segments of emptyFolders) if (segments.every(isPlainName)) addFolders(segments);
  folders.sort((a, b) => a.length - b.length);
  // Pickers and drops hand files over in no useful order; a person reads the lines by path.
  files.sort((a, b) => comparePaths(a.segments, b.segments));
  return { folders, files, refused };
}

const collator = new Intl.Collator(undefined, { numeric: true });

export function comparePaths(a, b) {
  for (let at = 0; at < Math.min(a.length, b.length); at++) {
    const order = collator.compare(a[at], b[at]) || (a[at] < b[at] ? -1 : (a[at] > b[at] ? 1 : 0));
    if (order !== 0) return order;
  }
  return a.length - b.length;
}

// The first of "name (2).ext", "name (3).ext", … that is not in `taken` (a Set of names).
// A leading dot is part of the name, not an extension: ".profile" becomes ".profile (2)".
export function freeName(name, taken) {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : '';
  for (let number = 2; ; number++) {
    const candidate = `${stem} (${number})${extension}`;
    if (!taken.has(candidate)) return candidate;
  }
}

// Walks the planned folders against the device: listFolder(path) resolves { entries } of an
// existing folder. Lists the batch's target and every planned folder that exists already (a new
// folder holds nothing to collide with). Resolves { folderState: Map(key → state), listings:
// Map(key → Map(name → isFolder)) }.
export async function surveyTargets(plan, baseSegments, listFolder) {
  const listings = new Map();
  const folderState = new Map();
  const list = async (relative) => {
    const { entries } = await listFolder(joinPath([...baseSegments, ...relative]));
    listings.set(key(relative), new Map(entries.map((entry) => [entry.name, entry.isFolder])));
  };
  await list([]);
  folderState.set(key([]), FOLDER_EXISTS);
  for (const folder of plan.folders) {
    const parentState = folderState.get(key(folder.slice(0, -1)));
    let state = FOLDER_NEW;
    if (parentState === FOLDER_BLOCKED) state = FOLDER_BLOCKED;
    else if (parentState === FOLDER_EXISTS) {
      const taken = listings.get(key(folder.slice(0, -1))).get(folder.at(-1));
      if (taken === true) state = FOLDER_EXISTS;
      else if (taken === false) state = FOLDER_BLOCKED;
    }
    folderState.set(key(folder), state);
    if (state === FOLDER_EXISTS) await list(folder);
  }
  return { folderState, listings };
}

// The files whose names are taken in folders that exist: [{ index, takenByFolder }].
export function findConflicts(plan, survey) {
  const conflicts = [];
  plan.files.forEach((item, index) => {
    const parent = key(item.segments.slice(0, -1));
    if (survey.folderState.get(parent) !== FOLDER_EXISTS) return;
    const taken = survey.listings.get(parent).get(item.segments.at(-1));
    if (taken !== undefined) conflicts.push({ index, takenByFolder: taken });
  });
  return conflicts;
}

// Turns the plan into the batch's work once the person has chosen for the conflicts:
// folders: [{ segments, state }] to create (new ones only; blocked ones are reported),
// files: [{ segments (the target, renamed if kept both), source segments, file, skip, failReason }].
export function resolveBatch(plan, survey, conflicts, choice) {
  const conflicting = new Map(conflicts.map((conflict) => [conflict.index, conflict]));
  // Names taken per folder, growing as "keep both" hands out new ones, so two renamed files of
  // one batch never land on the same name.
  const taken = new Map();
  const takenIn = (parent) => {
    if (!taken.has(parent)) {
      const listing = survey.listings.get(parent);
      taken.set(parent, new Set(listing ? listing.keys() : []));
    }
    return taken.get(parent);
  };
  for (const item of plan.files) takenIn(key(item.segments.slice(0, -1))).add(item.segments.at(-1));

  const folders = plan.folders.map((segments) => ({ segments, state: survey.folderState.get(key(segments)) }));
  const files = plan.files.map((item, index) => {
    const parentSegments = item.segments.slice(0, -1);
    const parentState = survey.folderState.get(key(parentSegments));
    const job = { source: item.segments, segments: item.segments, file: item.file, skip: false, failReason: null };
    if (parentState === FOLDER_BLOCKED) {
      const blocker = firstBlocked(parentSegments, survey);
      return { ...job, failReason: `a file named "${blocker.at(-1)}" is where its folder should be` };
    }
    const conflict = conflicting.get(index);
    if (!conflict) return job;
    if (choice === CONFLICT_SKIP) return { ...job, skip: true };
    if (choice === CONFLICT_KEEP_BOTH) {
      const names = takenIn(key(parentSegments));
      const name = freeName(item.segments.at(-1), names);
      names.add(name);
      return { ...job, segments: [...parentSegments, name] };
    }
    if (conflict.takenByFolder) return { ...job, failReason: 'a folder of that name is in the way' };
    return job;
  });
  return { folders, files };
}

function firstBlocked(segments, survey) {
  for (let depth = 1; depth <= segments.length; depth++) {
    const folder = segments.slice(0, depth);
    if (survey.folderState.get(key(folder)) === FOLDER_BLOCKED) return folder;
  }
  return segments;
}
