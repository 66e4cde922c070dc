// The page states whose pictures the look test compares with the reference
// pictures in tests/webui/look/, and how each is brought about. The reference
// script (take-look-references.mjs) and the test (look.test.mjs) both use
// these, so both sides are driven and held the same way.

import { fullHistory, fullLog, richMessage } from './messages.mjs';

// The two drawing ratios the pictures are taken at, in a 1280 × 700 view.
export const RATIOS = [1, 2];

const flags = (count) => fullLog(count);

function playingWithoutBaseline() {
  return {
    hasBaseline: false, baselineLocked: false, baselineCapturing: true, baselineStartBar: 5, baselineEndBar: 8,
    baselineProgress: 0.55, windowFill: 0.55, signalActive: true, bpm: 124, bar: 7, timeSec: 12.3, overallStatus: 'INIT',
    bands: [-12.5, -18.2, -21.7, -29.4, -38.8].map((levelDb) => ({ levelDb, deltaDb: 0, peakPosDb: 0, peakNegDb: 0, status: 'OK' })),
    stereo: { liveWidthPct: 71.4, windowWidthPct: 70.2, baselineWidthPct: 0, widthDeltaPct: 0, peakNegWidthPct: 0, peakPosWidthPct: 0, correlation: 0.42, status: 'OK' },
    history: [],
    alerts: [],
  };
}

// Every band status (CUT, BOOST, OK) and the stereo image collapsed (NARROW).
function playingWithCollapse() {
  const m = richMessage({ lists: false });
  m.bands[2].status = 'OK';
  m.bands[3] = { levelDb: -28.1, deltaDb: -4.6, peakPosDb: 0.4, peakNegDb: -5.2, status: 'BOOST' };
  m.stereo = { liveWidthPct: 21.8, windowWidthPct: 24.3, baselineWidthPct: 86, widthDeltaPct: -61.7, peakNegWidthPct: -64.2, peakPosWidthPct: 2.4, correlation: 0.91, status: 'NARROW' };
  m.history = fullHistory(300);
  m.alerts = flags(12);
  return m;
}

// The transport stopped with flags logged: the mascot's alert shows.
function stoppedWithAlert() {
  const m = richMessage({ lists: false });
  m.signalActive = false;
  m.history = fullHistory(200);
  m.alerts = flags(9);
  return m;
}

function fullLogOf40() {
  const m = richMessage({ lists: false });
  m.history = fullHistory();
  m.alerts = flags(40);
  return m;
}

function quietPass() {
  const m = richMessage({ lists: false });
  m.overallStatus = 'PASS';
  m.bands.forEach((b) => { b.status = 'OK'; b.deltaDb = 0.8; });
  m.stereo.status = 'OK';
  m.stereo.widthDeltaPct = 1.2;
  m.history = fullHistory(120);
  m.alerts = [];
  return m;
}

// The alert's pulse (0.85 s, alternating) and jitter (2.1 s, stepped at 92, 94
// and 96 % of its cycle) held at three moments: the jitter at each of its
// three shifted keys, the pulse rising early, near its peak, and falling.
export const ALERT_PHASES_MS = [1950, 4090, 8340];

// Each state: a name, the messages and actions that bring it about, and the
// time (ms) at which every running animation is held.
export const STATES = [
  {
    name: 'before-message',
    holdMs: 0,
    messages: [],
    // The knobs' relays answer the page's first requests, as the plug-in's do
    // (the knobs, drawn again, then come out antialiased as in every later state).
    async act(view) {
      await view.send('__juce__sliderthresholdDb', { eventType: 'valueChanged', value: 3 });
      await view.send('__juce__sliderwidthTolerance', { eventType: 'valueChanged', value: 15 });
    },
  },
  { name: 'playing-no-baseline', holdMs: 300, messages: [playingWithoutBaseline()] },
  { name: 'playing-statuses-collapse', holdMs: 300, messages: [playingWithCollapse()] },
  ...ALERT_PHASES_MS.map((holdMs) => ({ name: `alert-${holdMs}ms`, holdMs, messages: [stoppedWithAlert()] })),
  { name: 'log-40-flags', holdMs: 600, messages: [fullLogOf40()] },
  {
    name: 'band-override-selected',
    holdMs: 0,
    messages: [quietPass()],
    async act(view) {
      await view.send('__juce__sliderthreshPres', { eventType: 'valueChanged', value: 5.5 });
      await view.page.locator('.band-btn[data-band="3"] .band-btn-name').click();
      await view.page.mouse.move(1, 1);
    },
  },
  {
    name: 'hover-band-button',
    holdMs: 0,
    messages: [quietPass()],
    act: (view) => view.page.locator('.band-btn[data-band="1"]').hover(),
  },
  {
    name: 'hover-zoom-bar',
    holdMs: 0,
    messages: [quietPass()],
    act: (view) => view.page.locator('#zoomInBtn').hover(),
  },
];

export const pictureName = (state, ratio) => `${state.name}@${ratio}x.png`;

// Run inside the page (in Chromium here, in WebKitGTK by webkit-look.py)
// with the page's script module: waits until the page's pictures, its baked
// decoration and its fonts are ready.
export async function settleInPage(app) {
  await app.wearNoiseReady;
  await app.decorationReady; // the page's cheaper drawing, where it has one
  await document.fonts.ready;
}

// Run inside the page: holds every animation at `t` ms and finishes every
// transition. Where the page drives its own animation clock it offers a hold
// of its own (window.__tarn6HoldAnimations), which stops that clock first;
// the Web Animations API then sets the same time on both sides.
export function holdInPage(t) {
  window.__tarn6HoldAnimations?.();
  for (const a of document.getAnimations()) {
    if (typeof CSSTransition !== 'undefined' && a instanceof CSSTransition) {
      a.finish();
    } else {
      a.pause();
      a.currentTime = t;
    }
  }
}

// A picture may differ from its reference by a mean of at most 1.0 level of
// 255 per channel with at least 99 % of its pixels within 8 levels, each
// square by a mean of at most 1.0 level with at least 98 % within 8 levels,
// and one row or column of a square by a mean of at most 5 levels in each
// pixel's most different channel (a seam where two layers meet otherwise hides
// in its square's mean).
const MAX_MEAN = 1.0;
const MIN_NEAR_SHARE = 0.99;
const MIN_SQUARE_NEAR_SHARE = 0.98;
const MAX_LINE_MEAN = 5.0;

// What is wrong with a comparison (png.mjs's comparePictures) of the picture
// `name` with its reference, or null when it is within the limits.
export function lookFailure(name, result) {
  if (!result.sameSize) return `${name}: not the size of the reference`;
  const { worstTileMean: mean, worstTileNearShare: near, worstLine: line } = result;
  if (result.mean <= MAX_MEAN && result.nearShare >= MIN_NEAR_SHARE
    && mean.value <= MAX_MEAN && near.value >= MIN_SQUARE_NEAR_SHARE && line.value <= MAX_LINE_MEAN) return null;
  return `${name}: whole picture mean ${result.mean.toFixed(3)}, ${(100 * result.nearShare).toFixed(2)} % within 8 levels; `
    + `worst squares: mean ${mean.value.toFixed(3)} at ${mean.at}, ${(100 * near.value).toFixed(2)} % within 8 levels at ${near.at}; `
    + `worst line: mean ${line.value.toFixed(2)} along the ${line.along} from ${line.at} (device pixels)`;
}

// Screenshots of the whole view in device pixels, through the browser's own
// protocol with its fast PNG encoding (Playwright's screenshot takes seconds
// at ratio 2). The protocol session is given the page's metrics once, before
// any state is brought about.
async function screenshotter(view, ratio) {
  const cdp = await view.context.newCDPSession(view.page);
  const { width, height } = view.page.viewportSize();
  await cdp.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: ratio, mobile: false });
  return async () => {
    const { data } = await cdp.send('Page.captureScreenshot', { format: 'png', optimizeForSpeed: true });
    return Buffer.from(data, 'base64');
  };
}

// Opens one connected page at the ratio and takes it through the states in
// order (the messages of each replace what the page showed before, and the
// later states build on the override and selection of the earlier ones),
// holding its animations for each picture. Calls `picture(state, png)` with
// each screenshot.
export async function photographStates(open, ratio, picture) {
  const view = await open({ bridge: true, deviceScaleFactor: ratio });
  try {
    const { page } = view;
    const screenshot = await screenshotter(view, ratio);
    for (const state of STATES) {
      for (const message of state.messages) await view.send('analyzerUpdate', message);
      if (state.act) await state.act(view);
      await view.withApp(settleInPage);
      await view.nextFrames();
      await page.evaluate(holdInPage, state.holdMs);
      await view.nextFrames();
      await picture(state, await screenshot());
    }
  } finally {
    await view.close();
  }
}
