// Whether the last command reached the server: every request reports here, the header shows it.

const listeners = new Set();
let reachable = null;

export function onConnectionChange(listener) {
  listeners.add(listener);
  if (reachable !== null) listener(reachable);
  return () => listeners.delete(listener);
}

export function reportReachable(value) {
  if (reachable === value) return;
  reachable = value;
  for (const listener of listeners) listener(value);
}
