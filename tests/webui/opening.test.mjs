// Opening the window: the page announces itself once it listens, keeps the
// chassis hidden until the first full message when connected (or a short
// wait), and the empty log's text follows the baseline.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useBench } from './bench.mjs';
import { richMessage } from './messages.mjs';

const bench = useBench();

// Logs, in order, every listener the page registers and every event it
// emits through the bridge stand-in.
function logBridgeTraffic() {
  window.__traffic = [];
  const backend = window.__JUCE__.backend;
  const { addEventListener, emitEvent } = backend;
  backend.addEventListener = (id, fn) => {
    window.__traffic.push(`listen ${id}`);
    return addEventListener.call(backend, id, fn);
  };
  backend.emitEvent = (id, payload) => {
    window.__traffic.push(`emit ${id}`);
    return emitEvent.call(backend, id, payload);
  };
}

// Holds back the page's timers of 100 ms and more, to be run by the test.
function holdTimers() {
  window.__heldTimers = [];
  const setTimeoutAsIs = window.setTimeout;
  window.setTimeout = (fn, ms, ...args) => {
    if (ms >= 100) {
      window.__heldTimers.push({ fn, ms });
      return 0;
    }
    return setTimeoutAsIs(fn, ms, ...args);
  };
  // Every class the root element ever had.
  window.__rootClasses = new Set();
  new MutationObserver((records) => {
    for (const r of records) if (r.target === document.documentElement) r.target.classList.forEach((c) => window.__rootClasses.add(c));
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });
}

const chassisVisibility = (view) => view.page.$eval('#chassisRoot', (el) => getComputedStyle(el).visibility);

// Checks that the page set exactly one timer of about 400 ms since the
// first `from` held ones (the chassis's fallback), and runs it.
async function runTheRevealFallback(view, from = 0) {
  const delays = await view.page.evaluate((n) => window.__heldTimers.slice(n).map((t) => t.ms), from);
  assert.equal(delays.length, 1);
  assert.ok(delays[0] >= 300 && delays[0] <= 500, `fallback after ${delays[0]} ms`);
  await view.page.evaluate((n) => window.__heldTimers.slice(n).forEach((t) => t.fn()), from);
}

describe('pageReady', () => {
  it('is emitted once, after the "analyzerUpdate" listener is registered', async () => {
    const view = await bench.open({ bridge: true, init: logBridgeTraffic });
    try {
      await view.send('analyzerUpdate', richMessage());
      await view.send('windowVisibility', { visible: false });
      await view.send('windowVisibility', { visible: true });
      await view.page.waitForTimeout(500);
      const traffic = await view.page.evaluate(() => window.__traffic);
      assert.equal(traffic.filter((t) => t === 'emit pageReady').length, 1, traffic.join('\n'));
      assert.ok(traffic.indexOf('listen analyzerUpdate') < traffic.indexOf('emit pageReady'), traffic.join('\n'));
      assert.ok(traffic.includes('listen windowVisibility'));
      const [ready] = (await view.emitted()).filter((e) => e.eventId === 'pageReady');
      assert.deepEqual(ready.payload, {});
    } finally {
      await view.close();
    }
  });
});

describe('chassis on opening', () => {
  it('shows at once outside the plug-in', async () => {
    const view = await bench.open({ init: holdTimers });
    try {
      assert.equal(await chassisVisibility(view), 'visible');
      assert.equal(await view.page.evaluate(() => window.__rootClasses.has('awaiting-update')), false);
      assert.deepEqual(await view.page.evaluate(() => window.__heldTimers.map((t) => t.ms)), []);
    } finally {
      await view.close();
    }
  });

  it('stays hidden when connected until a message brings the history and the log', async () => {
    const view = await bench.open({ bridge: true, init: holdTimers, revealed: false });
    try {
      assert.equal(await chassisVisibility(view), 'hidden');
      await view.send('analyzerUpdate', richMessage({ lists: false }));
      assert.equal(await chassisVisibility(view), 'hidden', 'a message without the lists');
      assert.equal(await view.page.$eval('#transportPill', (el) => el.textContent), 'BAR 241 | 07:48 | 124 BPM', 'readouts still follow');
      const shown = await view.page.evaluate((message) => {
        window.__bench.dispatch('analyzerUpdate', message);
        return [getComputedStyle(document.getElementById('chassisRoot')).visibility, document.querySelectorAll('#alertLog .log-row').length];
      }, richMessage());
      assert.deepEqual(shown, ['visible', 500], 'shown with the log in place');
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
    }
  });

  it('shows after about 400 ms when connected and no message comes', async () => {
    const view = await bench.open({ bridge: true, init: holdTimers, revealed: false });
    try {
      assert.equal(await chassisVisibility(view), 'hidden');
      await runTheRevealFallback(view);
      assert.equal(await chassisVisibility(view), 'visible');
      // A message after the fallback keeps it shown.
      await view.send('analyzerUpdate', richMessage());
      assert.equal(await chassisVisibility(view), 'visible');
    } finally {
      await view.close();
    }
  });
});

describe('chassis when the window shows again', () => {
  // What the page showed before it was hidden is out of date once shown
  // again: the first message after showing (any message) brings it back.
  it('waits for the first message after showing', async () => {
    const view = await bench.open({ bridge: true, init: holdTimers, revealed: false });
    try {
      await view.send('analyzerUpdate', richMessage());
      assert.equal(await chassisVisibility(view), 'visible');
      await view.send('windowVisibility', { visible: false });
      assert.equal(await chassisVisibility(view), 'hidden', 'hidden with the window');
      await view.send('analyzerUpdate', richMessage({ lists: false }));
      await view.send('windowVisibility', { visible: true });
      assert.equal(await chassisVisibility(view), 'hidden', 'shown, before a message');
      const shown = await view.page.evaluate((message) => {
        window.__bench.dispatch('analyzerUpdate', message);
        return [getComputedStyle(document.getElementById('chassisRoot')).visibility,
          document.getElementById('transportPill').textContent];
      }, { ...richMessage({ lists: false }), bar: 300 });
      assert.equal(shown[0], 'visible', 'the first message after showing');
      assert.match(shown[1], /^BAR 300 /, 'showing that message');
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
    }
  });

  it('shows after about 400 ms when no message comes', async () => {
    const view = await bench.open({ bridge: true, init: holdTimers, revealed: false });
    try {
      await view.send('analyzerUpdate', richMessage());
      await view.send('windowVisibility', { visible: false });
      const held = await view.page.evaluate(() => window.__heldTimers.length);
      await view.send('windowVisibility', { visible: true });
      await runTheRevealFallback(view, held);
      assert.equal(await chassisVisibility(view), 'visible');
    } finally {
      await view.close();
    }
  });
});

describe('empty log text', () => {
  it('follows the baseline in messages without an alerts list', async () => {
    const view = await bench.open({ bridge: true });
    try {
      const log = () => view.page.$$eval('#alertLog > *', (els) => els.map((el) => [el.className, el.textContent]));
      const STEPS = [
        [{ hasBaseline: false }, 'PLAY MIX TO CAPTURE REFERENCE SECTION'],
        [{ hasBaseline: true }, 'NO DRIFT FLAGS // IN SPEC'],
        [{ hasBaseline: true, bar: 2 }, 'NO DRIFT FLAGS // IN SPEC'],
        [{ hasBaseline: false }, 'PLAY MIX TO CAPTURE REFERENCE SECTION'],
      ];
      for (const [message, text] of STEPS) {
        await view.send('analyzerUpdate', message);
        assert.deepEqual(await log(), [['log-empty', text]], JSON.stringify(message));
        assert.equal(await view.page.$eval('#logCount', (el) => el.textContent), '0 FLAGS');
      }
      // Flags in the log stay as they are when the baseline comes or goes.
      const flag = { id: 1, bar: 3, timeStr: '00:05', target: 'SUB', deltaStr: '+4.0 dB', action: 'CUT' };
      await view.send('analyzerUpdate', { hasBaseline: true, alerts: [flag] });
      await view.send('analyzerUpdate', { hasBaseline: false });
      assert.deepEqual(await log(), [['log-row cut', 'B003 00:05SUB+4.0 dBCUT']]);
    } finally {
      await view.close();
    }
  });
});
