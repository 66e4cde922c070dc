// A stand-in for the plug-in's bridge object, injected before the page's
// script by webkit-page-cost.py: it takes the page's listeners and feeds
// "analyzerUpdate" messages the way the editor sends them. The scenario words
// are described in webkit-page-cost.py.
(() => {
  const scenario = '__SCENARIO__'.split('-');
  const playing = scenario.includes('playing');
  const quiet = scenario.includes('quiet');
  const periodMs = scenario.includes('slow') ? 200 : 33;
  const listeners = new Map();
  window.__JUCE__ = {
    backend: {
      addEventListener(id, fn) {
        if (!listeners.has(id)) listeners.set(id, []);
        listeners.get(id).push(fn);
        return [id, fn];
      },
      removeEventListener() {},
      emitEvent() {},
    },
    initialisationData: {
      __juce__platform: ['Linux'],
      __juce__functions: ['setBaseline', 'resetAlerts', 'exportLog'],
      __juce__sliders: [],
      __juce__toggles: [],
      __juce__comboBoxes: [],
    },
  };
  const send = (id, m) => (listeners.get(id) || []).forEach((fn) => fn(m));

  const TARGETS = ['SUB', 'MUD', 'MID', 'PRES', 'AIR', 'WIDTH'];
  const ACTIONS = ['CUT', 'BOOST', 'WIDEN', 'NARROW', 'RCVRD'];
  const history = Array.from({ length: 300 }, (_, i) =>
    [Math.sin(i / 40), Math.cos(i / 30), 0.5, -1, 1, 5 * Math.sin(i / 60), i * 0.45]);
  const alerts = quiet ? [] : Array.from({ length: 20 }, (_, i) =>
    ({ id: 20 - i, bar: 10, timeStr: '00:10', target: TARGETS[i % 6], deltaStr: '+4.0 dB', action: ACTIONS[i % 5] }));
  let n = 0;
  // The transport stops 2 s after the first message, by the clock: a busy
  // page takes its messages late, and a count would leave it rolling far
  // into the measuring period.
  let firstMessageAt = null;

  function message() {
    const now = performance.now();
    if (firstMessageAt === null) firstMessageAt = now;
    const rolling = playing || now - firstMessageAt < 2000;
    const t = rolling ? (now - firstMessageAt) / 1000 : 2;
    const m = {
      hasBaseline: true, baselineLocked: false, baselineCapturing: false, baselineStartBar: 1, baselineEndBar: 4,
      baselineProgress: 1, windowFill: 1, signalActive: rolling, bpm: 120, bar: 1 + Math.floor(t / 2), timeSec: t,
      overallStatus: quiet ? 'PASS' : 'WARN',
      bands: [0, 1, 2, 3, 4].map((b) => ({
        levelDb: rolling ? -20 - 4 * b + 3 * Math.sin(t * 3 + b) : -30,
        deltaDb: rolling ? 2 * Math.sin(t / 3 + b) : 1, peakPosDb: 3, peakNegDb: -2, status: b === 1 ? 'CUT' : 'OK',
      })),
      stereo: {
        liveWidthPct: rolling ? 60 + 10 * Math.sin(t * 2) : 60, windowWidthPct: 61, baselineWidthPct: 80,
        widthDeltaPct: -19, peakNegWidthPct: -20, peakPosWidthPct: 2, correlation: rolling ? 0.3 + 0.2 * Math.sin(t) : 0.3,
        status: 'WIDEN',
      },
    };
    if (n === 0 || (rolling && n % 14 === 0)) {
      history.push([Math.sin(n / 40), Math.cos(n / 30), 0.5, -1, 1, 5 * Math.sin(n / 60), 135 + t]);
      if (history.length > 512) history.shift();
      m.history = history.slice();
    }
    if (n === 0 || (!quiet && rolling && n % 120 === 0)) {
      if (!quiet && n > 0) {
        alerts.unshift({ id: alerts.length + 1, bar: m.bar, timeStr: '00:10', target: TARGETS[n % 6],
          deltaStr: '+4.0 dB', action: ACTIONS[n % 5] });
      }
      m.alerts = alerts.slice();
    }
    n += 1;
    return m;
  }

  setInterval(() => send('analyzerUpdate', message()), periodMs);

  // spotsN: N small marks spread from the top left to the bottom right of the
  // page change their digit together at the message rate, whatever the page
  // shows. WebKit paints each frame's changed rectangles one by one, but the
  // rectangle around them all once there are more than ten: compare spots4
  // with spots12 on a quiet page.
  const spots = scenario.map((word) => /^spots(\d+)$/.exec(word)).find(Boolean);
  if (spots) {
    addEventListener('DOMContentLoaded', () => {
      const count = Math.max(1, Number(spots[1]));
      const marks = Array.from({ length: count }, (_, i) => {
        const mark = document.createElement('div');
        const step = count > 1 ? i / (count - 1) : 0.5;
        mark.style.cssText = `position:absolute;left:${40 + Math.round(step * 1180)}px;top:${40 + Math.round(step * 600)}px;` +
          'width:20px;height:12px;font:10px monospace;color:#fff;z-index:99999';
        document.body.appendChild(mark);
        return mark;
      });
      let k = 0;
      setInterval(() => {
        k += 1;
        marks.forEach((mark) => { mark.textContent = String(k % 10); });
      }, periodMs);
    });
  }
})();
