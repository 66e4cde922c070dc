// The page's controls against the bridge stand-in: parameter bindings, the
// EQ knob with per-band overrides, the width knob, choice rows, action
// buttons, trace chips, native calls, and the same controls without a bridge.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useBench } from './bench.mjs';

const bench = useBench();

const BAND_IDS = ['threshSub', 'threshMud', 'threshMid', 'threshPres', 'threshAir'];

// Opens a connected page and adds helpers for the controls.
async function openControls(options = {}) {
  const view = await bench.open({ bridge: true, ...options });
  const { page } = view;
  let mark = 0;
  return {
    ...view,
    // Events emitted since the last call (or since opening).
    async newEvents() {
      const all = await view.emitted();
      const fresh = all.slice(mark);
      mark = all.length;
      return fresh;
    },
    setParam: (id, value) => view.send(`__juce__slider${id}`, { eventType: 'valueChanged', value }),
    controlState: () => page.evaluate(async () => {
      const app = await import('./app.js');
      const q = (sel) => document.querySelector(sel);
      return {
        global: app.bindings.thresholdDb.value,
        bands: ['threshSub', 'threshMud', 'threshMid', 'threshPres', 'threshAir'].map((id) => app.bindings[id].value),
        selected: app.selectedBand,
        title: q('#eqThreshTitle').textContent,
        inheritHidden: q('#inheritThreshBtn').classList.contains('hidden'),
        eqReadout: q('#eqThreshVal').textContent,
        widthReadout: q('#widthTolVal').textContent,
        eqPointer: q('#eqThreshPtr').getAttribute('transform'),
        buttons: [...document.querySelectorAll('.band-btn')].map((b) =>
          [b.classList.contains('selected'), b.classList.contains('overridden'), b.querySelector('.band-btn-th').textContent]),
      };
    }),
    centre: async (selector) => {
      const box = await page.locator(selector).boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    },
    click: (selector) => page.locator(selector).click(),
  };
}

const sliderEvents = (events, id) => events
  .filter((e) => e.eventId === `__juce__slider${id}`)
  .map((e) => (e.payload.eventType === 'valueChanged' ? ['valueChanged', e.payload.value] : [e.payload.eventType]));

const GESTURE = (value) => [['sliderDragStarted'], ['valueChanged', value], ['sliderDragEnded']];

describe('start-up', () => {
  it('asks each of the nine relays for its state, in order, then announces itself, and draws the page defaults', async () => {
    const view = await openControls();
    try {
      const events = await view.newEvents();
      assert.deepEqual(events.map((e) => [e.eventId, e.payload.eventType]), [
        ...['thresholdDb', ...BAND_IDS, 'widthTolerance'].map((id) => [`__juce__slider${id}`, 'requestInitialUpdate']),
        ['__juce__comboBoxwindowBars', 'requestInitialUpdate'],
        ['__juce__comboBoxrefMode', 'requestInitialUpdate'],
        ['pageReady', undefined],
      ]);
      const st = await view.controlState();
      assert.equal(st.eqReadout, '±3.0 dB');
      assert.equal(st.widthReadout, '±15%');
      assert.equal(st.eqPointer, 'rotate(-67.50 56 56)'); // 0.25 of the sweep
      assert.equal(await view.page.$eval('#widthTolPtr', (g) => g.getAttribute('transform')), 'rotate(-57.86 56 56)');
      const arc = await view.page.$eval('#eqThreshArc', (p) => [p.getTotalLength(), Number(p.getAttribute('stroke-dasharray')), Number(p.getAttribute('stroke-dashoffset'))]);
      assert.ok(Math.abs(arc[1] - arc[0]) < 1e-6, 'one dash as long as the arc');
      assert.ok(Math.abs(arc[2] - arc[0] * 0.75) < 1e-6, 'a quarter of the arc lit');
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
    }
  });

  it('moves the controls when the plug-in answers, like any change from the plug-in', async () => {
    const view = await openControls();
    try {
      await view.send('__juce__sliderthresholdDb', { eventType: 'propertiesChanged', start: 1, end: 9, interval: 0.1, skew: 1, name: 'EQ Threshold' });
      await view.setParam('thresholdDb', 9);
      await view.setParam('widthTolerance', 22);
      await view.send('__juce__comboBoxwindowBars', { eventType: 'propertiesChanged', choices: ['1', '2', '4', '8', '16'] });
      await view.send('__juce__comboBoxwindowBars', { eventType: 'valueChanged', value: 0.75 });
      await view.send('__juce__comboBoxrefMode', { eventType: 'valueChanged', value: 1 });
      const st = await view.controlState();
      assert.equal(st.eqReadout, '±9.0 dB');
      assert.equal(st.eqPointer, 'rotate(135.00 56 56)');
      assert.equal(st.widthReadout, '±22%');
      assert.deepEqual(st.buttons.map((b) => b[2]), ['±9.0', '±9.0', '±9.0', '±9.0', '±9.0']);
      const active = await view.page.$$eval('.seg-btn.active', (els) => els.map((e) => e.textContent));
      assert.deepEqual(active, ['8', 'ABSOLUTE dB']);
      assert.deepEqual(await view.newEvents().then((e) => e.slice(10)), [], 'answers are not echoed back');
    } finally {
      await view.close();
    }
  });
});

describe('slider and choice conversions', () => {
  it('snaps, clamps and maps as the parameter ranges say', async () => {
    const view = await openControls();
    try {
      const got = await view.withApp((app) => {
        const b = app.bindings.widthTolerance;
        const out = {};
        // [normalised in, value out]
        out.width = [0, 0.5, 1, -3, 7, 10.5 / 35].map((n) => { b.setNormalised(n); return [b.value, b.normalised]; });
        const t = app.bindings.thresholdDb;
        out.threshold = [0.29, 0.26, 0.28125, 0.26875].map((n) => { t.setNormalised(n); return t.value; });
        // A plug-in value is stored as sent, unsnapped; a bad one is ignored.
        t.onRelayEvent({ eventType: 'valueChanged', value: 4.37 });
        t.onRelayEvent({ eventType: 'valueChanged', value: 'loud' });
        out.relay = [t.value, t.normalised];
        // An empty range reports 0 and new properties keep the value.
        t.onRelayEvent({ eventType: 'propertiesChanged', start: 5, end: 5 });
        out.empty = [t.value, t.normalised];
        // A range wider than doubles reach, or fields that are not numbers.
        t.onRelayEvent({ eventType: 'propertiesChanged', start: -1e308, end: 1e308, interval: 'fine' });
        t.setNormalised(0);
        out.wide = t.value;
        t.onRelayEvent({ eventType: 'propertiesChanged', start: 1, end: 9, interval: 0.1 });
        const c = app.bindings.windowBars;
        out.choice = [0, 0.2, 0.374, 0.375, 1, 3].map((v) => { c.onRelayEvent({ eventType: 'valueChanged', value: v }); return c.index; });
        c.onRelayEvent({ eventType: 'propertiesChanged', choices: [] });
        c.onRelayEvent({ eventType: 'propertiesChanged' });
        out.count = c.count;
        c.onRelayEvent({ eventType: 'propertiesChanged', choices: ['only'] });
        c.onRelayEvent({ eventType: 'valueChanged', value: 0.9 });
        out.single = [c.count, c.index];
        return out;
      });
      assert.deepEqual(got.width, [[5, 0], [23, 18 / 35], [40, 1], [5, 0], [40, 1], [16, 11 / 35]]);
      assert.deepEqual(got.threshold, [3.3, 3.1, 3.3, 3.2]); // 3.32, 3.08, 3.25 and 3.15: halves round up
      assert.deepEqual(got.relay, [4.37, (4.37 - 1) / 8]);
      assert.deepEqual(got.empty, [4.37, 0]);
      assert.equal(got.wide, -1e308);
      assert.deepEqual(got.choice, [0, 1, 1, 2, 4, 4]);
      assert.equal(got.count, 5, 'a properties event without choices is ignored');
      assert.deepEqual(got.single, [1, 0]);
    } finally {
      await view.close();
    }
  });

  it('sends a choice click as index / (count - 1)', async () => {
    const view = await openControls();
    try {
      await view.newEvents();
      await view.click('.seg-btn[data-idx="4"]');
      await view.click('.seg-btn[data-mode="1"]');
      await view.click('.seg-btn[data-idx="1"]');
      assert.deepEqual((await view.newEvents()).map((e) => [e.eventId, e.payload]), [
        ['__juce__comboBoxwindowBars', { eventType: 'valueChanged', value: 1 }],
        ['__juce__comboBoxrefMode', { eventType: 'valueChanged', value: 1 }],
        ['__juce__comboBoxwindowBars', { eventType: 'valueChanged', value: 0.25 }],
      ]);
      assert.deepEqual(await view.page.$$eval('.seg-btn.active', (els) => els.map((e) => e.textContent)), ['2', 'ABSOLUTE dB']);
    } finally {
      await view.close();
    }
  });
});

describe('band overrides', () => {
  // [override value, overridden, effective threshold, button text] with a global of 4.2 dB
  const RULE = [
    [0, false, 4.2, '±4.2'],
    [0.9, false, 4.2, '±4.2'],
    [0.94, false, 4.2, '±4.2'],
    [0.95, true, 1, '±1.0'],
    [1.0, true, 1, '±1.0'],
    [6.5, true, 6.5, '±6.5'],
    [9, true, 9, '±9.0'],
    [12, true, 9, '±9.0'],
  ];

  it('inherits below 0.95 and overrides from 0.95, clamped to 1..9 dB', async () => {
    const view = await openControls();
    try {
      await view.setParam('thresholdDb', 4.2);
      for (const [value, overridden, effective, text] of RULE) {
        await view.setParam('threshMid', value);
        const got = await view.withApp((app) => [app.isBandOverridden(2), app.effectiveThreshold(2)]);
        const st = await view.controlState();
        assert.deepEqual([...got, st.buttons[2][1], st.buttons[2][2]], [overridden, effective, overridden, text], `override ${value}`);
      }
    } finally {
      await view.close();
    }
  });

  it('creates the override of a selected inheriting band when the knob turns', async () => {
    const view = await openControls();
    try {
      await view.click('.band-btn[data-band="1"] .band-btn-name');
      let st = await view.controlState();
      assert.deepEqual([st.selected, st.title, st.inheritHidden, st.eqReadout], [1, 'MUD THRESH', true, '±3.0 (GLB)']);
      await view.newEvents();
      const knob = await view.centre('#eqThreshKnob');
      await view.page.mouse.move(knob.x, knob.y);
      await view.page.mouse.wheel(0, -100);
      st = await view.controlState();
      assert.deepEqual([st.global, st.bands[1], st.inheritHidden, st.eqReadout], [3, 3.3, false, '±3.3 dB']);
      assert.deepEqual(st.buttons[1], [true, true, '±3.3']);
      const events = await view.newEvents();
      assert.deepEqual(sliderEvents(events, 'threshMud'), GESTURE(3.3));
      assert.deepEqual(sliderEvents(events, 'thresholdDb'), []);
    } finally {
      await view.close();
    }
  });

  // [band's override before, selected before, what the toggle writes, overridden after, selected after]
  const TOGGLES = [
    ['overridden band, not selected', 5, -1, 0, false, -1],
    ['overridden band, selected', 5, 3, 0, false, 3],
    ['inheriting band', 0, -1, 4.6, true, 3],
    ['inheriting band while another is selected', 0.5, 0, 4.6, true, 3],
  ];

  for (const [name, before, selectedBefore, written, overriddenAfter, selectedAfter] of TOGGLES) {
    it(`toggles the override of an ${name}`, async () => {
      const view = await openControls();
      try {
        await view.setParam('thresholdDb', 4.6);
        await view.setParam('threshPres', before);
        if (selectedBefore >= 0) await view.click(`.band-btn[data-band="${selectedBefore}"] .band-btn-range`);
        await view.newEvents();
        await view.click('.pill-toggle[data-toggle="3"]');
        const events = await view.newEvents();
        assert.deepEqual(sliderEvents(events, 'threshPres'), GESTURE(written));
        assert.equal(events.length, 3, 'one gesture and nothing else');
        const st = await view.controlState();
        assert.deepEqual([st.buttons[3][1], st.selected], [overriddenAfter, selectedAfter]);
        assert.equal(st.buttons[3][2], '±4.6');
      } finally {
        await view.close();
      }
    });
  }

  it('selects and deselects with clicks outside the toggle, writing nothing', async () => {
    const view = await openControls();
    try {
      await view.setParam('thresholdDb', 5);
      await view.setParam('threshAir', 7);
      await view.newEvents();
      await view.click('.band-btn[data-band="4"] .band-btn-name');
      let st = await view.controlState();
      assert.deepEqual([st.selected, st.title, st.inheritHidden, st.eqReadout], [4, 'AIR THRESH', false, '±7.0 dB']);
      assert.deepEqual(st.buttons.map((b) => b[0]), [false, false, false, false, true]);
      await view.click('.band-btn[data-band="4"] .band-btn-range');
      st = await view.controlState();
      assert.deepEqual([st.selected, st.title, st.inheritHidden, st.eqReadout], [-1, 'EQ THRESH (ALL)', true, '±5.0 dB']);
      assert.deepEqual(await view.newEvents(), []);
    } finally {
      await view.close();
    }
  });

  it('clears the selected band\'s override with GLB and keeps it selected', async () => {
    const view = await openControls();
    try {
      await view.setParam('thresholdDb', 2.5);
      await view.setParam('threshSub', 6);
      await view.click('.band-btn[data-band="0"] .band-btn-name');
      await view.newEvents();
      await view.click('#inheritThreshBtn');
      assert.deepEqual(sliderEvents(await view.newEvents(), 'threshSub'), GESTURE(0));
      const st = await view.controlState();
      assert.deepEqual([st.selected, st.inheritHidden, st.eqReadout, st.buttons[0]], [0, true, '±2.5 (GLB)', [true, false, '±2.5']]);
    } finally {
      await view.close();
    }
  });

  it('follows the plug-in when it changes the global threshold or an override', async () => {
    const view = await openControls();
    try {
      await view.click('.band-btn[data-band="2"] .band-btn-name');
      await view.setParam('thresholdDb', 7.1);
      let st = await view.controlState();
      assert.deepEqual([st.eqReadout, st.buttons[2][2]], ['±7.1 (GLB)', '±7.1']);
      await view.setParam('threshMid', 2.2);
      st = await view.controlState();
      assert.deepEqual([st.eqReadout, st.inheritHidden, st.buttons[2]], ['±2.2 dB', false, [true, true, '±2.2']]);
    } finally {
      await view.close();
    }
  });
});

describe('knobs', () => {
  // [name, setup, knob, expected parameter, expected value, readout, selected after]
  const DOUBLE_CLICKS = [
    ['EQ, no band selected', async (v) => v.setParam('thresholdDb', 6), '#eqThreshKnob', 'thresholdDb', 3, '±3.0 dB', -1],
    ['EQ, overridden band selected', async (v) => {
      await v.setParam('thresholdDb', 6);
      await v.setParam('threshMud', 8);
      await v.click('.band-btn[data-band="1"] .band-btn-name');
    }, '#eqThreshKnob', 'threshMud', 0, '±6.0 (GLB)', 1],
    ['width', async (v) => v.setParam('widthTolerance', 30), '#widthTolKnob', 'widthTolerance', 15, '±15%', -1],
  ];

  for (const [name, setup, knob, param, value, readout, selected] of DOUBLE_CLICKS) {
    it(`resets on double click: ${name}`, async () => {
      const view = await openControls();
      try {
        await setup(view);
        await view.newEvents();
        await view.page.locator(knob).dblclick();
        // The two presses of a double click bracket empty gestures of their own.
        const events = sliderEvents(await view.newEvents(), param);
        assert.deepEqual(events.slice(-3), GESTURE(value));
        assert.deepEqual(events.filter((e) => e[0] === 'valueChanged'), [['valueChanged', value]]);
        const st = await view.controlState();
        assert.equal(knob === '#eqThreshKnob' ? st.eqReadout : st.widthReadout, readout);
        assert.equal(st.selected, selected);
      } finally {
        await view.close();
      }
    });
  }

  // [knob, parameter, start value, wheel deltaY, Shift, value after one step]
  const WHEEL = [
    ['#eqThreshKnob', 'thresholdDb', 3, -100, false, 3.3],
    ['#eqThreshKnob', 'thresholdDb', 3, 100, false, 2.7],
    ['#eqThreshKnob', 'thresholdDb', 3, -100, true, 3.1],
    ['#eqThreshKnob', 'thresholdDb', 3, 100, true, 2.9],
    ['#eqThreshKnob', 'thresholdDb', 9, -100, false, 9],
    ['#eqThreshKnob', 'thresholdDb', 1, 100, false, 1],
    ['#widthTolKnob', 'widthTolerance', 15, -100, false, 16],
    ['#widthTolKnob', 'widthTolerance', 15, 100, false, 14],
    ['#widthTolKnob', 'widthTolerance', 15, -100, true, 15], // 0.35 % snaps back
  ];

  it('steps by one wheel notch inside one gesture, finer with Shift', async () => {
    const view = await openControls();
    try {
      for (const [knob, param, start, deltaY, shift, after] of WHEEL) {
        await view.setParam(param, start);
        const at = await view.centre(knob);
        await view.page.mouse.move(at.x, at.y);
        await view.newEvents();
        if (shift) await view.page.keyboard.down('Shift');
        await view.page.mouse.wheel(0, deltaY);
        if (shift) await view.page.keyboard.up('Shift');
        const events = sliderEvents(await view.newEvents(), param);
        assert.deepEqual(events, GESTURE(after), `${knob} from ${start} by ${deltaY}${shift ? ' with Shift' : ''}`);
      }
      assert.deepEqual(await view.page.evaluate(() => [scrollX, scrollY]), [0, 0], 'the view did not scroll');
    } finally {
      await view.close();
    }
  });

  it('reads a horizontal wheel delta for the fine step when Shift turned the wheel sideways', async () => {
    const view = await openControls();
    try {
      await view.newEvents();
      await view.page.$eval('#eqThreshKnob', (el) => {
        el.dispatchEvent(new WheelEvent('wheel', { deltaX: -100, deltaY: 0, shiftKey: true, bubbles: true, cancelable: true }));
        el.dispatchEvent(new WheelEvent('wheel', { deltaX: -100, deltaY: 0, shiftKey: true, bubbles: true, cancelable: true }));
      });
      assert.equal((await view.controlState()).global, 3.2);
    } finally {
      await view.close();
    }
  });

  // [view scale, Shift, screen pixels dragged up from the bottom, EQ value]
  const DRAGS = [
    [1, false, 160, 9],
    [1, false, 80, 5],
    [1, false, 300, 9],
    [2, false, 320, 9],
    [2, false, 160, 5],
    [1, true, 160, 3],
    [2, true, 640, 5],
  ];

  for (const [scale, shift, pixels, value] of DRAGS) {
    it(`sweeps ${pixels} screen px at scale ${scale}${shift ? ' with Shift' : ''} to ${value} dB`, async () => {
      const view = await openControls({ width: 1280 * scale, height: 700 * scale });
      try {
        await view.setParam('thresholdDb', 1);
        const at = await view.centre('#eqThreshKnob');
        const { mouse, keyboard } = view.page;
        await view.newEvents();
        await mouse.move(at.x, at.y);
        if (shift) await keyboard.down('Shift');
        await mouse.down();
        // Up in steps, with a pause half-way where the plug-in reports a value.
        await mouse.move(at.x, at.y - pixels / 2, { steps: 4 });
        await view.setParam('thresholdDb', 7.7);
        const mid = await view.controlState();
        await mouse.move(at.x, at.y - pixels, { steps: 4 });
        await mouse.up();
        if (shift) await keyboard.up('Shift');
        const st = await view.controlState();
        assert.equal(st.global, value);
        assert.equal(st.eqReadout, `±${value.toFixed(1)} dB`);
        assert.equal(st.eqPointer, `rotate(${(-135 + 270 * (value - 1) / 8).toFixed(2)} 56 56)`);
        // While dragging, a value from the plug-in moves only the readout.
        assert.equal(mid.eqReadout, '±7.7 dB');
        assert.notEqual(mid.eqPointer, 'rotate(90.75 56 56)');
        const events = sliderEvents(await view.newEvents(), 'thresholdDb');
        assert.deepEqual(events[0], ['sliderDragStarted']);
        assert.deepEqual(events.at(-1), ['sliderDragEnded']);
        assert.ok(events.slice(1, -1).every((e) => e[0] === 'valueChanged'), 'only changes inside the gesture');
        assert.deepEqual(events.at(-2), ['valueChanged', value]);
      } finally {
        await view.close();
      }
    });
  }

  it('keeps the drag going when the pointer leaves the knob, and ignores other buttons', async () => {
    const view = await openControls();
    try {
      const at = await view.centre('#widthTolKnob');
      const { mouse } = view.page;
      await mouse.move(at.x, at.y);
      await mouse.down({ button: 'right' });
      await mouse.move(at.x, at.y - 100);
      await mouse.up({ button: 'right' });
      assert.equal((await view.controlState()).widthReadout, '±15%');
      await mouse.move(at.x, at.y);
      await mouse.down();
      await mouse.move(at.x - 300, at.y - 400, { steps: 5 }); // far outside the knob
      await mouse.up();
      assert.equal((await view.controlState()).widthReadout, '±40%');
    } finally {
      await view.close();
    }
  });
});

describe('action buttons and native calls', () => {
  const invokes = (events) => events.filter((e) => e.eventId === '__juce__invoke').map((e) => e.payload);

  it('calls the three native functions with growing result ids', async () => {
    const view = await openControls();
    try {
      await view.newEvents();
      for (const id of ['#setBaselineBtn', '#resetAlertsBtn', '#exportLogBtn', '#setBaselineBtn']) await view.click(id);
      assert.deepEqual(invokes(await view.newEvents()), [
        { name: 'setBaseline', params: [], resultId: 0 },
        { name: 'resetAlerts', params: [], resultId: 1 },
        { name: 'exportLog', params: [], resultId: 2 },
        { name: 'setBaseline', params: [], resultId: 3 },
      ]);
    } finally {
      await view.close();
    }
  });

  it('resolves each call once, with its own completion only', async () => {
    const view = await openControls();
    try {
      await view.page.evaluate(async () => {
        const app = await import('./app.js');
        window.__results = [];
        [app.callNative('a'), app.callNative('b', 1, 'x')].forEach((p, i) => p.then((r) => window.__results.push([i, r])));
      });
      const sent = invokes(await view.newEvents());
      assert.deepEqual(sent.map((p) => [p.name, p.params]), [['a', []], ['b', [1, 'x']]]);
      for (const payload of [
        { promiseId: 99, result: 'stray' }, null, 'junk', { result: 'no id' },
        { promiseId: sent[1].resultId, result: 'second' },
        { promiseId: sent[1].resultId, result: 'again' },
        { promiseId: sent[0].resultId, result: true },
      ]) await view.send('__juce__complete', payload);
      assert.deepEqual(await view.page.evaluate(() => window.__results), [[1, 'second'], [0, true]]);
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
    }
  });

  // [completion result, button text right after, class saved]
  const EXPORTS = [
    ['saved', 'SAVED ✓', true],
    ['cancelled', 'EXPORT', false],
    ['error', 'EXPORT', false],
    [null, 'EXPORT', false],
    ['SAVED', 'EXPORT', false],
  ];

  for (const [result, text, saved] of EXPORTS) {
    it(`shows export feedback only for "saved" (result ${JSON.stringify(result)})`, async () => {
      const view = await openControls();
      try {
        await view.newEvents();
        await view.click('#exportLogBtn');
        const [call] = invokes(await view.newEvents());
        await view.send('__juce__complete', { promiseId: call.resultId, result });
        await view.page.waitForFunction(() => true); // let the promise settle
        await view.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
        const look = () => view.page.$eval('#exportLogBtn', (b) => [b.textContent, b.classList.contains('saved')]);
        assert.deepEqual(await look(), [text, saved]);
        if (saved) {
          await view.page.waitForTimeout(1900);
          assert.deepEqual(await look(), ['EXPORT', false]);
        }
      } finally {
        await view.close();
      }
    });
  }
});

describe('trace chips', () => {
  it('flips the trace and the chip together', async () => {
    const view = await openControls();
    try {
      for (const trace of [2, 0, 2]) await view.click(`.trace-chip[data-trace="${trace}"]`);
      const got = await view.withApp((app) => [app.traceVisible.slice(),
        [...document.querySelectorAll('.trace-chip')].map((c) => c.classList.contains('active'))]);
      assert.deepEqual(got, [[false, true, false, true, true, true], [false, true, false, true, true, true]]);
    } finally {
      await view.close();
    }
  });
});

describe('without a bridge', () => {
  it('works locally, sends nothing and never shows export feedback', async () => {
    const view = await bench.open();
    try {
      const { page } = view;
      await page.locator('.seg-btn[data-idx="0"]').click();
      await page.locator('.seg-btn[data-mode="1"]').click();
      assert.deepEqual(await page.$$eval('.seg-btn.active', (els) => els.map((e) => e.textContent)), ['1', 'ABSOLUTE dB']);
      const box = await page.locator('#widthTolKnob').boundingBox();
      await page.mouse.move(box.x + 54, box.y + 54);
      await page.mouse.wheel(0, -100);
      await page.locator('.pill-toggle[data-toggle="0"]').click();
      await page.locator('#exportLogBtn').click();
      const result = await view.withApp((app) => app.callNative('exportLog'));
      assert.equal(result, null);
      assert.deepEqual(await page.evaluate(() => [
        document.getElementById('widthTolVal').textContent,
        document.getElementById('eqThreshTitle').textContent,
        document.getElementById('exportLogBtn').textContent,
      ]), ['±16%', 'SUB THRESH', 'EXPORT']);
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
    }
  });
});

describe('the web view\'s own menu', () => {
  it('is not offered on a right click anywhere in the window', async () => {
    const view = await bench.open({ bridge: true });
    try {
      const offered = await view.page.evaluate(() => ['#pelluPortrait', '.band-btn', '#exportLogBtn', 'body'].map((sel) => {
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
        return document.querySelector(sel).dispatchEvent(event);
      }));
      assert.deepEqual(offered, [false, false, false, false]);
    } finally {
      await view.close();
    }
  });
});
