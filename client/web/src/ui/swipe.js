// A finger's sideways swipe over a preview: which way it steps through the files.

// A swipe is at least this long (CSS pixels) and more sideways than up or down.
export const SWIPE_DISTANCE = 60;

// +1 (next) for a swipe to the left, -1 (previous) to the right, 0 for anything else.
export function swipeStep(deltaX, deltaY) {
  if (Math.abs(deltaX) < SWIPE_DISTANCE || Math.abs(deltaY) * 2 > Math.abs(deltaX)) return 0;
  return deltaX < 0 ? 1 : -1;
}
