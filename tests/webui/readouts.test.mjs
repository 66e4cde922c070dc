// The "analyzerUpdate" message as the page takes it in: transport and
// baseline pills, overall badge, stereo readouts, prescription card, band
// warnings, footer, correction log and mascot.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBench } from './bench.mjs';

const bench = useBench();

const STEREO = { liveWidthPct: 0, windowWidthPct: 0, baselineWidthPct: 0, widthDeltaPct: 0, peakNegWidthPct: 0, peakPosWidthPct: 0, correlation: 0, status: 'OK' };
const band = (deltaDb = 0, status = 'OK') => ({ levelDb: -20, deltaDb, peakPosDb: 0, peakNegDb: 0, status });

// Reads [text, class attribute] of each selector.
const read = (page, selectors) => page.evaluate((sels) => sels.map((sel) => {
  const el = document.querySelector(sel);
  return el ? [el.textContent, el.getAttribute('class')] : null;
}), selectors);

// Class lists compare as sets: the order of toggled classes depends on history.
const classSet = (cls) => (cls ?? '').split(/\s+/).filter(Boolean).sort().join(' ');

// Sends each case's message and compares what the named elements show;
// an expected text or class of null is not checked.
async function checkCases(view, cases) {
  const faults = [];
  for (const [name, message, expected] of cases) {
    await view.send('analyzerUpdate', message);
    await view.nextFrames();
    const selectors = Object.keys(expected);
    const got = await read(view.page, selectors);
    selectors.forEach((sel, i) => {
      const [text, cls] = expected[sel];
      if (!got[i]) faults.push(`${name}: ${sel} missing`);
      else if ((text !== null && got[i][0] !== text) || (cls !== null && classSet(got[i][1]) !== classSet(cls))) {
        faults.push(`${name}: ${sel} shows ${JSON.stringify(got[i])}, wanted ${JSON.stringify([text, cls])}`);
      }
    });
  }
  assert.deepEqual(faults, []);
}

describe('readouts from messages', () => {
  let view;
  before(async () => { view = await bench.open({ bridge: true }); });
  after(() => view.close());

  it('formats clocks as minutes and seconds without wrapping at the hour', async () => {
    const got = await view.withApp((app) => [0, 0.99, 59.9, 60, 3599.99, 6000, 7627, -3].map(app.formatClock));
    assert.deepEqual(got, ['00:00', '00:00', '00:59', '01:00', '59:59', '100:00', '127:07', '00:00']);
  });

  it('shows the transport', async () => {
    const T = '#transportPill';
    await checkCases(view, [
      ['bpm, bar and time of 0', { bpm: 0, bar: 0, timeSec: 0 }, { [T]: ['BAR 001 | 00:00 | 120 BPM', null] }],
      ['all missing', {}, { [T]: ['BAR 001 | 00:00 | 120 BPM', null] }],
      ['four-digit bar', { bpm: 123.5, bar: 1234, timeSec: 7627 }, { [T]: ['BAR 1234 | 127:07 | 124 BPM', null] }],
      ['just below a minute', { bpm: 120.4, bar: 7, timeSec: 59.9 }, { [T]: ['BAR 007 | 00:59 | 120 BPM', null] }],
      ['negative time', { bpm: 90, bar: 12, timeSec: -4 }, { [T]: ['BAR 012 | 00:00 | 90 BPM', null] }],
      ['wrong types', { bpm: '140', bar: null, timeSec: 'late' }, { [T]: ['BAR 001 | 00:00 | 120 BPM', null] }],
    ]);
  });

  it('shows the baseline state in the pill', async () => {
    const D = '#baselineDot';
    const X = '#baselineText';
    await checkCases(view, [
      ['nothing yet', {}, { [D]: ['', 'dot'], [X]: ['WAIT FOR AUDIO', null] }],
      ['progress rounding to 0 %', { baselineProgress: 0.004 }, { [D]: ['', 'dot'], [X]: ['WAIT FOR AUDIO', null] }],
      ['progress rounding to 1 %', { baselineProgress: 0.006 }, { [D]: ['', 'dot'], [X]: ['CAPTURING 1%', null] }],
      ['capturing on request', { baselineCapturing: true, baselineStartBar: 17, baselineProgress: 0.5 }, { [D]: ['', 'dot capturing'], [X]: ['LOCKING B017 50%', null] }],
      ['automatic baseline', { hasBaseline: true, baselineStartBar: 9, baselineEndBar: 12 }, { [D]: ['', 'dot auto'], [X]: ['AUTO B009-B012', null] }],
      ['locked baseline', { hasBaseline: true, baselineLocked: true, baselineStartBar: 9, baselineEndBar: 12, baselineCapturing: true }, { [D]: ['', 'dot locked'], [X]: ['LOCKED B009-B012', null] }],
      ['locked flag without a baseline', { baselineLocked: true }, { [D]: ['', 'dot'], [X]: ['WAIT FOR AUDIO', null] }],
      ['bars of 0 read as 1', { hasBaseline: true, baselineStartBar: 0, baselineEndBar: 0 }, { [X]: ['AUTO B001-B001', null] }],
    ]);
  });

  it('shows the overall status in the badge', async () => {
    const B = '#overallBadge';
    await checkCases(view, [
      ['warn', { overallStatus: 'WARN' }, { [B]: ['TRIAGE ALERT', 'status-badge warn'] }],
      ['pass', { overallStatus: 'PASS' }, { [B]: ['IN SPEC', 'status-badge pass'] }],
      ['init', { overallStatus: 'INIT' }, { [B]: ['STANDBY', 'status-badge init'] }],
      ['unknown', { overallStatus: 'LATER' }, { [B]: ['STANDBY', 'status-badge later'] }],
      ['empty', { overallStatus: '' }, { [B]: ['STANDBY', 'status-badge init'] }],
    ]);
  });

  it('shows width, width change, correlation, the stereo badge and the bezel flag', async () => {
    const W = '#widthReadout';
    const D = '#widthDeltaReadout';
    const C = '#corrReadout';
    const B = '#stereoActionBadge';
    const H = '#stereoHazardShell';
    const s = (fields) => ({ ...STEREO, ...fields });
    await checkCases(view, [
      ['idle', { stereo: s({ windowWidthPct: 61.5 }) }, { [W]: ['WIDTH: --%', null], [D]: ['Δ 0%', 'stat-delta'], [C]: ['CORR +0.00', null], [B]: ['STEREO OK', 'mini-badge ok'], [H]: [null, 'hazard-shell'] }],
      ['signal', { signalActive: true, stereo: s({ windowWidthPct: 61.5 }) }, { [W]: ['WIDTH: 62%', null] }],
      ['baseline', { hasBaseline: true, stereo: s({ windowWidthPct: 0.4 }) }, { [W]: ['WIDTH: 0%', null] }],
      ['change just above 0.4', { stereo: s({ widthDeltaPct: 0.45 }) }, { [D]: ['Δ +0%', null] }],
      ['change of 0.4', { stereo: s({ widthDeltaPct: 0.4 }) }, { [D]: ['Δ 0%', null] }],
      ['change of -3.5', { stereo: s({ widthDeltaPct: -3.5 }) }, { [D]: ['Δ -3%', null] }],
      ['change of 12.5', { stereo: s({ widthDeltaPct: 12.5 }) }, { [D]: ['Δ +13%', null] }],
      ['correlation just below 0', { stereo: s({ correlation: -0.004 }) }, { [C]: ['CORR -0.00', null] }],
      ['correlation near 1', { stereo: s({ correlation: 0.996 }) }, { [C]: ['CORR +1.00', null] }],
      ['collapse', { hasBaseline: true, stereo: s({ status: 'WIDEN' }) }, { [D]: [null, 'stat-delta warn-down'], [B]: ['COLLAPSE → WIDEN', 'mini-badge widen'], [H]: [null, 'hazard-shell stereo-flagged'] }],
      ['excess', { hasBaseline: true, stereo: s({ status: 'NARROW' }) }, { [D]: [null, 'stat-delta warn-up'], [B]: ['EXCESS → NARROW', 'mini-badge narrow'], [H]: [null, 'hazard-shell stereo-flagged'] }],
      ['excess without a baseline', { stereo: s({ status: 'NARROW' }) }, { [B]: ['EXCESS → NARROW', null], [H]: [null, 'hazard-shell'] }],
      ['unknown status', { hasBaseline: true, stereo: s({ status: 'WOBBLE' }) }, { [D]: [null, 'stat-delta'], [B]: ['STEREO OK', 'mini-badge wobble'], [H]: [null, 'hazard-shell'] }],
    ]);
  });

  it('merges a partial stereo record over the last one', async () => {
    await view.send('analyzerUpdate', { signalActive: true, stereo: { ...STEREO, windowWidthPct: 80, correlation: 0.5 } });
    await view.send('analyzerUpdate', { signalActive: true, stereo: { correlation: -0.25 } });
    await view.send('analyzerUpdate', { signalActive: true });
    await view.nextFrames();
    assert.deepEqual((await read(view.page, ['#widthReadout', '#corrReadout'])).map((r) => r[0]), ['WIDTH: 80%', 'CORR -0.25']);
  });

  // [name, hasBaseline, deltaDb, status, value text, state, action text]
  const RX = [
    ['cut', true, 4.2, 'CUT', '-4.2 dB', 'cut', 'CUT'],
    ['boost', true, -3.7, 'BOOST', '+3.7 dB', 'boost', 'BOOST'],
    ['fix of 0.04', true, -0.04, 'OK', '0.0 dB', 'ok', 'HOLD'],
    ['fix of 0.06', true, -0.06, 'OK', '+0.1 dB', 'ok', 'HOLD'],
    ['fix of -0.04', true, 0.04, 'OK', '-0.0 dB', 'ok', 'HOLD'],
    ['in spec', true, -1.25, 'OK', '+1.3 dB', 'ok', 'HOLD'],
    ['unknown status', true, 1, 'WEIRD', '-1.0 dB', 'ok', 'HOLD'],
    ['no baseline', false, 4.2, 'CUT', '-- dB', 'ok', 'HOLD'],
  ];

  for (const [name, hasBaseline, deltaDb, status, text, state, action] of RX) {
    it(`prescribes and warns for a band: ${name}`, async () => {
      const bands = [band(), band(), band(deltaDb, status), band(), band()];
      const warn = state === 'cut' ? ' warn-cut flagged' : state === 'boost' ? ' warn-boost flagged' : '';
      await checkCases(view, [[name, { hasBaseline, bands }, {
        '#rxVal2': [text, null],
        '.rx-row[data-rx="2"]': [null, `rx-row ${state}`],
        '#rxAct2': [action, `rx-act ${state}`],
        '.band-btn[data-band="2"]': [null, `band-btn${warn}`],
        '.rx-row[data-rx="1"]': [null, 'rx-row ok'],
      }]]);
    });
  }

  it('prescribes for the stereo image', async () => {
    const V = '#rxValStereo';
    const A = '#rxActStereo';
    const R = '.rx-row.rx-stereo';
    const s = (fields) => ({ ...STEREO, ...fields });
    await checkCases(view, [
      ['fix between 0.4 and 0.5', { hasBaseline: true, stereo: s({ widthDeltaPct: -0.45 }) }, { [V]: ['+0%', null], [A]: ['HOLD', 'rx-act ok'], [R]: [null, 'rx-row rx-stereo ok'] }],
      ['collapse', { hasBaseline: true, stereo: s({ widthDeltaPct: -23.4, status: 'WIDEN' }) }, { [V]: ['+23%', null], [A]: ['WIDEN', 'rx-act widen'], [R]: [null, 'rx-row rx-stereo widen'] }],
      ['excess', { hasBaseline: true, stereo: s({ widthDeltaPct: 9, status: 'NARROW' }) }, { [V]: ['-9%', null], [A]: ['NARROW', 'rx-act narrow'], [R]: [null, 'rx-row rx-stereo narrow'] }],
      ['no baseline', { stereo: s({ widthDeltaPct: 9, status: 'NARROW' }) }, { [V]: ['--%', null], [A]: ['HOLD', 'rx-act ok'], [R]: [null, 'rx-row rx-stereo ok'] }],
    ]);
  });

  it('shows the gate and window fill in the footer', async () => {
    const F = '#signalFooter';
    await checkCases(view, [
      ['idle', { windowFill: 0 }, { [F]: ['GATE: IDLE // WIN 0% // CODE: HLVX', null] }],
      ['active', { signalActive: true, windowFill: 0.455 }, { [F]: ['GATE: ACTIVE // WIN 46% // CODE: HLVX', null] }],
      ['full', { signalActive: 1, windowFill: 1 }, { [F]: ['GATE: ACTIVE // WIN 100% // CODE: HLVX', null] }],
    ]);
  });
});

describe('correction log and mascot', () => {
  let view;
  before(async () => { view = await bench.open({ bridge: true }); });
  after(() => view.close());

  const flag = (id, action, target = 'MUD') => ({ id, bar: 30 + id, timeStr: `01:0${id}`, target, deltaStr: '+4.2 dB', action });
  const logRows = () => view.page.$$eval('#alertLog > *', (els) => els.map((el) => [el.className, el.textContent]));
  const mascot = () => view.page.evaluate(() => [
    new URL(document.getElementById('pelluPortrait').src).pathname,
    document.getElementById('holocallBox').classList.contains('alert'),
    document.getElementById('holoStateLabel').textContent,
  ]);
  const IDLE = ['/pellu_tarn6_idle.png', false, 'SMUG // NOMINAL'];
  const ALERT = ['/pellu_tarn6_alert.png', true, 'DISGUSTED // ALERT'];

  // [name, message, count text, rows as [class, text], mascot]
  const LOGS = [
    ['empty, no baseline', { alerts: [] }, '0 FLAGS', [['log-empty', 'PLAY MIX TO CAPTURE REFERENCE SECTION']], IDLE],
    ['empty, with baseline', { hasBaseline: true, alerts: [] }, '0 FLAGS', [['log-empty', 'NO DRIFT FLAGS // IN SPEC']], IDLE],
    ['one flag while passing', { overallStatus: 'PASS', alerts: [flag(1, 'CUT')] }, '1 FLAG', [['log-row cut', 'B031 01:01MUD+4.2 dBCUT']], ALERT],
    ['two flags, newest first', { alerts: [flag(2, 'RCVRD'), flag(1, 'CUT')] }, '2 FLAGS', [['log-row rcvrd', 'B032 01:02MUD+4.2 dBRCVRD'], ['log-row cut', 'B031 01:01MUD+4.2 dBCUT']], ALERT],
    ['no alerts key keeps the log', { hasBaseline: true }, '2 FLAGS', [['log-row rcvrd', 'B032 01:02MUD+4.2 dBRCVRD'], ['log-row cut', 'B031 01:01MUD+4.2 dBCUT']], ALERT],
    ['flag without an action', { alerts: [{ id: 3, bar: 4, timeStr: '00:07', target: 'WIDTH', deltaStr: '-9%' }] }, '1 FLAG', [['log-row boost', 'B004 00:07WIDTH-9%']], ALERT],
    ['an analysis gap', { alerts: [{ id: 4, bar: 21, timeStr: '00:40', target: 'GAP', deltaStr: '1.2 s', action: 'NOT ANALYSED' }] }, '1 FLAG', [['log-row not-analysed', 'B021 00:40GAP1.2 sNOT ANALYSED']], ALERT],
    ['every action', { alerts: ['CUT', 'BOOST', 'WIDEN', 'NARROW', 'RCVRD'].map((a, i) => flag(i, a)) }, '5 FLAGS', null, ALERT],
    ['warn with an empty log', { overallStatus: 'WARN', alerts: [] }, '0 FLAGS', [['log-empty', 'PLAY MIX TO CAPTURE REFERENCE SECTION']], ALERT],
    ['cleared by a reset', { overallStatus: 'PASS', alerts: [] }, '0 FLAGS', [['log-empty', 'PLAY MIX TO CAPTURE REFERENCE SECTION']], IDLE],
  ];

  it('rebuilds the log, its count and the mascot from each message', async () => {
    for (const [name, message, count, rows, look] of LOGS) {
      await view.send('analyzerUpdate', message);
      assert.equal(await view.page.$eval('#logCount', (el) => el.textContent), count, name);
      const got = await logRows();
      if (rows) assert.deepEqual(got, rows, name);
      else assert.deepEqual(got.map((r) => r[0]), ['log-row cut', 'log-row boost', 'log-row widen', 'log-row narrow', 'log-row rcvrd'], name);
      assert.deepEqual(await mascot(), look, name);
    }
  });

  it('keeps the alert animations running across messages that keep the mode', async () => {
    await view.send('analyzerUpdate', { overallStatus: 'WARN', alerts: [flag(1, 'CUT')] });
    // The pulse is paused and moved on by the page's own clock.
    const pulse = () => view.page.evaluate(async () => {
      const app = await import('./app.js');
      const a = document.getAnimations().find((x) => x.animationName === 'holoPulse');
      window.__pulse ??= a;
      return Boolean(a) && a === window.__pulse && app.alertClockRunning();
    });
    assert.equal(await pulse(), true);
    const mutations = await view.page.evaluate(async () => {
      const seen = [];
      const observer = new MutationObserver((records) => seen.push(...records.map((r) => `${r.attributeName} ${r.target.id}`)));
      for (const id of ['holocallBox', 'holoPanel', 'pelluPortrait']) observer.observe(document.getElementById(id), { attributes: true });
      return seen;
    });
    for (const message of [{ overallStatus: 'WARN' }, { overallStatus: 'PASS' }, { overallStatus: 'WARN', alerts: [flag(2, 'BOOST'), flag(1, 'CUT')] }]) {
      await view.send('analyzerUpdate', message);
    }
    assert.deepEqual(mutations, []);
    assert.equal(await pulse(), true, 'the same pulse animation still runs');
  });

  it('pulses the glow at 20 pictures a second or more while messages stream at 30 a second', async () => {
    const own = await bench.open({ bridge: true });
    try {
      // On the page's clock, moved on by the test, so a busy machine cannot slow it.
      await own.page.clock.install();
      await own.page.clock.pauseAt(Date.now() + 1000);
      await own.send('analyzerUpdate', { overallStatus: 'WARN', alerts: [flag(1, 'CUT')] });
      await own.page.clock.runFor(500); // the glow's pictures are made
      await own.page.evaluate(() => {
        const ctx = document.querySelector('canvas.holo-glow').getContext('2d');
        const drawImage = ctx.drawImage;
        window.__glow = { pictures: 0 };
        // One picture is the whole glow or its strips, drawn in one go.
        let drawing = false;
        ctx.drawImage = function (...args) {
          if (!drawing) {
            window.__glow.pictures++;
            drawing = true;
            queueMicrotask(() => { drawing = false; });
          }
          return drawImage.apply(this, args);
        };
      });
      for (let t = 0; t < 30; t++) {
        await own.send('analyzerUpdate', { overallStatus: 'WARN', timeSec: t, bar: t + 1, windowFill: t / 100 });
        await own.page.clock.runFor(1000 / 30);
      }
      const pictures = await own.page.evaluate(() => window.__glow.pictures);
      assert.ok(pictures >= 20, `${pictures} glow pictures in a second`);
    } finally {
      await own.close();
    }
  });

  // WebKitGTK paints the rectangle around a frame's changes when they cover a
  // quarter of it or number more than ten; the glow's square with the meters'
  // changes covers a quarter of theirs.
  it('touches the far pixel and copies at most five meter rectangles in a frame the glow shares with the meters', async () => {
    const own = await bench.open({ bridge: true });
    try {
      await own.page.clock.install();
      await own.page.clock.pauseAt(Date.now() + 1000);
      await own.send('analyzerUpdate', { overallStatus: 'WARN', alerts: [flag(1, 'CUT')] });
      await own.page.clock.runFor(500);
      await own.page.evaluate(() => {
        // Each frame's drawing calls, by the page's clock (it stands still within a frame).
        window.__calls = new Map();
        const note = (what) => {
          const t = performance.now();
          if (!window.__calls.has(t)) window.__calls.set(t, { glow: 0, meters: 0, anchor: 0 });
          window.__calls.get(t)[what] += 1;
        };
        const { clearRect, drawImage } = CanvasRenderingContext2D.prototype;
        CanvasRenderingContext2D.prototype.clearRect = function (...args) {
          const c = this.canvas;
          if (c.classList.contains('paint-anchor')) note('anchor');
          else if (c.id && !c.classList.contains('holo-glow')) note('meters');
          return clearRect.apply(this, args);
        };
        CanvasRenderingContext2D.prototype.drawImage = function (...args) {
          if (this.canvas.classList.contains('holo-glow')) note('glow');
          return drawImage.apply(this, args);
        };
      });
      for (let t = 0; t < 60; t++) {
        const bands = [0, 1, 2, 3, 4].map((b) => ({ ...band(), levelDb: -30 + ((t * (b + 3)) % 25) }));
        await own.send('analyzerUpdate', { overallStatus: 'WARN', timeSec: t, bar: t + 1, windowFill: t / 100, bands });
        await own.page.clock.runFor(1000 / 30);
      }
      const frames = await own.page.evaluate(() => [...window.__calls.values()]);
      const shared = frames.filter((f) => f.glow && f.meters);
      assert.ok(shared.length > 0, 'no frame had the glow with the meters');
      assert.deepEqual(shared.filter((f) => !f.anchor || f.meters > 5), []);
    } finally {
      await own.close();
    }
  });
});

describe('number readouts while messages stream', () => {
  let view;
  before(async () => { view = await bench.open({ bridge: true }); });
  after(() => view.close());

  // Each readout's text for message i, and the scale that reads it back as i: the top bar, the
  // stereo numbers, the footer, the prescription card and the band value
  // drawn over the meter.
  const READOUTS = {
    transportPill: ['BAR (\\d+)', 1],
    widthReadout: ['WIDTH: (\\d+)%', 1],
    corrReadout: ['CORR \\+(\\d\\.\\d\\d)', 100],
    signalFooter: ['WIN (\\d+)%', 1],
    rxVal0: ['-(\\d+\\.\\d) dB', 10],
    rxValStereo: ['\\+(\\d+)%', 1],
    bandValue0: ['^\\+(\\d+\\.\\d)dB', 10],
  };
  const FRAME_MS = 1000 / 60;
  const message = (i) => ({
    hasBaseline: true, signalActive: true, bar: i, timeSec: i, windowFill: i / 100, overallStatus: 'PASS',
    bands: [0, 1, 2, 3, 4].map((b) => ({ levelDb: -20, deltaDb: b === 0 ? i / 10 : -1, peakPosDb: 0, peakNegDb: 0, status: 'OK' })),
    stereo: { ...STEREO, windowWidthPct: i, widthDeltaPct: -i, correlation: i / 100 },
  });

  // Streams messages first.. every 33 ms on the page's clock, which the test
  // moves on itself (so a busy machine cannot stretch it), and records when
  // each readout shows which message: [time after the stream's start, i].
  async function stream(view, first, count) {
    await view.page.clock.install();
    await view.page.clock.pauseAt(Date.now() + 1000);
    await view.page.evaluate(([readouts]) => {
      const shown = Object.fromEntries(Object.keys(readouts).map((id) => [id, []]));
      const t0 = performance.now();
      const note = (id, text) => {
        const [pattern, scale] = readouts[id];
        const m = new RegExp(pattern).exec(text);
        const i = m && Math.round(Number(m[1]) * scale);
        const list = shown[id];
        if (m && (!list.length || list[list.length - 1][1] !== i)) list.push([performance.now() - t0, i]);
      };
      const observer = new MutationObserver(() => {
        for (const id of Object.keys(readouts)) if (id !== 'bandValue0') note(id, document.getElementById(id).textContent);
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      // The meter is drawn on its canvas, or first in a buffer of its own.
      const { fillText } = CanvasRenderingContext2D.prototype;
      CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
        if ((this.canvas.id || this.canvas.dataset.bufferOf) === 'bandsCanvas') note('bandValue0', text);
        return fillText.call(this, text, ...rest);
      };
      window.__stream = { t0, shown, sent: [] };
    }, [READOUTS]);
    for (let i = first; i < first + count; i++) {
      await view.page.evaluate(([src, k]) => {
        // eslint-disable-next-line no-new-func
        window.__stream.sent.push(performance.now() - window.__stream.t0);
        window.__bench.dispatch('analyzerUpdate', new Function(`return (${src});`)()(k));
      }, [message.toString().replace('STEREO', JSON.stringify(STEREO)), i]);
      await view.page.clock.runFor(33);
    }
    await view.page.clock.runFor(300);
    return view.page.evaluate(() => window.__stream);
  }

  it('shows each number\'s latest value within 100 ms, at most 10 times a second', async () => {
    const own = await bench.open({ bridge: true });
    try {
      await own.send('analyzerUpdate', message(1));
      await own.nextFrames();
      const { sent, shown } = await stream(own, 2, 45); // 1.5 s at 30 messages a second
      const faults = [];
      for (const [id, writes] of Object.entries(shown)) {
        const last = writes[writes.length - 1];
        if (!last || last[1] !== 46) faults.push(`${id} ends on ${last?.[1]}, not 46`);
        // When each message, or a later one, first shows.
        const late = sent.map((at, k) => (writes.find(([t, i]) => i >= k + 2 && t >= at)?.[0] ?? Infinity) - at);
        // The band value is drawn on the meter, which keeps out of the
        // readouts' frame: in the frame after it.
        const worst = Math.max(...late) - (id === 'bandValue0' ? 2 * FRAME_MS : 0);
        if (worst > 100) faults.push(`${id} showed a message ${worst.toFixed(0)} ms after it came`);
        const span = last[0] - writes[0][0];
        if (writes.length - 1 > Math.ceil(span / 100)) faults.push(`${id} changed ${writes.length} times in ${span.toFixed(0)} ms`);
      }
      assert.deepEqual(faults, []);
      assert.deepEqual(own.errors, []);
    } finally {
      await own.close();
    }
  });

  // Hides the page and shows it again in one of the two ways it learns of it.
  const WAYS = [
    ['the plug-in shows its window again', 'windowVisibility'],
    ['the web view shows the page again', 'visibilitychange'],
  ];
  for (const [way, how] of WAYS) {
    it(`shows the first message at once, meters and numbers in one frame, when ${way}`, async () => {
      const got = await view.page.evaluate(async ([src, by]) => {
        // eslint-disable-next-line no-new-func
        const make = new Function(`return (${src});`)();
        const setVisible = (v) => {
          if (by === 'windowVisibility') {
            window.__bench.dispatch('windowVisibility', { visible: v });
          } else {
            Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (v ? 'visible' : 'hidden') });
            document.dispatchEvent(new Event('visibilitychange'));
          }
        };
        const read = () => ['transportPill', 'rxVal0'].map((id) => document.getElementById(id).textContent);
        // The band value the meter last drew, on its canvas or in its buffer.
        let meterValue = '';
        const { fillText } = CanvasRenderingContext2D.prototype;
        CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
          if ((this.canvas.id || this.canvas.dataset.bufferOf) === 'bandsCanvas' && /dB/.test(text) && /^[+-]/.test(text)) meterValue ||= text;
          return fillText.call(this, text, ...rest);
        };
        window.__bench.dispatch('analyzerUpdate', make(50));
        setVisible(false);
        window.__bench.dispatch('analyzerUpdate', make(60));
        setVisible(true);
        meterValue = '';
        window.__bench.dispatch('analyzerUpdate', make(70));
        const atOnce = read();
        // The page's frame was booked before this one: it has drawn by then.
        await new Promise((r) => requestAnimationFrame(r));
        const meterInFirstFrame = meterValue;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        CanvasRenderingContext2D.prototype.fillText = fillText;
        return [atOnce, read(), meterInFirstFrame];
      }, [message.toString().replace('STEREO', JSON.stringify(STEREO)), how]);
      assert.equal(got[0][0], 'BAR 070 | 01:10 | 120 BPM', 'the top bar at once');
      assert.equal(got[1][1], '-7.0 dB', 'the card in the frames after');
      assert.match(got[2], /^\+7\.0dB/, 'the meter in the first frame, with the numbers');
    });
  }
});
