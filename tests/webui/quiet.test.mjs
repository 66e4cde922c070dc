// Work the page skips: a message that changes nothing touches no element, a
// canvas is drawn again only when something it shows changed (and then looks
// exactly like a full drawing), and a page that cannot be seen books no frame
// and runs no animation until it shows again.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBench } from './bench.mjs';
import { richMessage, fullHistory } from './messages.mjs';

const bench = useBench();

const CANVAS_IDS = ['bandsCanvas', 'stereoCanvas', 'timelineCanvas'];

// Counts the drawings of each canvas: every drawing starts by clearing it, or
// the buffer it is drawn in first.
function countDrawings() {
  window.__drawings = {};
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function countedClear(...args) {
    const id = this.canvas.id || this.canvas.dataset.bufferOf;
    if (id) window.__drawings[id] = (window.__drawings[id] || 0) + 1;
    return clear.apply(this, args);
  };
}

// Canvases drawn since the last call.
async function drawnSince(page) {
  return page.evaluate(() => {
    const drawn = Object.keys(window.__drawings).filter((id) => window.__drawings[id] > 0).sort();
    window.__drawings = {};
    return drawn;
  });
}

// Canvases whose pixels differ from those of a full drawing of the current
// state, made on the same canvas (a second canvas may be rendered by another
// back end, which differs in the last bit of a glow).
function staleCanvases(view) {
  return view.withApp((app, ids) => {
    const pixels = () => ids.map((id) => {
      const c = document.getElementById(id);
      return c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    });
    const shown = pixels();
    app.drawCanvases();
    const full = pixels();
    return ids.filter((id, i) => shown[i].length !== full[i].length || shown[i].some((v, k) => v !== full[i][k]));
  }, CANVAS_IDS);
}

// Records every mutation under <body> until `stop` is called; each as the id
// of the element it happened in (or its nearest ancestor with one).
function watchMutations(page) {
  return page.evaluate(() => {
    window.__mutations = [];
    const owner = (node) => {
      for (let n = node; n; n = n.parentNode) if (n.id) return n.id;
      return '?';
    };
    window.__take = (records) => window.__mutations.push(...records.map((r) => owner(r.target)));
    window.__observer = new MutationObserver(window.__take);
    window.__observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
}
const mutationsSeen = (page) => page.evaluate(() => {
  window.__take(window.__observer.takeRecords());
  window.__observer.disconnect();
  return [...new Set(window.__mutations)].sort();
});

describe('a message that changes nothing', () => {
  let view;
  before(async () => {
    view = await bench.open({ bridge: true });
    await view.send('analyzerUpdate', richMessage());
  });
  after(() => view.close());

  // [name, change to the rich message (without lists), elements that change]
  const CHANGES = [
    ['the same message again', {}, []],
    ['the same message with the same lists', { lists: true }, []],
    ['the bar', { bar: 242 }, ['transportPill']],
    ['the correlation', { stereo: { ...richMessage().stereo, correlation: -0.5 } }, ['corrReadout']],
    ['the window fill', { windowFill: 0.5 }, ['signalFooter']],
    ['the baseline end bar', { baselineEndBar: 13 }, ['baselineText']],
    ['one band drift', { bands: richMessage().bands.map((b, i) => (i === 3 ? { ...b, deltaDb: -1.9 } : b)) }, ['rxVal3']],
  ];

  for (const [name, change, changed] of CHANGES) {
    it(`changes ${changed.length ? changed.join(', ') : 'nothing'} for ${name}`, async () => {
      const { lists, ...fields } = change;
      await view.send('analyzerUpdate', richMessage({ lists: false }));
      await view.nextFrames();
      await watchMutations(view.page);
      await view.send('analyzerUpdate', { ...richMessage({ lists: Boolean(lists) }), ...fields });
      await view.nextFrames();
      assert.deepEqual(await mutationsSeen(view.page), changed);
    });
  }
});

describe('canvas drawing', () => {
  let view;
  before(async () => {
    view = await bench.open({ bridge: true, init: countDrawings });
    await view.send('analyzerUpdate', richMessage());
    await view.nextFrames();
  });
  after(() => view.close());

  // Each change is made to the message last sent, so the others stay put.
  let last = richMessage({ lists: false });
  const message = (fields = {}) => {
    last = { ...last, ...fields };
    return view.send('analyzerUpdate', last);
  };
  const band = (i, fields) => message({ bands: last.bands.map((b, k) => (k === i ? { ...b, ...fields } : b)) });
  const stereo = (fields) => message({ stereo: { ...last.stereo, ...fields } });
  const slider = (id, value) => view.send(`__juce__slider${id}`, { eventType: 'valueChanged', value });
  const app = (fn) => () => view.withApp(fn);
  const timelineBox = () => view.page.locator('#timelineCanvas').boundingBox();

  // [input, how to change it, canvases that must be drawn again]
  const INPUTS = [
    ['nothing (same message)', () => message(), []],
    ['transport and gate only', () => message({ bar: 300, timeSec: 500, windowFill: 0.2 }), []],
    ['a band drift', () => band(2, { deltaDb: 2.5 }), ['bandsCanvas']],
    ['a band level', () => band(1, { levelDb: -30 }), ['bandsCanvas']],
    ['a band peak', () => band(4, { peakNegDb: -6 }), ['bandsCanvas']],
    ['a band status', () => band(2, { status: 'BOOST' }), ['bandsCanvas']],
    ['the window width', () => stereo({ windowWidthPct: 90 }), ['stereoCanvas']],
    ['the baseline width', () => stereo({ baselineWidthPct: 70 }), ['stereoCanvas']],
    ['the width peak', () => stereo({ peakNegWidthPct: -40 }), ['stereoCanvas']],
    ['the correlation', () => stereo({ correlation: 0.6 }), ['stereoCanvas']],
    ['the stereo status', () => stereo({ status: 'NARROW' }), ['stereoCanvas']],
    ['the width change alone (not drawn)', () => stereo({ widthDeltaPct: -5 }), []],
    ['the baseline', () => message({ hasBaseline: false }), ['bandsCanvas', 'stereoCanvas']],
    ['the baseline back', () => message({ hasBaseline: true }), ['bandsCanvas', 'stereoCanvas']],
    ['a new history', () => message({ history: fullHistory(300) }), ['timelineCanvas']],
    ['the same history sent again', () => message({ history: fullHistory(300) }), ['timelineCanvas']],
    ['the EQ threshold', () => slider('thresholdDb', 4.5), ['bandsCanvas', 'timelineCanvas']],
    ['a band override', () => slider('threshMud', 6), ['bandsCanvas']],
    ['the width tolerance', () => slider('widthTolerance', 25), ['stereoCanvas', 'timelineCanvas']],
    ['the selected band', () => view.page.locator('.band-btn[data-band="1"] .band-btn-name').click(), ['bandsCanvas', 'timelineCanvas']],
    ['a trace chip', () => view.page.locator('.trace-chip[data-trace="2"]').click(), ['timelineCanvas']],
    ['the zoom buttons', () => view.page.locator('#zoomInBtn').click(), ['timelineCanvas']],
    ['the pan', app((a) => { a.timelineView.timePan = 0.4; }), ['timelineCanvas']],
    ['the dB-axis hover', async () => {
      const box = await timelineBox();
      await view.page.mouse.move(box.x + 10, box.y + box.height / 3);
    }, ['timelineCanvas']],
    ['a move within the same hover region', async () => {
      const box = await timelineBox();
      await view.page.mouse.move(box.x + 12, box.y + box.height / 3 + 4);
    }, []],
    ['the pointer leaving', () => view.page.mouse.move(2, 2), ['timelineCanvas']],
    ['the zoom reset', () => view.page.locator('#zoomResetBtn').click(), ['timelineCanvas']],
    ['the view size', async () => {
      await view.page.setViewportSize({ width: 1920, height: 1050 });
      await view.page.waitForFunction(() => document.getElementById('bandsCanvas').width > 800);
    }, CANVAS_IDS],
  ];

  it('draws again exactly the canvases whose inputs changed, each as a full drawing would', async () => {
    for (const [input, change, expected] of INPUTS) {
      await drawnSince(view.page);
      await change();
      await view.nextFrames();
      assert.deepEqual(await drawnSince(view.page), expected, input);
      assert.deepEqual(await staleCanvases(view), [], `after ${input}`);
    }
    assert.deepEqual(view.errors, []);
  });

  it('books no frame while nothing changes', async () => {
    await view.nextFrames();
    assert.equal(await view.withApp((a) => a.frameBooked()), false);
    const booked = await view.withApp((a, m) => {
      window.__bench.dispatch('analyzerUpdate', m);
      return a.frameBooked();
    }, { ...richMessage({ lists: false }), bar: 999 });
    assert.equal(booked, true, 'a message books one');
    await view.nextFrames();
    assert.equal(await view.withApp((a) => a.frameBooked()), false, 'and only one');
  });
});

describe('a page that cannot be seen', () => {
  // Hides or shows the page in one of the two ways it learns of it, and
  // tells whether a frame is booked right after.
  const WAYS = [
    ['the web view hides it (visibilitychange)', (view, visible) => view.withApp((app, v) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (v ? 'visible' : 'hidden') });
      document.dispatchEvent(new Event('visibilitychange'));
      return app.frameBooked();
    }, visible)],
    ['the plug-in hides its window ("windowVisibility")', (view, visible) => view.withApp((app, v) => {
      window.__bench.dispatch('windowVisibility', { visible: v });
      return app.frameBooked();
    }, visible)],
  ];

  const state = (view) => view.page.evaluate(async () => {
    const app = await import('./app.js');
    return {
      booked: app.frameBooked(),
      // The alert's pulse and jitter are paused and moved on by the page's own
      // clock: they run while it does.
      animations: document.getAnimations().filter((a) => a instanceof CSSAnimation)
        .map((a) => {
          const clocked = ['holoPulse', 'crtJitter'].includes(a.animationName);
          return `${a.animationName} ${clocked ? (app.alertClockRunning() ? 'running' : 'paused') : a.playState}`;
        }).sort(),
      transport: document.getElementById('transportPill').textContent,
    };
  });

  // Alert mode and a baseline being captured: all three animations run.
  const animated = { ...richMessage(), hasBaseline: false, baselineCapturing: true, baselineProgress: 0.5 };
  const RUNNING = ['capBlink running', 'crtJitter running', 'holoPulse running'];
  const PAUSED = ['capBlink paused', 'crtJitter paused', 'holoPulse paused'];

  for (const [way, setVisible] of WAYS) {
    it(`stops frames and animations while ${way}, and catches up within a frame on showing`, async () => {
      const view = await bench.open({ bridge: true, init: countDrawings });
      try {
        await view.send('analyzerUpdate', animated);
        await view.nextFrames();
        assert.deepEqual((await state(view)).animations, RUNNING);
        await drawnSince(view.page);

        assert.equal(await setVisible(view, false), false);
        let st = await state(view);
        assert.equal(st.booked, false);
        assert.deepEqual(st.animations, PAUSED);

        // Messages and control changes while hidden book nothing and draw nothing.
        await view.send('analyzerUpdate', { ...animated, bar: 77, bands: richMessage().bands.map((b) => ({ ...b, deltaDb: -b.deltaDb })) });
        await view.send('__juce__sliderthresholdDb', { eventType: 'valueChanged', value: 6 });
        await view.withApp((a) => a.setTimeZoom(3));
        st = await state(view);
        assert.equal(st.booked, false);
        await view.page.waitForTimeout(100);
        assert.deepEqual(await drawnSince(view.page), []);

        assert.equal(await setVisible(view, true), true, 'a frame is booked on showing');
        st = await state(view);
        assert.deepEqual(st.animations, RUNNING);
        assert.equal(st.transport, 'BAR 077 | 07:48 | 124 BPM', 'the readouts are current at once');
        await view.nextFrames();
        assert.deepEqual(await drawnSince(view.page), CANVAS_IDS, 'all canvases drawn at the next frame');
        assert.deepEqual(await staleCanvases(view), []);
        assert.deepEqual(view.errors, []);
      } finally {
        await view.close();
      }
    });
  }

  it('stays hidden while either says hidden', async () => {
    const view = await bench.open({ bridge: true });
    try {
      const [viaDocument, viaPlugin] = WAYS.map(([, fn]) => fn);
      await viaPlugin(view, false);
      await viaDocument(view, false);
      await viaPlugin(view, true);
      assert.equal(await view.page.evaluate(() => document.documentElement.classList.contains('page-hidden')), true);
      await viaDocument(view, true);
      assert.equal(await view.page.evaluate(() => document.documentElement.classList.contains('page-hidden')), false);
      // A malformed visibility event changes nothing.
      for (const bad of [null, {}, 'hidden', 0]) await view.send('windowVisibility', bad);
      assert.equal(await view.page.evaluate(() => document.documentElement.classList.contains('page-hidden')), false);
    } finally {
      await view.close();
    }
  });
});
