// After a refused move, looks at the folders concerned to tell the person what stood in the way.

import { listFolder } from '../net/commandClient.js';
import { MOVE_FOLDER_MISSING, MOVE_SOURCE_GONE, MOVE_TARGET_EXISTS } from './outcomes.js';
import { joinPath, splitPath } from './paths.js';

async function namesIn(segments) {
  try {
    return new Map((await listFolder(joinPath(segments))).entries.map((entry) => [entry.name, entry]));
  } catch {
    return null;
  }
}

async function folderExists(segments) {
  if (segments.length === 0) return true;
  const names = await namesIn(segments.slice(0, -1));
  return names === null ? null : names.get(segments.at(-1))?.isFolder === true;
}

// Resolves { reason, folder } (reason null when nothing could be told); the paths are the ones
// the move command was given.
export async function diagnoseMove(sourcePath, targetPath) {
  const source = splitPath(sourcePath);
  const target = splitPath(targetPath);
  const targetFolder = target.slice(0, -1);
  const targetNames = await namesIn(targetFolder);
  if (targetNames?.has(target.at(-1))) return { reason: MOVE_TARGET_EXISTS, folder: joinPath(targetFolder) };
  if ((await folderExists(targetFolder)) === false) return { reason: MOVE_FOLDER_MISSING, folder: joinPath(targetFolder) };
  const sourceNames = await namesIn(source.slice(0, -1));
  if (sourceNames && !sourceNames.has(source.at(-1))) return { reason: MOVE_SOURCE_GONE, folder: '' };
  return { reason: null, folder: '' };
}
