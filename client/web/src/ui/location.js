// The page's address holds the open folder ("#/Docs/Notes"), so that links, reloads and the
// browser's Back and Forward buttons all land where the person was.

export function segmentsFromHash(hash = window.location.hash) {
  if (!hash.startsWith('#/')) return null;
  const parts = hash.slice(2).split('/').filter((part) => part.length > 0);
  try {
    return parts.map((part) => decodeURIComponent(part));
  } catch {
    return null;
  }
}

export function hashFromSegments(segments) {
  return `#/${segments.map((segment) => encodeURIComponent(segment)).join('/')}`;
}

// Opening a folder adds a history entry; the first folder shown replaces the current one.
export function showSegments(segments, { replace = false } = {}) {
  const hash = hashFromSegments(segments);
  if (window.location.hash === hash) return false;
  if (replace) window.history.replaceState(null, '', hash);
  else window.location.hash = hash;
  return true;
}
