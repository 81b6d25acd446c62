// The page's address holds the open folder and, after "?preview=", the file shown in a preview
// ("#/Docs/Notes?preview=a%20b.jpg"), so that links, reloads and the browser's Back and Forward
// buttons all land where the person was. Names are percent-encoded, so a "?" in one never shows.

const PREVIEW_KEY = '?preview=';

function splitHash(hash) {
  if (!hash.startsWith('#/')) return null;
  const at = hash.indexOf(PREVIEW_KEY);
  return at < 0 ? { folder: hash.slice(2), preview: null } : { folder: hash.slice(2, at), preview: hash.slice(at + PREVIEW_KEY.length) };
}

export function segmentsFromHash(hash = window.location.hash) {
  const parts = splitHash(hash);
  if (!parts) return null;
  try {
    return parts.folder.split('/').filter((part) => part.length > 0).map((part) => decodeURIComponent(part));
  } catch {
    return null;
  }
}

// The name of the file whose preview the address holds, or null.
export function previewFromHash(hash = window.location.hash) {
  const preview = splitHash(hash)?.preview;
  if (!preview) return null;
  try {
    return decodeURIComponent(preview);
  } catch {
    return null;
  }
}

export function hashFromSegments(segments, preview = null) {
  const folder = `#/${segments.map((segment) => encodeURIComponent(segment)).join('/')}`;
  return preview === null ? folder : `${folder}${PREVIEW_KEY}${encodeURIComponent(preview)}`;
}

// Opening a folder adds a history entry; the first folder shown replaces the current one.
export function showSegments(segments, { replace = false, preview = null } = {}) {
  const hash = hashFromSegments(segments, preview);
  if (window.location.hash === hash) return false;
  if (replace) window.history.replaceState(window.history.state, '', hash);
  else window.location.hash = hash;
  return true;
}
