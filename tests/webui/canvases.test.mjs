// The three canvases: pixel probes of each drawing routine on a canvas of
// its own, the timeline's zoom and pan maths, its pointer handling on the
// live page, and screenshots of a busy panel at two sizes.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFile } from 'node:fs/promises';
import { useBench, saveArtifact } from './bench.mjs';
import { richMessage } from './messages.mjs';

const bench = useBench();

const COLOURS = {
  magenta: [0xff, 0x2a, 0x85],
  mint: [0x2d, 0xe2, 0xa8],
  cyan: [0x00, 0xe5, 0xff],
  amber: [0xf5, 0x9e, 0x0b],
  unlitUp: [0x18, 0x1e, 0x29],
  unlitDown: [0x14, 0x21, 0x2a],
  track: [0x0f, 0x14, 0x1d],
  peakUp: [0xff, 0x85, 0xba],
  peakDown: [0x82, 0xf2, 0xff],
  peakIn: [0x7a, 0xe8, 0xc8],
  baseline: [0x9f, 0xff, 0xe0],
  greyDot: [0x4c, 0x56, 0x6e],
  clear: [0, 0, 0],
};

// The name of the colour nearest to a pixel (glow tints neighbours a little).
function nearest([r, g, b, a]) {
  if (a < 40) return 'clear';
  let best = null;
  let bestD = Infinity;
  for (const [name, [cr, cg, cb]] of Object.entries(COLOURS)) {
    const d = (r - cr) ** 2 + (g - cg) ** 2 + (b - cb) ** 2;
    if (d < bestD) [best, bestD] = [name, d];
  }
  return best;
}

// Draws with one of the page's routines on a fresh W × H canvas at ratio r,
// then reads the pixels at the points that `probe` (run in the page, with the
// app module and the layout) returns.
async function drawAndProbe(view, { routine, layout, W, H, r = 1, model, probe }) {
  const pixels = await view.page.evaluate(async ([routineName, layoutName, w, h, ratio, m, probeSrc]) => {
    const app = await import('./app.js');
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    app[routineName](ctx, w, h, ratio, m);
    const L = app[layoutName](w, h, ratio, m.dbZoom);
    // eslint-disable-next-line no-new-func
    const points = new Function('app', 'L', 'm', `return (${probeSrc})(app, L, m);`)(app, L, m);
    return points.map(([x, y]) => [...ctx.getImageData(Math.floor(x), Math.floor(y), 1, 1).data]);
  }, [routine, layout, W, H, r, model, probe.toString()]);
  return pixels.map(nearest);
}

const bandModel = (bands, extra = {}) => ({
  hasBaseline: true,
  globalThreshold: 3,
  selectedBand: -1,
  bands: bands.map((b) => ({ levelDb: -60, deltaDb: 0, peakPosDb: 0, peakNegDb: 0, status: 'OK', threshold: 3, overridden: false, ...b })),
  ...extra,
});
const fiveBands = (b2) => [{}, {}, b2, {}, {}];

// Centres of the ten upward (or downward) segments of band 2, a little off
// the middle so a threshold mark cannot cover the probe.
const segmentProbe = (direction) => `(app, L) => Array.from({ length: 10 }, (_, k) => [L.xc(2) + L.bw / 4,
  ${direction === 'up' ? 'L.y0 - (k + 1) * (L.sh + L.gap) + 2' : 'L.y0 + L.gap + k * (L.sh + L.gap) + 2'}])`;

describe('band drift meter', () => {
  let view;
  before(async () => { view = await bench.open(); });
  after(() => view.close());

  const lit = (colour, count, unlit) => [...Array(count).fill(colour), ...Array(10 - count).fill(unlit)];

  // [name, band fields, direction, expected segment colours, bottom first]
  const SEGMENTS = [
    ['+0.5 dB lights nothing', { deltaDb: 0.5 }, 'up', lit('mint', 0, 'unlitUp')],
    ['+0.7 dB lights one', { deltaDb: 0.7 }, 'up', lit('mint', 1, 'unlitUp')],
    ['+4 dB over a 3 dB threshold', { deltaDb: 4 }, 'up', ['mint', 'mint', 'magenta', ...Array(7).fill('unlitUp')]],
    ['+4 dB leaves the lower half dark', { deltaDb: 4 }, 'down', lit('mint', 0, 'unlitDown')],
    ['-4 dB over a 3 dB threshold', { deltaDb: -4 }, 'down', ['mint', 'mint', 'cyan', ...Array(7).fill('unlitDown')]],
    ['+12 dB lights all ten', { deltaDb: 12 }, 'up', ['mint', 'mint', ...Array(8).fill('magenta')]],
    ['+40 dB stays at ten', { deltaDb: 40 }, 'up', ['mint', 'mint', ...Array(8).fill('magenta')]],
    ['a 3.6 dB threshold counts the 3.6 dB segment as over', { deltaDb: 6, threshold: 3.6, overridden: true }, 'up', ['mint', 'mint', 'magenta', 'magenta', 'magenta', ...Array(5).fill('unlitUp')]],
    ['a 9 dB threshold', { deltaDb: 11, threshold: 9, overridden: true }, 'up', [...Array(7).fill('mint'), 'magenta', 'magenta', 'unlitUp']],
  ];

  for (const [name, fields, direction, expected] of SEGMENTS) {
    it(`lights segments: ${name}`, async () => {
      const got = await drawAndProbe(view, {
        routine: 'drawBandMeter', layout: 'bandMeterLayout', W: 640, H: 300,
        model: bandModel(fiveBands(fields)), probe: segmentProbe(direction),
      });
      assert.deepEqual(got, expected);
    });
  }

  it('draws an overridden band\'s threshold marks longer than an inheriting band\'s', async () => {
    // Probes just beyond the 7-unit overhang, inside the 11-unit one.
    const probe = (app, L, m) => [2, 3].flatMap((b) => [
      [L.xc(b) + L.bw / 2 + 9, L.y(m.bands[b].threshold)],
      [L.xc(b) - L.bw / 2 - 9, L.y(-m.bands[b].threshold)],
      [L.xc(b) + L.bw / 2 + 5, L.y(m.bands[b].threshold)],
    ]);
    const model = bandModel([{}, {}, { threshold: 3, overridden: false }, { threshold: 5, overridden: true }, {}]);
    const got = await drawAndProbe(view, { routine: 'drawBandMeter', layout: 'bandMeterLayout', W: 640, H: 300, model, probe });
    assert.deepEqual(got, ['clear', 'clear', 'magenta', 'magenta', 'cyan', 'magenta']);
  });

  it('draws peaks, clamped to the scale, in their colours, and the level bar', async () => {
    const probe = (app, L) => [
      [L.xc(0) + L.bw / 2 + 1.5, L.y(12)], // +20 dB peak drawn at the top of the scale
      [L.xc(0) - L.bw / 2 - 1.5, L.y(-2)], // -2 dB peak inside a 3 dB threshold
      [L.xc(1) + L.bw / 2 + 1.5, L.y(-5)], // -5 dB peak beyond the threshold
      [L.xc(1) + L.bw / 2 + 1.5, L.y(0.2)], // +0.2 dB peak is not drawn
      [L.xc(4) - L.bw / 2 - 11, L.top + L.h - 4], // level bar at -30 dB: lit near the bottom
      [L.xc(4) - L.bw / 2 - 11, L.top + L.h / 2 - 4], // and dark above half height
    ];
    const model = bandModel([
      { peakPosDb: 20, peakNegDb: -2 },
      { peakPosDb: 0.2, peakNegDb: -5 },
      {}, {}, { levelDb: -30 },
    ]);
    const got = await drawAndProbe(view, { routine: 'drawBandMeter', layout: 'bandMeterLayout', W: 640, H: 300, model, probe });
    assert.deepEqual(got.slice(0, 4), ['peakUp', 'peakIn', 'peakDown', 'clear']);
    assert.notEqual(got[4], 'clear');
    assert.equal(got[5], 'clear');
  });

  it('flags a column red with a baseline, tints the selected one cyan, and greys labels without a baseline', async () => {
    const probe = (app, L) => [0, 1, 2, 3].flatMap((b) => [
      [L.left + L.cw * b + 6, L.y0 + L.h / 4], // inside the backdrop, beside the bar
      [L.xc(b) - 38, 15], // the label dot
    ]);
    const raw = await view.page.evaluate(async (probeSrc) => {
      const app = await import('./app.js');
      const out = [];
      for (const hasBaseline of [true, false]) {
        const canvas = document.createElement('canvas');
        canvas.width = 640;
        canvas.height = 300;
        const ctx = canvas.getContext('2d', { willReadFrequently: true });
        const bands = ['CUT', 'BOOST', 'CUT', 'OK', 'OK'].map((status) => ({ levelDb: -60, deltaDb: 0, peakPosDb: 0, peakNegDb: 0, status, threshold: 3, overridden: false }));
        app.drawBandMeter(ctx, 640, 300, 1, { hasBaseline, globalThreshold: 3, selectedBand: 2, bands });
        const L = app.bandMeterLayout(640, 300, 1);
        // eslint-disable-next-line no-new-func
        const points = new Function('app', 'L', `return (${probeSrc})(app, L);`)(app, L);
        out.push(points.map(([x, y]) => [...ctx.getImageData(Math.floor(x), Math.floor(y), 1, 1).data]));
      }
      return out;
    }, probe.toString());
    const [withBaseline, without] = raw;
    const redTint = ([r, g, b, a]) => a > 20 && r > g + 80 && r > b + 40;
    const cyanTint = ([r, g, b, a]) => a > 5 && a < 60 && b > r && g > r;
    // Column 0 (CUT) and 1 (BOOST) flagged; column 2 flagged and selected stays red; 3 plain.
    assert.deepEqual([0, 2, 4, 6].map((i) => redTint(withBaseline[i])), [true, true, true, false]);
    assert.equal(nearest(withBaseline[1]), 'magenta');
    assert.equal(nearest(withBaseline[3]), 'cyan');
    assert.equal(nearest(withBaseline[7]), 'mint');
    // Without a baseline nothing is flagged: the selected column is cyan, labels grey.
    assert.deepEqual([0, 2, 6].map((i) => redTint(without[i])), [false, false, false]);
    assert.equal(cyanTint(without[4]), true, `selected tint ${without[4]}`);
    assert.deepEqual([1, 3, 5, 7].map((i) => nearest(without[i])), ['greyDot', 'greyDot', 'greyDot', 'greyDot']);
  });

  it('keeps the glow off unlit segments', async () => {
    // The gap between two unlit segments next to a lit column stays dark.
    const probe = (app, L) => [[L.xc(2), L.y0 - 6 * (L.sh + L.gap) + L.sh + L.gap / 2], [L.xc(2) + L.bw / 2 + 4, L.y0 - 8 * (L.sh + L.gap) + 2]];
    const got = await drawAndProbe(view, { routine: 'drawBandMeter', layout: 'bandMeterLayout', W: 640, H: 300, model: bandModel(fiveBands({ deltaDb: 0 })), probe });
    assert.deepEqual(got, ['clear', 'clear']);
  });
});

describe('stereo meter', () => {
  let view;
  before(async () => { view = await bench.open(); });
  after(() => view.close());

  const stereoModel = (fields) => ({ hasBaseline: false, tolerance: 15, windowWidthPct: 0, baselineWidthPct: 0, peakNegWidthPct: 0, correlation: 0, status: 'OK', ...fields });
  const segmentCentres = (app, L) => Array.from({ length: 36 }, (_, k) => [L.left + k * (L.segW + 2) + L.segW / 2, L.top + L.wh / 2]);
  const countLit = (colours, colour) => colours.filter((c) => c === colour).length;

  // [width %, status, lit segments, colour]
  const WIDTHS = [
    [0, 'OK', 0, 'cyan'],
    [-20, 'OK', 0, 'cyan'],
    [2, 'OK', 0, 'cyan'],
    [75, 'OK', 18, 'cyan'],
    [150, 'WIDEN', 36, 'magenta'],
    [400, 'NARROW', 36, 'amber'],
  ];

  for (const [width, status, count, colour] of WIDTHS) {
    it(`lights ${count} width segments for ${width} % (${status})`, async () => {
      const got = await drawAndProbe(view, { routine: 'drawStereoMeter', layout: 'stereoMeterLayout', W: 600, H: 120, model: stereoModel({ windowWidthPct: width, status }), probe: segmentCentres });
      assert.deepEqual(got.slice(0, count), Array(count).fill(colour));
      assert.deepEqual(got.slice(count), Array(36 - count).fill('unlitUp'));
    });
  }

  it('draws the tolerance zone, the baseline marker and the collapse marker only past -3 %', async () => {
    const probe = (app, L, m) => [
      [L.x(70), L.top + 1], // inside the zone, in the strip above the segments
      [L.x(110), L.top + 1], // outside the zone
      [L.x(80), L.top - 2], // baseline marker pokes out above the bar
      [L.x(80 + m.peakNegWidthPct), L.top + L.wh / 2], // where a collapse marker would be
    ];
    const run = (peak) => drawAndProbe(view, { routine: 'drawStereoMeter', layout: 'stereoMeterLayout', W: 600, H: 120,
      model: stereoModel({ hasBaseline: true, baselineWidthPct: 80, peakNegWidthPct: peak }), probe });
    const deep = await run(-3.1);
    const shallow = await run(-3);
    assert.notEqual(deep[0], 'track'); // mint-tinted zone
    assert.deepEqual(deep.slice(1), ['track', 'baseline', 'magenta']);
    assert.equal(shallow[3], 'unlitUp');
    const noBaseline = await drawAndProbe(view, { routine: 'drawStereoMeter', layout: 'stereoMeterLayout', W: 600, H: 120,
      model: stereoModel({ baselineWidthPct: 80, peakNegWidthPct: -20 }), probe });
    assert.deepEqual(noBaseline.slice(0, 4), ['track', 'track', 'clear', 'unlitUp']);
  });

  // [correlation, probes as [fraction of the bar from the left, expected colour]]
  const PHASES = [
    [-1, [[0.01, 'magenta'], [0.25, 'magenta'], [0.75, 'track']]],
    [1, [[0.99, 'mint'], [0.75, 'mint'], [0.25, 'track']]],
    [-3, [[0.01, 'magenta'], [0.75, 'track']]],
    [0.5, [[0.7, 'mint'], [0.8, 'track'], [0.3, 'track']]],
  ];

  for (const [corr, points] of PHASES) {
    it(`fills the phase bar for a correlation of ${corr}`, async () => {
      const got = await drawAndProbe(view, { routine: 'drawStereoMeter', layout: 'stereoMeterLayout', W: 600, H: 120,
        model: stereoModel({ correlation: corr }), probe: `(app, L) => ${JSON.stringify(points.map((p) => p[0]))}.map((f) => [L.left + f * L.bw, L.phaseTop + L.phaseH / 2])` });
      assert.deepEqual(got, points.map((p) => p[1]));
    });
  }

  it('shows a 3-pixel mint stub for a correlation of 0', async () => {
    const got = await drawAndProbe(view, { routine: 'drawStereoMeter', layout: 'stereoMeterLayout', W: 600, H: 120,
      model: stereoModel({ correlation: 0 }), probe: (app, L) => [2, 14, -14].map((dx) => [L.left + L.bw / 2 + dx, L.phaseTop + L.phaseH / 2]) });
    assert.deepEqual(got, ['mint', 'track', 'track']);
  });
});

describe('timeline maths', () => {
  let view;
  before(async () => { view = await bench.open(); });
  after(() => view.close());

  it('picks the visible rows for zoom and pan', async () => {
    // [rows, timeZoom, timePan, visible, first, last, fraction of the first and last row drawn]
    const CASES = [
      [100, 1, 1, 100, 0, 99],
      [100, 2, 1, 50, 50, 99],
      [100, 2, 0, 50, 0, 50],
      [100, 4, 0.5, 25, 37, 63],
      [1, 1, 1, 2, 0, 0],
      [512, 8, 1, 64, 448, 511],
    ];
    const got = await view.withApp((app, cases) => cases.map(([n, z, p]) => {
      const w = app.historyWindow(n, z, p);
      return [w.visible, w.first, w.last, w.fraction(w.last)];
    }), CASES);
    CASES.forEach(([n, z, p, visible, first, last], i) => {
      assert.deepEqual(got[i].slice(0, 3), [visible, first, last], `${n} rows at ${z}× pan ${p}`);
    });
    assert.equal(got[0][3], 1, 'at zoom 1 the newest row sits at the right edge');
    assert.equal(got[1][3], 1, 'at pan 1 the newest row sits at the right edge');
  });

  it('labels the time axis from row times, or from the row index × 0.45 s', async () => {
    const got = await view.withApp((app) => {
      const six = Array.from({ length: 401 }, () => [0, 0, 0, 0, 0, 0]);
      const seven = Array.from({ length: 401 }, (_, i) => [0, 0, 0, 0, 0, 0, 1000 + i]);
      return {
        six: app.timeAxisLabels(six, 1, 1),
        seven: app.timeAxisLabels(seven, 1, 1),
        zoomed: app.timeAxisLabels(seven, 2, 0),
        none: app.timeAxisLabels([[1, 2, 3, 4, 5, 6, 99]], 1, 1),
        badTime: app.timeAxisLabels([[0, 0, 0, 0, 0, 0, 'x'], [0, 0, 0, 0, 0, 0, 75]], 1, 1),
      };
    });
    assert.deepEqual(got.six, ['00:00', '00:45', '01:30', '02:15', '03:00']);
    assert.deepEqual(got.seven, ['16:40', '18:20', '20:00', '21:40', '23:20']);
    assert.deepEqual(got.zoomed, ['16:40', '17:30', '18:20', '19:10', '20:00']);
    assert.deepEqual(got.none, ['00:00', '00:00', '00:00', '00:00', '00:00']);
    assert.deepEqual(got.badTime, ['00:00', '00:00', '01:15', '01:15', '01:15']);
  });

  it('zooms with the buttons, clamps, and resets', async () => {
    const { page } = view;
    const zoom = () => view.withApp((app) => [app.timelineView.timeZoom, app.timelineView.dbZoom, app.timelineView.timePan]);
    await page.locator('#zoomInBtn').click();
    let [tz, dz, pan] = await zoom();
    assert.ok(Math.abs(tz - 1.35) < 1e-12 && Math.abs(dz - 2.56) < 1e-12 && pan === 1);
    assert.ok(Math.abs(10 / dz - 3.90625) < 1e-12, 'the plot spans ±3.9 dB');
    for (let i = 0; i < 12; i++) await page.locator('#zoomInBtn').click();
    assert.deepEqual(await zoom(), [8, 8, 1]);
    await view.withApp((app) => { app.setTimeZoom(1.2); app.timelineView.timePan = 0.3; });
    await page.locator('#zoomOutBtn').click();
    [tz, dz, pan] = await zoom();
    assert.deepEqual([tz, pan], [1, 1], '"-" from 1.2 returns to 1 and jumps to the newest rows');
    for (let i = 0; i < 12; i++) await page.locator('#zoomOutBtn').click();
    assert.deepEqual(await zoom(), [1, 1, 1]);
    await page.locator('#zoomResetBtn').click();
    assert.deepEqual(await zoom(), [1, 2, 1]);
  });
});

describe('timeline pointer', () => {
  // Screen position of a value on the live timeline, from its own hit layout.
  const spot = (view, value, xFraction = 0.5) => view.withApp((app, [v, f]) => {
    const L = app.timelineHitLayout(document.getElementById('timelineCanvas'));
    return { x: L.box.left + L.left + f * L.pw, y: L.box.top + L.y(v), L: { left: L.box.left + L.left, yb: L.box.top + L.yb, top: L.box.top } };
  }, [value, xFraction]);
  const view$ = (view) => view.withApp((app) => ({ ...app.timelineView, threshold: app.bindings.thresholdDb.value, cursor: document.getElementById('timelineCanvas').style.cursor }));

  for (const scale of [1, 2]) {
    it(`drags the upper and lower threshold lines at scale ${scale}, inside one gesture each`, async () => {
      const view = await bench.open({ bridge: true, width: 1280 * scale, height: 700 * scale });
      try {
        const { mouse } = view.page;
        let at = await spot(view, 3);
        await mouse.move(at.x, at.y + 5 * scale); // within the 8-unit grab distance
        assert.equal((await view$(view)).hoveredLine, 1);
        assert.equal((await view$(view)).cursor, 'ns-resize');
        const before = (await view.emitted()).length;
        await mouse.down();
        const target = await spot(view, 4.5);
        await mouse.move(target.x, target.y, { steps: 3 });
        await mouse.up();
        assert.equal((await view$(view)).threshold, 4.5);
        // The lower line: dragging it down raises the threshold.
        at = await spot(view, -4.5);
        await mouse.move(at.x, at.y);
        assert.equal((await view$(view)).hoveredLine, -1);
        await mouse.down();
        await mouse.move(at.x, (await spot(view, -2)).y, { steps: 2 });
        await mouse.move(at.x, at.y + 400 * scale, { steps: 2 }); // far below: clamped to 9
        await mouse.up();
        const st = await view$(view);
        assert.deepEqual([st.threshold, st.draggedLine], [9, 0]);
        const events = (await view.emitted()).slice(before).map((e) => e.payload.eventType);
        const starts = events.flatMap((e, i) => (e === 'sliderDragStarted' ? [i] : []));
        const ends = events.flatMap((e, i) => (e === 'sliderDragEnded' ? [i] : []));
        assert.equal(starts.length, 2);
        assert.equal(ends.length, 2);
        assert.ok(starts[0] === 0 && ends[0] < starts[1] && ends[1] === events.length - 1, events.join(' '));
        assert.deepEqual(view.errors, []);
      } finally {
        await view.close();
      }
    });
  }

  it('creates the override of a selected inheriting band when a line is dragged', async () => {
    const view = await bench.open({ bridge: true });
    try {
      await view.page.locator('.band-btn[data-band="3"] .band-btn-name').click();
      const at = await spot(view, 3);
      await view.page.mouse.move(at.x, at.y);
      await view.page.mouse.down();
      const target = await spot(view, 2);
      await view.page.mouse.move(target.x, target.y, { steps: 2 });
      await view.page.mouse.up();
      const got = await view.withApp((app) => [app.bindings.thresholdDb.value, app.bindings.threshPres.value, app.isBandOverridden(3)]);
      assert.deepEqual(got, [3, 2, true]);
    } finally {
      await view.close();
    }
  });

  it('cannot grab lines outside the range until zoomed out far enough', async () => {
    const view = await bench.open({ bridge: true });
    try {
      await view.send('__juce__sliderthresholdDb', { eventType: 'valueChanged', value: 6 });
      const hoverAt = async (value) => {
        const { x, L } = await spot(view, 0);
        const { y } = await spot(view, value);
        await view.page.mouse.move(x, Math.max(y, L.top + 1));
        return (await view$(view)).hoveredLine;
      };
      assert.equal(await hoverAt(6), 0, 'at ±5 dB');
      await view.withApp((app) => app.setDbZoom(app.timelineView.dbZoom / 1.16));
      assert.equal(await hoverAt(6), 0, 'one wheel step out: ±5.8 dB');
      await view.withApp((app) => app.setDbZoom(2 / 1.28));
      assert.equal(await hoverAt(6), 1, 'one "-" press: ±6.4 dB');
    } finally {
      await view.close();
    }
  });

  it('zooms with the wheel over the axes and the plot', async () => {
    const view = await bench.open({ bridge: true });
    try {
      const { L } = await spot(view, 0);
      const zoomAfterWheel = async (x, y, dy) => {
        await view.withApp((app) => app.resetTimelineZoom());
        await view.page.mouse.move(x, y);
        await view.page.mouse.wheel(0, dy);
        const st = await view$(view);
        return [Number(st.timeZoom.toFixed(4)), Number(st.dbZoom.toFixed(4))];
      };
      assert.deepEqual(await zoomAfterWheel(L.left - 20, L.yb - 30, -100), [1, 2.32], 'over the dB axis');
      assert.deepEqual(await zoomAfterWheel(L.left + 100, L.yb + 8, -100), [1.16, 2], 'over the time axis');
      assert.deepEqual(await zoomAfterWheel(L.left + 100, L.yb - 30, -100), [1.16, 2.32], 'over the plot');
      assert.deepEqual(await zoomAfterWheel(L.left - 20, L.yb + 8, -100), [1.16, 2.32], 'in the corner');
      assert.deepEqual(await zoomAfterWheel(L.left + 100, L.yb - 30, 100), [1, 1.7241], 'zooming out');
      assert.deepEqual(await view.page.evaluate(() => [scrollX, scrollY]), [0, 0]);
    } finally {
      await view.close();
    }
  });

  it('pans only when zoomed in, following the pointer', async () => {
    const view = await bench.open({ bridge: true });
    try {
      const { mouse } = view.page;
      const zero = await spot(view, 0);
      const start = { x: zero.L.left + 200, y: zero.y }; // on the 0 dB line, away from the threshold lines
      await mouse.move(start.x, start.y);
      assert.equal((await view$(view)).cursor, 'default');
      await mouse.down();
      await mouse.move(start.x + 100, start.y);
      await mouse.up();
      assert.deepEqual([(await view$(view)).panning, (await view$(view)).timePan], [false, 1], 'no pan at zoom 1');

      await view.withApp((app) => app.setTimeZoom(3));
      await mouse.move(start.x, start.y + 1);
      assert.equal((await view$(view)).cursor, 'grab');
      const pw = await view.withApp((app) => app.timelineHitLayout(document.getElementById('timelineCanvas')).pw);
      await mouse.down();
      assert.equal((await view$(view)).cursor, 'grabbing');
      await mouse.move(start.x + 60, start.y + 1, { steps: 3 });
      await mouse.up();
      const st = await view$(view);
      assert.ok(Math.abs(st.timePan - (1 - 60 / pw / 2)) < 1e-9, `pan ${st.timePan}`);
      assert.equal(st.cursor, 'grab');
      await mouse.down();
      await mouse.move(start.x + 3000, start.y + 1, { steps: 2 });
      await mouse.up();
      assert.equal((await view$(view)).timePan, 0, 'clamped at the oldest end');
    } finally {
      await view.close();
    }
  });
});

describe('live canvases', () => {
  it('draw from each message at full device resolution', async () => {
    const view = await bench.open({ bridge: true, width: 2560, height: 1400 });
    try {
      await view.send('analyzerUpdate', richMessage());
      await view.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      // Every shown canvas (the meters' drawing buffers are never shown).
      const sizes = await view.page.$$eval('canvas:not(.drawing-buffer)', (els) => els.map((c) => [c.width, c.height, Math.round(c.clientWidth * 2), Math.round(c.clientHeight * 2)]));
      for (const [w, h, cw, ch] of sizes) {
        assert.ok(Math.abs(w - cw) <= 1 && Math.abs(h - ch) <= 1, `backing store ${w}×${h} for layout ×2 ${cw}×${ch}`);
      }
      // Band 0 drifts +4 dB over a 3 dB threshold: its third upward segment is magenta.
      const px = await view.withApp((app) => {
        const c = document.getElementById('bandsCanvas');
        const L = app.bandMeterLayout(c.width, c.height, 2);
        const y = L.y0 - 3 * (L.sh + L.gap) + 2 * 2;
        return [...c.getContext('2d').getImageData(Math.floor(L.xc(0) + L.bw / 4), Math.floor(y), 1, 1).data];
      });
      assert.equal(nearest(px), 'magenta');
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
    }
  });

  for (const [width, height] of [[1280, 700], [2560, 1400]]) {
    it(`draws a busy panel at ${width} × ${height} (saved as an artefact)`, async () => {
      const view = await bench.open({ bridge: true, width, height });
      try {
        await view.send('analyzerUpdate', richMessage());
        await view.page.locator('.band-btn[data-band="2"] .band-btn-name').click();
        await view.page.waitForTimeout(300);
        const file = await saveArtifact(view.page, `panel-${width}x${height}-rich.png`);
        assert.ok(file);
        assert.deepEqual(view.errors, []);
      } finally {
        await view.close();
      }
    });
  }
});
