// Bad input from the plug-in side: messages with missing fields, wrong
// types and absurd numbers, full lists, floods, and a seeded fuzz of
// messages and relay events. None may throw, leave the page half-updated,
// or turn a text from the plug-in into mark-up.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBench } from './bench.mjs';
import { richMessage, fullHistory, fullLog, seededRandom } from './messages.mjs';

const bench = useBench();

// Faults in the page's state after input: liveState fields of the wrong kind,
// bindings that are not finite, foreign mark-up, a stalled frame loop.
function pageFaults(page) {
  return page.evaluate(async () => {
    const app = await import('./app.js');
    const st = app.liveState;
    const out = [];
    const num = (v, name) => { if (typeof v !== 'number' || !Number.isFinite(v)) out.push(`${name} = ${v}`); };
    for (const k of ['baselineStartBar', 'baselineEndBar', 'baselineProgress', 'windowFill', 'bpm', 'bar', 'timeSec']) num(st[k], k);
    for (const k of ['hasBaseline', 'baselineLocked', 'baselineCapturing', 'signalActive']) if (typeof st[k] !== 'boolean') out.push(`${k} = ${st[k]}`);
    if (typeof st.overallStatus !== 'string') out.push('overallStatus');
    if (st.bands.length !== 5) out.push('bands');
    st.bands.forEach((b, i) => { for (const k of ['levelDb', 'deltaDb', 'peakPosDb', 'peakNegDb']) num(b[k], `bands[${i}].${k}`); if (typeof b.status !== 'string') out.push(`bands[${i}].status`); });
    for (const k of ['liveWidthPct', 'windowWidthPct', 'baselineWidthPct', 'widthDeltaPct', 'peakNegWidthPct', 'peakPosWidthPct', 'correlation']) num(st.stereo[k], `stereo.${k}`);
    if (!Array.isArray(st.history) || !Array.isArray(st.alerts)) out.push('lists');
    for (const [id, b] of Object.entries(app.bindings)) num(b.value ?? b.index, id);
    num(app.eqThresholdControl.normalised, 'eq control');
    // Only the page's own elements: no images but the portrait, no scripts,
    // no inline handlers, and log cells that hold text alone.
    if (document.querySelectorAll('img').length !== 1 || document.querySelector('script:not([src])')) out.push('foreign elements');
    if ([...document.querySelectorAll('*')].some((el) => [...el.attributes].some((a) => a.name.startsWith('on')))) out.push('inline handler');
    if ([...document.querySelectorAll('#alertLog *')].some((el) => el.children.length && !el.classList.contains('log-row'))) out.push('mark-up in the log');
    if (window.__pwned) out.push('script from a text ran');
    const frames = await new Promise((resolve) => {
      let n = 0;
      const tick = () => (++n === 3 ? resolve(n) : requestAnimationFrame(tick));
      requestAnimationFrame(tick);
    });
    if (frames !== 3) out.push('frames stalled');
    return out;
  });
}

const transport = (page) => page.$eval('#transportPill', (el) => el.textContent);

describe('bad messages', () => {
  let view;
  before(async () => { view = await bench.open({ bridge: true }); });
  after(() => view.close());

  const HUGE = 1e308;
  const BAD = [
    ['null', null],
    ['a number', 42],
    ['a string', 'analyzerUpdate'],
    ['a list', [1, 2, 3]],
    ['an empty object', {}],
    ['bands not a list', { bands: 'five' }],
    ['bands of the wrong kinds', { bands: [null, 5, 'x', [], { deltaDb: 'big', levelDb: null, status: 7 }] }],
    ['seven bands', { bands: Array(7).fill({ deltaDb: 2, status: 'CUT' }) }],
    ['stereo of the wrong kinds', { stereo: null }],
    ['stereo as a list', { stereo: [1, 2] }],
    ['stereo fields of the wrong kinds', { stereo: { correlation: 'x', status: 5, windowWidthPct: {} } }],
    ['history rows of the wrong kinds', { history: [null, 'row', [1], {}, [NaN, 'x', null], [HUGE, -HUGE, HUGE, -HUGE, HUGE, HUGE, HUGE]] }],
    ['alerts of the wrong kinds', { alerts: [null, 5, 'x', [], { bar: {}, timeStr: [], target: null, deltaStr: 5, action: {} }] }],
    ['absurd numbers', {
      hasBaseline: 'yes', bpm: HUGE, bar: -1e9, timeSec: HUGE, baselineProgress: 1e12, windowFill: -5, baselineStartBar: 1e300,
      bands: Array(5).fill({ deltaDb: HUGE, levelDb: -HUGE, peakPosDb: HUGE, peakNegDb: -HUGE, status: 'CUT' }),
      stereo: { windowWidthPct: HUGE, correlation: -HUGE, baselineWidthPct: HUGE, peakNegWidthPct: -HUGE, widthDeltaPct: HUGE, status: 'WIDEN' },
    }],
    ['status objects', { overallStatus: { toString: 'WARN' }, bands: [{ status: ['CUT'] }] }],
  ];

  for (const [name, message] of BAD) {
    it(`takes ${name} safely`, async () => {
      await view.send('analyzerUpdate', message);
      await view.nextFrames();
      assert.deepEqual(await pageFaults(view.page), []);
      assert.deepEqual(view.errors, []);
      await view.send('analyzerUpdate', { bar: 77, timeSec: 61, bpm: 99 });
      await view.nextFrames();
      assert.equal(await transport(view.page), 'BAR 077 | 01:01 | 99 BPM', 'the next good message shows in full');
    });
  }

  it('applies the rest of a message around a malformed part', async () => {
    await view.send('analyzerUpdate', { bar: 5, bands: [null, 'x'], stereo: 'wide', history: fullHistory(3), alerts: [{ id: 1, bar: 5, timeStr: '00:09', target: 'SUB', deltaStr: '+3.1 dB', action: 'CUT' }] });
    await view.nextFrames();
    assert.equal(await transport(view.page), 'BAR 005 | 00:00 | 120 BPM');
    assert.equal(await view.page.$eval('#logCount', (el) => el.textContent), '1 FLAG');
    assert.equal(await view.withApp((app) => app.liveState.history.length), 3);
  });

  it('shows 500 flags and draws 512 history rows', async () => {
    await view.send('analyzerUpdate', richMessage());
    await view.nextFrames();
    assert.equal(await view.page.$$eval('#alertLog > .log-row', (els) => els.length), 500);
    assert.equal(await view.page.$eval('#logCount', (el) => el.textContent), '500 FLAGS');
    assert.deepEqual(await pageFaults(view.page), []);
  });

  it('keeps up with a flood of messages and ends on the last one', async () => {
    const final = await view.page.evaluate(async ([rich, log]) => {
      for (let i = 0; i < 600; i++) {
        const m = { ...rich, bar: i + 1, timeSec: i };
        if (i % 50 === 0) m.alerts = log.slice(0, i % 7);
        window.__bench.dispatch('analyzerUpdate', m);
      }
      await (await import('./app.js')).readoutsWritten(); // at most 100 ms after the last message
      await new Promise((r) => requestAnimationFrame(r));
      return [document.getElementById('transportPill').textContent, document.getElementById('logCount').textContent];
    }, [richMessage({ lists: false }), fullLog()]);
    assert.deepEqual(final, ['BAR 600 | 09:59 | 124 BPM', '4 FLAGS']); // the last list came at i = 550: 550 % 7 flags
  });
});

// ---------------------------------------------------------------- fuzzing

const MARKUP = [
  '<img src=x onerror="window.__pwned=1">', '<script>window.__pwned=1</script>', '<b>CUT</b>', '"><svg onload="window.__pwned=1">',
  '&lt;i&gt;', 'WARN', 'CUT', 'BOOST', 'WIDEN', 'NARROW', 'RCVRD', 'OK', 'PASS', 'INIT', '', ' ', 'Δ→✓', '\u0000', 'a'.repeat(300),
];
const NUMBERS = [0, -0, 1, -1, 0.5, 0.95, 0.949, 3, 12, -12, 150, 1e308, -1e308, 5e-324, 2 ** 31, -(2 ** 31), 0.004, 0.006];

function randomValue(rand, depth = 0) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  switch (Math.floor(rand() * (depth > 2 ? 5 : 7))) {
    case 0: return pick(NUMBERS);
    case 1: return (rand() - 0.5) * 10 ** Math.floor(rand() * 12);
    case 2: return pick(MARKUP);
    case 3: return pick([true, false, null, undefined]);
    case 4: return pick([NaN, Infinity, -Infinity].map(String));
    case 5: return Array.from({ length: Math.floor(rand() * 8) }, () => randomValue(rand, depth + 1));
    default: return Object.fromEntries(Array.from({ length: Math.floor(rand() * 6) }, () => [pick(KEYS), randomValue(rand, depth + 1)]));
  }
}

const KEYS = ['hasBaseline', 'baselineLocked', 'baselineCapturing', 'baselineStartBar', 'baselineEndBar', 'baselineProgress',
  'windowFill', 'signalActive', 'bpm', 'bar', 'timeSec', 'overallStatus', 'bands', 'stereo', 'history', 'alerts',
  'levelDb', 'deltaDb', 'peakPosDb', 'peakNegDb', 'status', 'windowWidthPct', 'correlation', 'baselineWidthPct',
  'peakNegWidthPct', 'widthDeltaPct', 'id', 'timeStr', 'target', 'deltaStr', 'action', 'eventType', 'value', 'start', 'end',
  'interval', 'skew', 'choices', 'promiseId', 'result'];

// A message shaped like the real one, with each field replaced by a random
// value now and then, and lists of random entries.
function fuzzMessage(rand) {
  const m = richMessage({ lists: false });
  for (const key of Object.keys(m)) if (rand() < 0.3) m[key] = randomValue(rand);
  m.bands = Array.isArray(m.bands) ? m.bands.map((b) => (rand() < 0.3 ? randomValue(rand) : { ...b, ...(rand() < 0.5 ? { deltaDb: randomValue(rand) } : {}) })) : m.bands;
  if (rand() < 0.3) m.history = Array.from({ length: Math.floor(rand() * 40) }, () => (rand() < 0.8 ? Array.from({ length: 7 }, () => (rand() < 0.9 ? (rand() - 0.5) * 40 : randomValue(rand))) : randomValue(rand)));
  if (rand() < 0.3) m.alerts = Array.from({ length: Math.floor(rand() * 12) }, () => ({ id: 1, bar: randomValue(rand), timeStr: randomValue(rand), target: randomValue(rand), deltaStr: randomValue(rand), action: randomValue(rand) }));
  return m;
}

const RELAYS = ['__juce__sliderthresholdDb', '__juce__sliderthreshSub', '__juce__sliderthreshAir', '__juce__sliderwidthTolerance',
  '__juce__comboBoxwindowBars', '__juce__comboBoxrefMode', '__juce__complete'];

function fuzzRelayEvent(rand) {
  const eventId = RELAYS[Math.floor(rand() * RELAYS.length)];
  const r = rand();
  let payload;
  if (r < 0.4) payload = { eventType: 'valueChanged', value: randomValue(rand) };
  else if (r < 0.7) payload = { eventType: 'propertiesChanged', start: randomValue(rand), end: randomValue(rand), interval: randomValue(rand), choices: randomValue(rand) };
  else if (r < 0.8) payload = { promiseId: Math.floor(rand() * 4), result: randomValue(rand) };
  else payload = randomValue(rand);
  return [eventId, payload];
}

describe('fuzzing', () => {
  for (const seed of [1, 2026, 90210]) {
    it(`never throws and never makes mark-up (seed ${seed})`, async () => {
      const view = await bench.open({ bridge: true });
      try {
        const rand = seededRandom(seed);
        // A few pending native calls, so completions have something to find.
        await view.withApp((app) => { for (let i = 0; i < 3; i++) app.callNative('exportLog'); });
        const batch = [];
        for (let i = 0; i < 400; i++) batch.push(rand() < 0.6 ? ['analyzerUpdate', fuzzMessage(rand)] : fuzzRelayEvent(rand));
        const thrown = await view.page.evaluate((events) => {
          const out = [];
          events.forEach(([id, payload], i) => {
            try {
              window.__bench.dispatch(id, payload);
            } catch (err) {
              out.push(`${i} ${id}: ${err}`);
            }
          });
          return out;
        }, batch);
        assert.deepEqual(thrown, []);
        // Controls still answer after the storm.
        await view.page.locator('.band-btn[data-band="1"] .band-btn-name').click();
        await view.page.locator('#eqThreshKnob').dblclick();
        assert.deepEqual(await pageFaults(view.page), []);
        assert.deepEqual(view.errors, []);
        // Plug-in texts appear as text: a markup string shows verbatim in the log.
        await view.send('analyzerUpdate', { alerts: [{ bar: 1, timeStr: MARKUP[0], target: MARKUP[1], deltaStr: MARKUP[2], action: MARKUP[3] }] });
        const cells = await view.page.$$eval('#alertLog .log-row > *', (els) => els.map((el) => [el.textContent, el.childElementCount]));
        assert.deepEqual(cells, [[`B001 ${MARKUP[0]}`, 0], [MARKUP[1], 0], [MARKUP[2], 0], [MARKUP[3], 0]]);
        assert.deepEqual(await pageFaults(view.page), []);
      } finally {
        await view.close();
      }
    });
  }
});
