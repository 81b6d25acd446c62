// Reads what was dropped on the page: files, and folders with everything in them, as relative paths.

// The entries must be taken while the drop event runs: the browser empties the DataTransfer after.
export function takeDroppedEntries(dataTransfer) {
  const taken = [];
  for (const item of [...(dataTransfer?.items ?? [])]) {
    if (item.kind !== 'file') continue;
    const entry = item.webkitGetAsEntry?.() ?? null;
    const file = entry?.isDirectory ? null : item.getAsFile();
    if (entry || file) taken.push({ entry, file });
  }
  // A browser without items still gives the plain file list.
  if (taken.length === 0) for (const file of [...(dataTransfer?.files ?? [])]) taken.push({ entry: null, file });
  return taken;
}

const readBatch = (reader) => new Promise((resolve, reject) => reader.readEntries(resolve, reject));
const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));

// A folder reader hands out its entries a batch at a time until it hands out none.
async function readAll(directory) {
  const reader = directory.createReader();
  const entries = [];
  for (;;) {
    const batch = await readBatch(reader);
    if (batch.length === 0) return entries;
    entries.push(...batch);
  }
}

// Walks the taken entries. Resolves { items: [{ segments, file }], emptyFolders: [segments],
// problems: [sentence] } with every name relative to the drop.
export async function walkDroppedEntries(taken) {
  const items = [];
  const emptyFolders = [];
  const problems = [];
  const walk = async (entry, segments) => {
    if (entry.isDirectory) {
      let children;
      try {
        children = await readAll(entry);
      } catch (error) {
        problems.push(`The folder "${segments.join('/')}" could not be read: ${error?.message ?? error}`);
        return;
      }
      if (children.length === 0) emptyFolders.push(segments);
      for (const child of children) await walk(child, [...segments, child.name]);
      return;
    }
    try {
      items.push({ segments, file: await fileOf(entry) });
    } catch (error) {
      problems.push(`The file "${segments.join('/')}" could not be read: ${error?.message ?? error}`);
    }
  };
  for (const { entry, file } of taken) {
    if (entry?.isDirectory) await walk(entry, [entry.name]);
    else if (file) items.push({ segments: [file.name], file });
    else if (entry) await walk(entry, [entry.name]);
  }
  return { items, emptyFolders, problems };
}
