// Touch on the live screen: taps, long presses, drags and two-finger scrolls become the right
// pointer and wheel messages, and nothing stays pressed.
import test from 'node:test';
import assert from 'node:assert/strict';
import { load } from './paths.mjs';

const { LONG_PRESS_MS, TouchGestures, WHEEL_STEP } = await load('ui/touchGestures.js');

// Runs steps against a gesture reader with a hand-driven timer; the messages it asked for.
function play(steps) {
  const sent = [];
  let pending = null;
  const gestures = new TouchGestures({
    onPointer: (point, buttons) => sent.push(['pointer', point, buttons]),
    onWheel: (steps_) => sent.push(['wheel', steps_]),
    setTimer: (callback, delay) => { pending = { callback, delay }; return 1; },
    clearTimer: () => { pending = null; },
  });
  for (const [what, ...args] of steps) {
    if (what === 'wait') {
      if (pending && args[0] >= pending.delay) { const { callback } = pending; pending = null; callback(); }
    } else if (what === 'down') gestures.down(args[0], args[1], args[2], `p${args[1]},${args[2]}`);
    else if (what === 'move') gestures.move(args[0], args[1], args[2], `p${args[1]},${args[2]}`);
    else if (what === 'up') gestures.up(args[0]);
    else if (what === 'cancel') gestures.cancel();
  }
  return sent;
}

test('each gesture sends what a mouse would', () => {
  const cases = [
    { name: 'a tap is a left click where it was', steps: [['down', 1, 10, 20], ['up', 1]],
      sent: [['pointer', 'p10,20', 1], ['pointer', 'p10,20', 0]] },
    { name: 'a tap that wobbles a little still taps', steps: [['down', 1, 10, 20], ['move', 1, 14, 23], ['up', 1]],
      sent: [['pointer', 'p10,20', 1], ['pointer', 'p10,20', 0]] },
    { name: 'a long press is a right click, and the lifting sends nothing more',
      steps: [['down', 1, 10, 20], ['wait', LONG_PRESS_MS], ['up', 1]],
      sent: [['pointer', 'p10,20', 4], ['pointer', 'p10,20', 0]] },
    { name: 'a short hold is no long press', steps: [['down', 1, 10, 20], ['wait', LONG_PRESS_MS - 1], ['up', 1]],
      sent: [['pointer', 'p10,20', 1], ['pointer', 'p10,20', 0]] },
    { name: 'one finger moved drags with the left button',
      steps: [['down', 1, 10, 20], ['move', 1, 40, 20], ['move', 1, 60, 25], ['wait', LONG_PRESS_MS], ['up', 1]],
      sent: [['pointer', 'p10,20', 1], ['pointer', 'p40,20', 1], ['pointer', 'p60,25', 1], ['pointer', 'p60,25', 0]] },
    { name: 'two fingers moved up turn the wheel down, a step each WHEEL_STEP',
      steps: [['down', 1, 10, 300], ['down', 2, 60, 300], ['move', 1, 10, 300 - WHEEL_STEP], ['move', 2, 60, 300 - WHEEL_STEP],
        ['move', 1, 10, 300 - 3 * WHEEL_STEP], ['move', 2, 60, 300 - 3 * WHEEL_STEP], ['up', 1], ['up', 2]],
      // The fingers' middle moves by half of each finger's move: one step at a time.
      sent: [['wheel', 1], ['wheel', 1], ['wheel', 1]] },
    { name: 'two fingers moved down turn it up',
      steps: [['down', 1, 10, 100], ['down', 2, 60, 100], ['move', 1, 10, 100 + WHEEL_STEP], ['move', 2, 60, 100 + WHEEL_STEP],
        ['wait', LONG_PRESS_MS], ['up', 2], ['up', 1]],
      sent: [['wheel', -1]] },
    { name: 'a second finger ends a drag before it scrolls',
      steps: [['down', 1, 10, 20], ['move', 1, 40, 20], ['down', 2, 80, 20], ['up', 2], ['up', 1]],
      sent: [['pointer', 'p10,20', 1], ['pointer', 'p40,20', 1], ['pointer', 'p40,20', 0]] },
    { name: 'a cancelled drag lets go', steps: [['down', 1, 10, 20], ['move', 1, 40, 20], ['cancel']],
      sent: [['pointer', 'p10,20', 1], ['pointer', 'p40,20', 1], ['pointer', 'p40,20', 0]] },
    { name: 'moves and lifts of unknown fingers are ignored', steps: [['move', 7, 1, 1], ['up', 7]], sent: [] },
  ];
  for (const { name, steps, sent } of cases) assert.deepEqual(play(steps), sent, name);
});
