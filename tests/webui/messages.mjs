// Messages for the page tests: a busy "analyzerUpdate" with a full history
// and flag log, and a small seeded random generator for fuzzing.

const ACTIONS = ['CUT', 'BOOST', 'WIDEN', 'NARROW', 'RCVRD'];
const TARGETS = ['SUB', 'MUD', 'MID', 'PRES', 'AIR', 'WIDTH'];

export function fullHistory(rows = 512) {
  return Array.from({ length: rows }, (_, i) => [
    3.4 * Math.sin(i / 40), 2 * Math.cos(i / 30), Math.sin(i / 20), -2.5 * Math.sin(i / 50), 1.5 * Math.cos(i / 25),
    12 * Math.sin(i / 60), 30 + i * 0.45,
  ]);
}

export function fullLog(flags = 500) {
  return Array.from({ length: flags }, (_, i) => ({
    id: flags - i,
    bar: 240 - Math.floor(i / 3),
    timeStr: `0${Math.floor((470 - i) / 60) % 10}:${String((470 - i + 600) % 60).padStart(2, '0')}`,
    target: TARGETS[i % 6],
    deltaStr: i % 6 === 5 ? '-23%' : '+4.2 dB',
    action: ACTIONS[i % 5],
  }));
}

// A warning state with a locked baseline, flagged bands and stereo, and,
// unless `lists` is false, the full history and flag log.
export function richMessage({ lists = true } = {}) {
  const message = {
    hasBaseline: true, baselineLocked: true, baselineCapturing: false, baselineStartBar: 9, baselineEndBar: 12,
    baselineProgress: 1, windowFill: 1, signalActive: true, bpm: 124, bar: 241, timeSec: 468.4, overallStatus: 'WARN',
    bands: [
      { levelDb: -14.2, deltaDb: 4, peakPosDb: 5.1, peakNegDb: -1.2, status: 'CUT' },
      { levelDb: -19.8, deltaDb: -3.7, peakPosDb: 1.1, peakNegDb: -4.4, status: 'BOOST' },
      { levelDb: -22.5, deltaDb: 0.7, peakPosDb: 2.2, peakNegDb: -0.6, status: 'OK' },
      { levelDb: -31, deltaDb: -1.3, peakPosDb: 0.4, peakNegDb: -2.1, status: 'OK' },
      { levelDb: -41, deltaDb: 13, peakPosDb: 14, peakNegDb: -0.2, status: 'CUT' },
    ],
    stereo: { liveWidthPct: 60.2, windowWidthPct: 61.6, baselineWidthPct: 85, widthDeltaPct: -23.4, peakNegWidthPct: -25.3, peakPosWidthPct: 3.1, correlation: -0.35, status: 'WIDEN' },
  };
  if (lists) {
    message.history = fullHistory();
    message.alerts = fullLog();
  }
  return message;
}

// Mulberry32: small, fast and the same sequence for the same seed everywhere.
export function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
