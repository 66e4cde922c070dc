// Tarn6 page script. One module, grouped by region: surface fitting, live
// analysis state, readouts, correction log and mascot, then start-up.

const DESIGN_W = 1280;
const DESIGN_H = 700;

export const BANDS = [
  { name: 'SUB', range: '20-120' },
  { name: 'MUD', range: '120-450' },
  { name: 'MID', range: '450-2k' },
  { name: 'PRES', range: '2k-6k' },
  { name: 'AIR', range: '6k-18k' },
];

const PORTRAITS = {
  idle: new URL('./pellu_tarn6_idle.png', import.meta.url).href,
  alert: new URL('./pellu_tarn6_alert.png', import.meta.url).href,
};

const byId = (id) => document.getElementById(id);

// ---------------------------------------------------------------- surface

// Current scale of the design surface; knob drags and canvas resolution use it.
export let pageScale = 1;

// Scales the 1280 × 700 chassis up to the view and centres it on the axis with
// room to spare. Never scales below 1: a small view clips the surface instead.
export function fitSurface() {
  const w = Math.max(DESIGN_W, window.innerWidth || DESIGN_W);
  const h = Math.max(DESIGN_H, window.innerHeight || DESIGN_H);
  pageScale = Math.min(w / DESIGN_W, h / DESIGN_H);
  const x = Math.max(0, (w - DESIGN_W * pageScale) / 2);
  const y = Math.max(0, (h - DESIGN_H * pageScale) / 2);
  const root = byId('chassisRoot');
  if (root) {
    root.style.transform =
      `translate(${x.toFixed(2)}px, ${y.toFixed(2)}px) scale(${pageScale.toFixed(5)})`;
  }
}

// ---------------------------------------------------------------- live state

function defaultBand(band) {
  return { name: band.name, range: band.range, levelDb: -60, deltaDb: 0, peakPosDb: 0, peakNegDb: 0, status: 'OK' };
}

export function createLiveState() {
  return {
    hasBaseline: false,
    baselineLocked: false,
    baselineCapturing: false,
    baselineStartBar: 1,
    baselineEndBar: 1,
    baselineProgress: 0,
    windowFill: 0,
    signalActive: false,
    bpm: 120,
    bar: 1,
    timeSec: 0,
    overallStatus: 'INIT',
    bands: BANDS.map(defaultBand),
    stereo: {
      liveWidthPct: 0,
      windowWidthPct: 0,
      baselineWidthPct: 0,
      widthDeltaPct: 0,
      peakNegWidthPct: 0,
      peakPosWidthPct: 0,
      correlation: 0,
      status: 'OK',
    },
    history: [],
    alerts: [],
  };
}

// The one record the readouts and canvases draw from.
export const liveState = createLiveState();

// ---------------------------------------------------------------- formatting

// Math.round rounds halves up, which is the rounding every readout uses.
const pad3 = (n) => String(n).padStart(3, '0');
const pad2 = (n) => String(n).padStart(2, '0');

// Seconds as "MM:SS"; minutes keep counting past the hour.
export function formatClock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${pad2(Math.floor(s / 60))}:${pad2(s % 60)}`;
}

function setText(id, text) {
  const el = byId(id);
  if (el) el.textContent = text;
}

function setClass(id, className) {
  const el = byId(id);
  if (el) el.className = className;
}

// ---------------------------------------------------------------- readouts

function baselineRange(st) {
  return `B${pad3(st.baselineStartBar)}-B${pad3(st.baselineEndBar)}`;
}

function renderTopBar(st) {
  setText('transportPill', `BAR ${pad3(st.bar)} | ${formatClock(st.timeSec)} | ${Math.round(st.bpm)} BPM`);

  const progress = Math.round(st.baselineProgress * 100);
  let dot = 'dot';
  let text = 'WAIT FOR AUDIO';
  if (st.hasBaseline && st.baselineLocked) {
    dot = 'dot locked';
    text = `LOCKED ${baselineRange(st)}`;
  } else if (st.hasBaseline) {
    dot = 'dot auto';
    text = `AUTO ${baselineRange(st)}`;
  } else if (st.baselineCapturing) {
    dot = 'dot capturing';
    text = `LOCKING B${pad3(st.baselineStartBar)} ${progress}%`;
  } else if (progress > 0) {
    text = `CAPTURING ${progress}%`;
  }
  setClass('baselineDot', dot);
  setText('baselineText', text);

  const status = String(st.overallStatus);
  setClass('overallBadge', `status-badge ${status.toLowerCase()}`);
  setText('overallBadge', status === 'WARN' ? 'TRIAGE ALERT' : status === 'PASS' ? 'IN SPEC' : 'STANDBY');
}

function renderStereo(st) {
  const stereo = st.stereo;
  const status = String(stereo.status);
  const showWidth = st.hasBaseline || st.signalActive;
  setText('widthReadout', showWidth ? `WIDTH: ${Math.round(stereo.windowWidthPct)}%` : 'WIDTH: --%');

  const delta = stereo.widthDeltaPct;
  setText('widthDeltaReadout', `Δ ${delta > 0.4 ? '+' : ''}${Math.round(delta)}%`);
  setClass('widthDeltaReadout',
    'stat-delta' + (status === 'WIDEN' ? ' warn-down' : '') + (status === 'NARROW' ? ' warn-up' : ''));

  const corr = stereo.correlation;
  setText('corrReadout', `CORR ${corr >= 0 ? '+' : ''}${corr.toFixed(2)}`);

  setClass('stereoActionBadge', `mini-badge ${status.toLowerCase()}`);
  setText('stereoActionBadge',
    status === 'WIDEN' ? 'COLLAPSE → WIDEN' : status === 'NARROW' ? 'EXCESS → NARROW' : 'STEREO OK');

  const shell = byId('stereoHazardShell');
  if (shell) {
    shell.classList.toggle('stereo-flagged', st.hasBaseline && (status === 'WIDEN' || status === 'NARROW'));
  }
}

function renderFooter(st) {
  setText('signalFooter',
    `GATE: ${st.signalActive ? 'ACTIVE' : 'IDLE'} // WIN ${Math.round(st.windowFill * 100)}% // CODE: HLVX`);
}

function renderBandButtons(st) {
  document.querySelectorAll('.band-btn[data-band]').forEach((btn) => {
    const band = st.bands[Number(btn.dataset.band)];
    const status = (band && band.status) || 'OK';
    const cut = st.hasBaseline && status === 'CUT';
    const boost = st.hasBaseline && status === 'BOOST';
    btn.classList.toggle('warn-cut', cut);
    btn.classList.toggle('warn-boost', boost);
    btn.classList.toggle('flagged', cut || boost);
  });
}

// Prescription card: each drift turned into the correction that undoes it.
function renderPrescription(st) {
  st.bands.forEach((band, i) => {
    const row = document.querySelector(`.rx-row[data-rx="${i}"]`);
    const val = byId(`rxVal${i}`);
    const act = byId(`rxAct${i}`);
    if (!row || !val || !act) return;
    const fix = st.hasBaseline ? -band.deltaDb : 0;
    const state = st.hasBaseline && band.status === 'CUT' ? 'cut'
      : st.hasBaseline && band.status === 'BOOST' ? 'boost' : 'ok';
    val.textContent = st.hasBaseline ? `${fix > 0.05 ? '+' : ''}${fix.toFixed(1)} dB` : '-- dB';
    row.className = `rx-row ${state}`;
    act.className = `rx-act ${state}`;
    act.textContent = state === 'cut' ? 'CUT' : state === 'boost' ? 'BOOST' : 'HOLD';
  });

  const status = st.stereo.status;
  const fix = st.hasBaseline ? -st.stereo.widthDeltaPct : 0;
  const state = st.hasBaseline && status === 'WIDEN' ? 'widen'
    : st.hasBaseline && status === 'NARROW' ? 'narrow' : 'ok';
  setText('rxValStereo', st.hasBaseline ? `${fix > 0.4 ? '+' : ''}${Math.round(fix)}%` : '--%');
  const stereoRow = document.querySelector('.rx-row.rx-stereo');
  if (stereoRow) stereoRow.className = `rx-row rx-stereo ${state}`;
  setClass('rxActStereo', `rx-act ${state}`);
  setText('rxActStereo', state === 'widen' ? 'WIDEN' : state === 'narrow' ? 'NARROW' : 'HOLD');
}

// Refreshes every text readout and status display from liveState.
export function renderReadouts() {
  const st = liveState;
  renderTopBar(st);
  setAlertMode(st.overallStatus === 'WARN' || st.alerts.length > 0);
  renderStereo(st);
  renderFooter(st);
  renderBandButtons(st);
  renderPrescription(st);
}

// ---------------------------------------------------------------- correction log

// Log texts are shown as sent; a missing one shows as empty, not "undefined".
const shown = (text) => (text == null ? '' : String(text));

function cell(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = shown(text);
  return span;
}

// Rebuilds the log list whole from liveState.alerts (newest first).
export function renderLog() {
  const st = liveState;
  const count = st.alerts.length;
  setText('logCount', `${count} FLAG${count === 1 ? '' : 'S'}`);

  const list = byId('alertLog');
  if (!list) return;
  if (count === 0) {
    const empty = document.createElement('div');
    empty.className = 'log-empty';
    empty.textContent = st.hasBaseline ? 'NO DRIFT FLAGS // IN SPEC' : 'PLAY MIX TO CAPTURE REFERENCE SECTION';
    list.replaceChildren(empty);
    return;
  }
  const rows = st.alerts.map((entry) => {
    const row = document.createElement('div');
    row.className = `log-row ${entry.action ? String(entry.action).toLowerCase() : 'boost'}`;
    row.append(
      cell('log-time', `B${pad3(shown(entry.bar))} ${shown(entry.timeStr)}`),
      cell('log-band', entry.target),
      cell('log-delta', entry.deltaStr),
      cell('log-act', entry.action),
    );
    return row;
  });
  list.replaceChildren(...rows);
}

// ---------------------------------------------------------------- mascot

const MASCOT = {
  idle: {
    portrait: PORTRAITS.idle,
    state: 'SMUG // NOMINAL',
    tag: 'LINK OK',
    quote: '"SIGNAL CLEAN. DON\'T RUIN IT."',
  },
  alert: {
    portrait: PORTRAITS.alert,
    state: 'DISGUSTED // ALERT',
    tag: 'TRIAGE!',
    quote: '"EW. FIX THIS MIX IMMEDIATELY."',
  },
};

let lastAlertMode = null;

// Switches the holocall between idle and alert. Repeating the current mode does
// nothing, so the pulse and jitter animations are not restarted.
export function setAlertMode(alert) {
  const mode = Boolean(alert);
  if (mode === lastAlertMode) return;
  lastAlertMode = mode;
  const look = mode ? MASCOT.alert : MASCOT.idle;
  const portrait = byId('pelluPortrait');
  if (portrait) portrait.src = look.portrait;
  byId('holocallBox')?.classList.toggle('alert', mode);
  byId('holoPanel')?.classList.toggle('alert', mode);
  setText('holoStateLabel', look.state);
  setText('holoHudTag', look.tag);
  setText('holoQuote', look.quote);
}

// ---------------------------------------------------------------- start-up

function start() {
  fitSurface();
  window.addEventListener('resize', fitSurface);
  setAlertMode(false);
  renderReadouts();
  renderLog();
}

start();
