// What the script shows on start before any message, the mascot switch, and
// that every status class and animation the script will switch has a look.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBench, saveArtifact } from './bench.mjs';

const bench = useBench();

// [selector, text, className or null when the classes are not fixed here]
const STARTUP = [
  ['#transportPill', 'BAR 001 | 00:00 | 120 BPM', 'pill transport-pill'],
  ['#baselineDot', '', 'dot'],
  ['#baselineText', 'WAIT FOR AUDIO', null],
  ['#overallBadge', 'STANDBY', 'status-badge init'],
  ['#widthReadout', 'WIDTH: --%', 'stat-val'],
  ['#widthDeltaReadout', 'Δ 0%', 'stat-delta'],
  ['#corrReadout', 'CORR +0.00', 'stat-corr'],
  ['#stereoActionBadge', 'STEREO OK', 'mini-badge ok'],
  ['#stereoHazardShell', null, 'hazard-shell'],
  ['#signalFooter', 'GATE: IDLE // WIN 0% // CODE: HLVX', null],
  ...[0, 1, 2, 3, 4].flatMap((i) => [
    [`#rxVal${i}`, '-- dB', 'rx-val'],
    [`#rxAct${i}`, 'HOLD', 'rx-act ok'],
    [`.rx-row[data-rx="${i}"]`, null, 'rx-row ok'],
    [`.band-btn[data-band="${i}"]`, null, 'band-btn'],
  ]),
  ['#rxValStereo', '--%', 'rx-val'],
  ['#rxActStereo', 'HOLD', 'rx-act ok'],
  ['.rx-row.rx-stereo', null, 'rx-row rx-stereo ok'],
  ['#logCount', '0 FLAGS', 'log-count'],
  ['#alertLog', 'PLAY MIX TO CAPTURE REFERENCE SECTION', 'log-list'],
  ['#alertLog > *', 'PLAY MIX TO CAPTURE REFERENCE SECTION', 'log-empty'],
  ['#holocallBox', null, 'holocall-bezel'],
  ['#holoPanel', null, 'panel holo-panel'],
  ['#holoStateLabel', 'SMUG // NOMINAL', 'holo-state'],
  ['#holoHudTag', 'LINK OK', 'holo-hud-tl'],
  ['#holoQuote', '"SIGNAL CLEAN. DON\'T RUIN IT."', 'holo-quote'],
];

async function readAll(page, rows) {
  return page.evaluate((list) => list.map(([sel]) => {
    const els = document.querySelectorAll(sel);
    if (els.length !== 1) return { count: els.length };
    return { text: els[0].textContent.trim(), className: els[0].getAttribute('class') };
  }), rows);
}

function mismatches(rows, got) {
  return rows.flatMap(([sel, text, className], i) => {
    const g = got[i];
    if (g.count !== undefined) return [`${sel}: ${g.count} elements`];
    const out = [];
    if (text !== null && g.text !== text) out.push(`${sel} text ${JSON.stringify(g.text)}`);
    if (className !== null && g.className !== className) out.push(`${sel} class ${JSON.stringify(g.className)}`);
    return out;
  });
}

describe('start-up, before any message', () => {
  for (const bridge of [false, true]) {
    it(`shows the start-up texts and the idle mascot ${bridge ? 'with' : 'without'} the bridge`, async () => {
      const view = await bench.open({ bridge });
      try {
        assert.deepEqual(mismatches(STARTUP, await readAll(view.page, STARTUP)), []);
        const portrait = await view.page.$eval('#pelluPortrait', (img) => [new URL(img.src).pathname, img.naturalWidth]);
        assert.deepEqual(portrait, ['/pellu_tarn6_idle.png', 256]);
        assert.deepEqual(view.errors, []);
      } finally {
        await view.close();
      }
    });
  }
});

describe('setAlertMode', () => {
  let view;
  before(async () => { view = await bench.open(); });
  after(() => view.close());

  const ALERT = [
    ['#holocallBox', null, 'holocall-bezel alert'],
    ['#holoPanel', null, 'panel holo-panel alert'],
    ['#holoStateLabel', 'DISGUSTED // ALERT', null],
    ['#holoHudTag', 'TRIAGE!', null],
    ['#holoQuote', '"EW. FIX THIS MIX IMMEDIATELY."', null],
  ];
  const IDLE = STARTUP.filter(([sel]) => ALERT.some(([a]) => a === sel));

  const portraitName = () => view.page.$eval('#pelluPortrait', (img) => new URL(img.src).pathname);
  const animations = () => view.page.evaluate(() => document.getAnimations()
    .filter((a) => a instanceof CSSAnimation)
    .map((a) => `${a.animationName}@${a.effect.target.id || a.effect.target.className}`).sort());

  it('switches portrait, texts and classes to alert and back', async () => {
    await view.withApp((app) => app.setAlertMode(true));
    assert.deepEqual(mismatches(ALERT, await readAll(view.page, ALERT)), []);
    assert.equal(await portraitName(), '/pellu_tarn6_alert.png');
    await view.page.waitForFunction(() => document.getElementById('pelluPortrait').complete);
    assert.equal(await view.page.$eval('#pelluPortrait', (img) => img.naturalWidth), 256);
    // The glow's keyframes run on a hidden element of their own.
    assert.deepEqual(await animations(), ['crtJitter@pelluPortrait', 'holoPulse@holo-pulse-clock']);

    await view.withApp((app) => app.setAlertMode(false));
    assert.deepEqual(mismatches(IDLE, await readAll(view.page, IDLE)), []);
    assert.equal(await portraitName(), '/pellu_tarn6_idle.png');
    assert.deepEqual(await animations(), []);
  });

  it('touches nothing when the mode repeats, so the animations run on', async () => {
    for (const mode of [true, false]) {
      await view.withApp((app, m) => app.setAlertMode(m), mode);
      const changes = await view.page.evaluate(async (m) => {
        const app = await import('./app.js');
        const seen = [];
        const observer = new MutationObserver((records) => seen.push(...records.map((r) => `${r.type} ${r.target.id || r.target.parentElement?.id}`)));
        observer.observe(document.getElementById('holoPanel'), { subtree: true, attributes: true, childList: true, characterData: true });
        app.setAlertMode(m);
        app.setAlertMode(m ? 1 : 0);
        await Promise.resolve();
        observer.disconnect();
        return seen.concat(observer.takeRecords().map((r) => r.type));
      }, mode);
      assert.deepEqual(changes, [], `repeating ${mode}`);
    }
  });
});

describe('status classes and animations', () => {
  let view;
  before(async () => { view = await bench.open(); });
  after(() => view.close());

  // [element, class the script adds (several separated by spaces), what must change]
  // Each class must change the look of the element or of the part named.
  const LOOKS = [
    ['#overallBadge', 'pass', '#overallBadge'],
    ['#overallBadge', 'warn', '#overallBadge'],
    ['#baselineDot', 'auto', '#baselineDot'],
    ['#baselineDot', 'locked', '#baselineDot'],
    ['#baselineDot', 'capturing', '#baselineDot'],
    ['.rx-row[data-rx="0"]', 'cut', '.rx-row[data-rx="0"]'],
    ['.rx-row[data-rx="0"]', 'cut', '#rxVal0'],
    ['.rx-row[data-rx="0"]', 'boost', '#rxVal0'],
    ['.rx-row.rx-stereo', 'widen', '#rxValStereo'],
    ['.rx-row.rx-stereo', 'narrow', '#rxValStereo'],
    ['#rxAct0', 'cut', '#rxAct0'],
    ['#rxAct0', 'boost', '#rxAct0'],
    ['#rxActStereo', 'widen', '#rxActStereo'],
    ['#rxActStereo', 'narrow', '#rxActStereo'],
    ['#widthDeltaReadout', 'warn-down', '#widthDeltaReadout'],
    ['#widthDeltaReadout', 'warn-up', '#widthDeltaReadout'],
    ['#stereoActionBadge', 'widen', '#stereoActionBadge'],
    ['#stereoActionBadge', 'narrow', '#stereoActionBadge'],
    ['#stereoHazardShell', 'stereo-flagged', '#stereoHazardShell'],
    ['#stereoHazardShell', 'stereo-flagged', '.stereo-panel'],
    ['.band-btn[data-band="1"]', 'selected', '.band-btn[data-band="1"]'],
    ['.band-btn[data-band="1"]', 'flagged', '.band-btn[data-band="1"]'],
    ['.band-btn[data-band="1"]', 'warn-cut', '.band-btn[data-band="1"]::after'],
    ['.band-btn[data-band="1"]', 'warn-boost', '.band-btn[data-band="1"]::after'],
    ['.band-btn[data-band="1"]', 'overridden', '.pill-toggle[data-toggle="1"]'],
    ['.band-btn[data-band="1"]', 'overridden', '.pill-toggle[data-toggle="1"] i'],
    ['.band-btn[data-band="1"]', 'overridden', '.band-btn-th[data-th="1"]'],
    ['#exportLogBtn', 'saved', '#exportLogBtn'],
    ['#holoPanel', 'alert', '#holoPanel'],
    ['#holoPanel', 'alert', '#holoStateLabel'],
    ['#holoPanel', 'alert', '#holoQuote'],
    ['#holocallBox', 'alert', '#holoHudTag'],
    ['.seg-btn[data-idx="0"]', 'active', '.seg-btn[data-idx="0"]'],
    ['.trace-chip[data-trace="2"]', 'active', '.trace-chip[data-trace="2"]'],
    ['#inheritThreshBtn', 'hidden', '#inheritThreshBtn'],
  ];

  it('gives every status class a look of its own', async () => {
    const same = await view.page.evaluate((rows) => {
      // The style sheet's look: without the inline style with which the page
      // hands a baked element's background and border to its canvas.
      const look = (sel) => {
        const [base, pseudo] = sel.split('::');
        const el = document.querySelector(base);
        const inline = el.getAttribute('style');
        el.removeAttribute('style');
        const cs = getComputedStyle(el, pseudo ? `::${pseudo}` : null);
        const value = ['color', 'background-color', 'background-image', 'border-color', 'border-left-color', 'box-shadow',
          'text-shadow', 'transform', 'display', 'animation-name'].map((p) => cs.getPropertyValue(p)).join('|');
        if (inline !== null) el.setAttribute('style', inline);
        return value;
      };
      return rows.filter(([target, cls, part]) => {
        const el = document.querySelector(target);
        const had = el.classList.contains(cls);
        el.classList.remove(cls);
        const off = look(part);
        el.classList.add(cls);
        const on = look(part);
        el.classList.toggle(cls, had);
        return off === on;
      }).map(([t, c, p]) => `${t}.${c} → ${p}`);
    }, LOOKS);
    assert.deepEqual(same, []);
  });

  // [element, class, animation, duration s, iterations, direction, easing]
  const ANIMATIONS = [
    ['#baselineDot', 'capturing', 'capBlink', 0.7, 'infinite', 'alternate', 'ease-in-out'],
    // The pulse's keyframes run on a hidden element; the page draws the glow they give.
    ['.holo-pulse-clock', null, 'holoPulse', 0.85, 'infinite', 'alternate', 'ease-in-out'],
    ['#pelluPortrait', null, 'crtJitter', 2.1, 'infinite', 'normal', 'steps(1)'], // step-end
  ];

  it('runs the blink, pulse and jitter with their timings', async () => {
    await view.page.evaluate(() => {
      document.getElementById('baselineDot').classList.add('capturing');
      document.getElementById('holocallBox').classList.add('alert');
    });
    const running = await view.page.evaluate((rows) => rows.map(([sel]) => {
      const cs = getComputedStyle(document.querySelector(sel));
      return [cs.animationName, parseFloat(cs.animationDuration), cs.animationIterationCount, cs.animationDirection, cs.animationTimingFunction];
    }), ANIMATIONS);
    assert.deepEqual(running, ANIMATIONS.map(([, , ...timing]) => timing));
  });

  // Key frames, read from the style sheet: [animation, [offset, property, value]...]
  it('shapes the jitter and pulse frames', async () => {
    const frames = await view.page.evaluate(() => {
      const rules = [...document.styleSheets].flatMap((s) => [...s.cssRules]).filter((r) => r instanceof CSSKeyframesRule);
      return Object.fromEntries(rules.map((r) => [r.name, [...r.cssRules].map((k) => [k.keyText, k.style.transform, k.style.filter, k.style.opacity, k.style.boxShadow])]));
    });
    assert.deepEqual(frames.capBlink, [['0%', '', '', '0.4', ''], ['100%', '', '', '1', '']]);
    assert.deepEqual(frames.crtJitter.map(([at, transform, filter]) => [at, transform, filter]), [
      ['0%', 'none', 'none'],
      ['91.99%', '', 'none'],
      ['92%', 'translateX(-2px)', 'contrast(1.18) saturate(1.2)'],
      ['94%', 'translate(2px, 1px)', 'hue-rotate(-8deg)'],
      ['96%', 'translateX(-1px)', 'none'],
      ['100%', 'translateX(-1px)', 'none'],
    ]);
    const pulse = frames.holoPulse.map(([at, , , , shadow]) => [at, shadow]);
    assert.equal(pulse.length, 2);
    assert.match(pulse[0][1], /rgba\(255, 42, 133, 0\.45\) 0px 0px 12px/);
    assert.match(pulse[1][1], /rgba\(255, 42, 133, 0\.92\) 0px 0px 26px/);
    for (const [, shadow] of pulse) assert.match(shadow, /inset/, 'the inner shadow stays while pulsing');
  });
});

describe('a busy panel', () => {
  it('shows drifts, flags and the alert mascot (saved as an artefact)', async () => {
    const view = await bench.open();
    try {
      await view.withApp((app) => {
        const st = app.liveState;
        Object.assign(st, {
          hasBaseline: true, baselineLocked: true, baselineStartBar: 9, baselineEndBar: 12, signalActive: true,
          bar: 37, timeSec: 71.4, bpm: 124, windowFill: 1, overallStatus: 'WARN',
        });
        st.bands[1] = { ...st.bands[1], deltaDb: 4.2, status: 'CUT' };
        st.bands[3] = { ...st.bands[3], deltaDb: -3.7, status: 'BOOST' };
        st.bands[4] = { ...st.bands[4], deltaDb: 0.06 };
        Object.assign(st.stereo, { windowWidthPct: 61.6, widthDeltaPct: -23.4, correlation: -0.004, status: 'WIDEN' });
        st.alerts = [
          { bar: 36, timeStr: '01:09', target: 'WIDTH', deltaStr: '-23%', action: 'WIDEN' },
          { bar: 35, timeStr: '01:07', target: 'PRES', deltaStr: '-3.7 dB', action: 'BOOST' },
          { bar: 33, timeStr: '01:03', target: 'MUD', deltaStr: '+4.2 dB', action: 'CUT' },
          { bar: 30, timeStr: '00:57', target: 'WIDTH', deltaStr: '+9%', action: 'NARROW' },
          { bar: 21, timeStr: '00:39', target: 'SUB', deltaStr: '+0.4 dB', action: 'RCVRD' },
        ];
        app.renderLog();
        app.renderReadouts();
        document.querySelector('.band-btn[data-band="3"]').classList.add('selected', 'overridden');
        document.getElementById('exportLogBtn').classList.add('saved');
      });
      await view.nextFrames();
      const ROWS = [
        ['#transportPill', 'BAR 037 | 01:11 | 124 BPM', null],
        ['#baselineText', 'LOCKED B009-B012', null],
        ['#baselineDot', '', 'dot locked'],
        ['#overallBadge', 'TRIAGE ALERT', 'status-badge warn'],
        ['#widthReadout', 'WIDTH: 62%', null],
        ['#widthDeltaReadout', 'Δ -23%', 'stat-delta warn-down'],
        ['#corrReadout', 'CORR -0.00', null],
        ['#stereoActionBadge', 'COLLAPSE → WIDEN', 'mini-badge widen'],
        ['#stereoHazardShell', null, 'hazard-shell stereo-flagged'],
        ['#rxVal1', '-4.2 dB', null],
        ['#rxAct1', 'CUT', 'rx-act cut'],
        ['#rxVal3', '+3.7 dB', null],
        ['#rxAct3', 'BOOST', 'rx-act boost'],
        ['#rxVal4', '-0.1 dB', null],
        ['#rxValStereo', '+23%', null],
        ['#rxActStereo', 'WIDEN', 'rx-act widen'],
        ['.band-btn[data-band="1"]', null, 'band-btn warn-cut flagged'],
        ['#signalFooter', 'GATE: ACTIVE // WIN 100% // CODE: HLVX', null],
        ['#logCount', '5 FLAGS', null],
        ['#holoStateLabel', 'DISGUSTED // ALERT', null],
      ];
      assert.deepEqual(mismatches(ROWS, await readAll(view.page, ROWS)), []);
      const rows = await view.page.$$eval('#alertLog > .log-row', (els) => els.map((el) => [el.className, ...[...el.children].map((c) => c.textContent)]));
      assert.deepEqual(rows[0], ['log-row widen', 'B036 01:09', 'WIDTH', '-23%', 'WIDEN']);
      assert.deepEqual(rows.map((r) => r[0]), ['log-row widen', 'log-row boost', 'log-row cut', 'log-row narrow', 'log-row rcvrd']);
      await view.page.waitForFunction(() => document.getElementById('pelluPortrait').complete);
      await view.page.waitForTimeout(400); // let the transitions settle before the picture
      await saveArtifact(view.page, 'panel-1280x700-alert.png');
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
    }
  });
});
