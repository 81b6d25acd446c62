// Which files the page can preview, and how (by the name's extension), and the text of a file's head.

const KINDS = {
  picture: ['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'avif', 'ico'],
  text: [
    'txt', 'md', 'log', 'csv', 'tsv', 'json', 'c', 'cc', 'cpp', 'cxx', 'h', 'hh', 'hpp', 'js', 'mjs', 'ts', 'py', 'sh',
    'ini', 'conf', 'cfg', 'yaml', 'yml', 'toml', 'css', 'java', 'rs', 'go', 'rb', 'pl', 'sql',
    // Markup is shown as its text and never rendered: a file must not run in the page's origin.
    'html', 'htm', 'xhtml', 'svg', 'xml',
  ],
  pdf: ['pdf'],
  audio: ['mp3', 'ogg', 'oga', 'opus', 'wav', 'flac', 'm4a'],
  video: ['mp4', 'm4v', 'webm', 'ogv', 'mov'],
};

const KIND_BY_EXTENSION = new Map(Object.entries(KINDS).flatMap(([kind, extensions]) => extensions.map((extension) => [extension, kind])));

// A text preview shows the file's first mebibyte.
export const TEXT_PREVIEW_BYTES = 1024 * 1024;

// 'picture', 'text', 'pdf', 'audio', 'video', or null for a folder or a file the page does not show.
export function previewKind(entry) {
  if (entry.isFolder) return null;
  const dot = entry.name.lastIndexOf('.');
  if (dot <= 0 || dot === entry.name.length - 1) return null;
  return KIND_BY_EXTENSION.get(entry.name.slice(dot + 1).toLowerCase()) ?? null;
}

// The file's first bytes as text: UTF-8 (bad sequences become U+FFFD); a character split by the
// cut is left out rather than shown broken. `total` is the file's size (null when unknown).
export function textOfHead(bytes, total) {
  const cut = total !== null ? total > bytes.length : bytes.length >= TEXT_PREVIEW_BYTES;
  const decoder = new TextDecoder('utf-8', { ignoreBOM: false });
  const text = decoder.decode(bytes, { stream: cut });
  return { text, cut };
}
