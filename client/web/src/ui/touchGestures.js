// Touch on the live screen: a tap is a left click, a long press a right click, one finger moved a
// drag with the left button, and two fingers moved up or down the wheel.

export const LONG_PRESS_MS = 550;
// A finger that moves less than this (CSS pixels) still taps.
export const MOVE_SLOP = 10;
// Two fingers moved this far (CSS pixels) turn the wheel one step.
export const WHEEL_STEP = 40;

const LEFT = 1;
const RIGHT = 4;

// Fed with the touch pointer events of one element; tells what to send through onPointer(point,
// buttons) and onWheel(verticalSteps). A point is whatever the caller made of the event's place
// (screen pixels); client x and y measure the movement.
export class TouchGestures {
  // setTimer and clearTimer stand in for the window's timers in tests.
  constructor({
    onPointer, onWheel, setTimer = (callback, delay) => setTimeout(callback, delay), clearTimer = (timer) => clearTimeout(timer),
  }) {
    this.onPointer = onPointer;
    this.onWheel = onWheel;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.fingers = new Map(); // pointer id -> { clientX, clientY }
    this.reset();
  }

  reset() {
    if (this.timer) this.clearTimer(this.timer);
    this.timer = 0;
    this.mode = 'idle'; // idle, pending, dragging, pressed (long press done), scrolling
    this.start = null;
    this.point = null;
    this.scrollRest = 0;
    this.scrollY = 0;
  }

  down(id, clientX, clientY, point) {
    this.fingers.set(id, { clientX, clientY });
    if (this.fingers.size === 1) {
      this.reset();
      this.mode = 'pending';
      this.start = { clientX, clientY };
      this.point = point;
      this.timer = this.setTimer(() => this.longPress(), LONG_PRESS_MS);
      return;
    }
    // A second finger: whatever one finger began becomes a scroll.
    if (this.mode === 'dragging') this.onPointer(this.point, 0);
    if (this.timer) this.clearTimer(this.timer);
    this.timer = 0;
    this.mode = 'scrolling';
    this.scrollY = this.averageY();
    this.scrollRest = 0;
  }

  move(id, clientX, clientY, point) {
    if (!this.fingers.has(id)) return;
    this.fingers.set(id, { clientX, clientY });
    if (this.mode === 'pending') {
      if (Math.hypot(clientX - this.start.clientX, clientY - this.start.clientY) < MOVE_SLOP) return;
      this.clearTimer(this.timer);
      this.timer = 0;
      this.mode = 'dragging';
      this.onPointer(this.point, LEFT);
    }
    if (this.mode === 'dragging') {
      this.point = point;
      this.onPointer(point, LEFT);
    } else if (this.mode === 'scrolling') {
      const y = this.averageY();
      // Fingers moving up bring what is below into view: the wheel turns down.
      this.scrollRest += this.scrollY - y;
      this.scrollY = y;
      const steps = Math.trunc(this.scrollRest / WHEEL_STEP);
      if (steps !== 0) {
        this.scrollRest -= steps * WHEEL_STEP;
        this.onWheel(steps);
      }
    }
  }

  up(id) {
    if (!this.fingers.delete(id)) return;
    if (this.mode === 'pending') {
      this.onPointer(this.point, LEFT);
      this.onPointer(this.point, 0);
      this.reset();
    } else if (this.mode === 'dragging') {
      this.onPointer(this.point, 0);
      this.reset();
    } else if (this.fingers.size === 0) {
      this.reset();
    } else if (this.mode === 'scrolling') {
      this.scrollY = this.averageY();
    }
  }

  // The browser took the touch away (a system gesture): nothing may stay pressed.
  cancel() {
    if (this.mode === 'dragging') this.onPointer(this.point, 0);
    this.fingers.clear();
    this.reset();
  }

  longPress() {
    this.timer = 0;
    if (this.mode !== 'pending') return;
    this.mode = 'pressed';
    this.onPointer(this.point, RIGHT);
    this.onPointer(this.point, 0);
  }

  averageY() {
    let sum = 0;
    for (const finger of this.fingers.values()) sum += finger.clientY;
    return sum / Math.max(1, this.fingers.size);
  }
}
