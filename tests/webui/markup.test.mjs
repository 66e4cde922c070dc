// The bare mark-up, read with scripts off: document head, ids, element kinds
// and classes, region order, tooltips and labels, static texts and the
// initial control state that the script later replaces.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBench } from './bench.mjs';

const bench = useBench();

const IDS = [
  'chassisRoot', 'transportPill', 'baselinePill', 'baselineDot', 'baselineText', 'overallBadge',
  'holoPanel', 'holoStateLabel', 'holocallBox', 'pelluPortrait', 'holoHudTag', 'holoQuote',
  'rxGrid', 'rxVal0', 'rxVal1', 'rxVal2', 'rxVal3', 'rxVal4', 'rxAct0', 'rxAct1', 'rxAct2', 'rxAct3', 'rxAct4',
  'rxValStereo', 'rxActStereo',
  'bandsCanvas', 'bandSelectorRow',
  'stereoHazardShell', 'widthReadout', 'widthDeltaReadout', 'corrReadout', 'stereoActionBadge', 'stereoCanvas',
  'traceToggles', 'timelineCanvas', 'timelineZoomBar', 'zoomResetBtn', 'zoomOutBtn', 'zoomInBtn',
  'eqThreshTitle', 'inheritThreshBtn', 'eqThreshKnob', 'eqThreshArc', 'eqThreshPtr', 'eqThreshVal',
  'widthTolKnob', 'widthTolArc', 'widthTolPtr', 'widthTolVal',
  'windowButtons', 'refModeButtons', 'setBaselineBtn', 'resetAlertsBtn',
  'logCount', 'exportLogBtn', 'alertLog', 'signalFooter',
  'glowMagenta', 'glowCyan', 'metalBevel', 'brushedMetal', 'heavyGrain', 'grimePatch',
];

// [selector, tag, classes the element must carry]
const ELEMENTS = [
  ['#chassisRoot', 'main', ['chassis']],
  ['#transportPill', 'span', ['pill', 'transport-pill']],
  ['#baselinePill', 'span', ['pill', 'baseline-pill']],
  ['#baselineDot', 'span', ['dot']],
  ['#overallBadge', 'span', ['status-badge', 'init']],
  ['#holoPanel', 'div', ['panel', 'holo-panel']],
  ['#holoStateLabel', 'span', ['holo-state']],
  ['#holocallBox', 'div', ['holocall-bezel']],
  ['#pelluPortrait', 'img', ['pellu-sprite']],
  ['#holoHudTag', 'span', ['holo-hud-tl']],
  ['#holoQuote', 'div', ['holo-quote']],
  ['#rxGrid', 'div', ['rx-grid']],
  ['#bandsCanvas', 'canvas', []],
  ['#bandSelectorRow', 'div', ['band-selector-row']],
  ['#stereoHazardShell', 'div', ['hazard-shell']],
  ['#widthReadout', 'span', ['stat-val']],
  ['#widthDeltaReadout', 'span', ['stat-delta']],
  ['#corrReadout', 'span', ['stat-corr']],
  ['#stereoActionBadge', 'span', ['mini-badge', 'ok']],
  ['#stereoCanvas', 'canvas', []],
  ['#traceToggles', 'div', ['trace-toggles']],
  ['#timelineCanvas', 'canvas', []],
  ['#timelineZoomBar', 'div', ['timeline-zoom-bar']],
  ['#zoomResetBtn', 'button', ['zoom-icon-btn']],
  ['#zoomOutBtn', 'button', ['zoom-btn']],
  ['#zoomInBtn', 'button', ['zoom-btn']],
  ['#eqThreshTitle', 'span', ['module-label']],
  ['#inheritThreshBtn', 'button', ['inherit-btn', 'hidden']],
  ['#eqThreshKnob', 'div', ['knob-wrap']],
  ['#eqThreshVal', 'div', ['readout', 'magenta']],
  ['#widthTolKnob', 'div', ['knob-wrap']],
  ['#widthTolVal', 'div', ['readout', 'cyan']],
  ['#windowButtons', 'div', ['seg-row']],
  ['#refModeButtons', 'div', ['seg-row', 'two-col']],
  ['#setBaselineBtn', 'button', ['arcade-btn', 'amber-btn']],
  ['#resetAlertsBtn', 'button', ['arcade-btn', 'crimson-btn']],
  ['#logCount', 'span', ['log-count']],
  ['#exportLogBtn', 'button', ['export-btn']],
  ['#alertLog', 'div', ['log-list']],
  ['#eqThreshPtr', 'g', []],
  ['#widthTolPtr', 'g', []],
  ['#eqThreshArc', 'path', []],
  ['#widthTolArc', 'path', []],
  ['header.topbar .brand-cluster .brand-tag', 'span', []],
  ['.topbar h1.unit-title', 'h1', []],
  ['.holocall-screen .holo-scanlines', 'div', []],
  ['.holocall-screen .holo-glass-scuffs', 'div', []],
  ['#setBaselineBtn .sq-led', 'span', ['led-amber']],
  ['#resetAlertsBtn .sq-led', 'span', ['led-crimson']],
  ['#alertLog > .log-empty', 'div', []],
  ['#zoomResetBtn svg.zoom-icon', 'svg', []],
];

// [parent selector, selectors its element children match, in order]
const ORDER = [
  ['#chassisRoot', ['svg.wear-overlay', 'span.hex-bolt.hb-tl', 'span.hex-bolt.hb-tr', 'span.hex-bolt.hb-bl',
    'span.hex-bolt.hb-br', 'header.topbar', 'section.workspace', 'footer.bottombar']],
  ['.workspace', ['aside.comms-column', 'div.viz-column', 'aside.control-column']],
  ['.comms-column', ['#holoPanel', '.panel.rx-panel']],
  ['.viz-column', ['.panel.band-panel', '#stereoHazardShell', '.panel.timeline-panel']],
  ['#stereoHazardShell', ['.panel.stereo-panel']],
  ['.control-column', ['.panel.knobs-panel', '.panel.mode-panel', '.action-row', '.panel.log-panel']],
  ['.topbar', ['.brand-cluster', '.telemetry-strip']],
  ['.brand-cluster', ['.brand-tag', 'h1.unit-title', '.stencil-id']],
  ['.telemetry-strip', ['#transportPill', '#baselinePill', '#overallBadge']],
  ['#baselinePill', ['#baselineDot', '#baselineText']],
  ['.holocall-screen', ['#pelluPortrait', '.holo-scanlines', '.holo-glass-scuffs', '#holoHudTag', '.holo-hud-br']],
  ['#holoPanel', ['.panel-rivet.r-tl', '.panel-rivet.r-tr', '.panel-rivet.r-bl', '.panel-rivet.r-br',
    '.holo-header', '#holocallBox', '#holoQuote']],
  ['.knobs-panel', ['.panel-rivet.r-tl', '.panel-rivet.r-tr', '.panel-rivet.r-bl', '.panel-rivet.r-br',
    '.knob-row', 'svg.korven-star.knob-star', '.micro-hint']],
  ['.rx-panel', ['.panel-header', '#rxGrid', '.asset-plate']],
  ['.band-panel', ['.panel-header', '.crt-screen.band-crt', '.band-footer-row']],
  ['.band-footer-row', ['svg.korven-star.band-star', '#bandSelectorRow']],
  ['.stereo-header', ['.panel-title', 'svg.korven-star.inline-star', '.stereo-stats']],
  ['.stereo-stats', ['#widthReadout', '#widthDeltaReadout', '#corrReadout', '#stereoActionBadge']],
  ['.timeline-header', ['.panel-title', 'svg.korven-star.inline-star', '#traceToggles']],
  ['.timeline-crt', ['#timelineCanvas', '.crt-glass', '#timelineZoomBar']],
  ['#timelineZoomBar', ['#zoomResetBtn', '#zoomOutBtn', '#zoomInBtn']],
  ['.band-crt', ['#bandsCanvas', '.crt-glass']],
  ['.stereo-crt', ['#stereoCanvas', '.crt-glass']],
  ['.log-crt', ['#alertLog', '.crt-glass']],
  ['.log-panel .log-tools', ['#logCount', '#exportLogBtn']],
  ['.action-row', ['#setBaselineBtn', '#resetAlertsBtn']],
];

// [selector, exact text content]
const TEXTS = [
  ['.unit-title', 'TARN6//SECTION & STEREO TRIAGE'],
  ['.unit-title .slash', '//'],
  ['.unit-title .unit-sub', 'SECTION & STEREO TRIAGE'],
  ['.stencil-id', 'UNIT TT-09B // NC-FIELD'],
  ['#transportPill', 'BAR 001 | 00:00 | 120 BPM'],
  ['#baselineText', 'WAIT FOR AUDIO'],
  ['#overallBadge', 'STANDBY'],
  ['.holo-ch', 'COMMS // CH-09'],
  ['#holoStateLabel', 'SMUG // NOMINAL'],
  ['#holoHudTag', 'LINK OK'],
  ['.holo-hud-br', 'REC ●'],
  ['#holoQuote', '"SIGNAL CLEAN. DON\'T RUIN IT."'],
  ['.rx-panel .panel-title', 'RX TRIAGE // LIVE FIX'],
  ['.rx-stereo .rx-band', 'IMG'],
  ['#rxValStereo', '0%'],
  ['#rxActStereo', 'HOLD'],
  ['.plate-org', 'KORVEN AUDIO // NC'],
  ['.plate-sn', 'SN#T6-0842'],
  ['.plate-warn', 'FIELD UNIT — CALIBRATION SEAL BROKEN'],
  ['.band-panel .panel-title', '5-BAND SPECTRAL DRIFT (CLICK BAND TO OVERRIDE THRESHOLD)'],
  ['.band-panel .title-dim', '(CLICK BAND TO OVERRIDE THRESHOLD)'],
  ['.leg-item:nth-child(1)', 'UP / CUT'],
  ['.leg-item:nth-child(2)', 'DOWN / BOOST'],
  ['.leg-item:nth-child(3)', 'IN SPEC'],
  ['.stereo-panel .panel-title', 'STEREO IMAGE COLLAPSE MONITOR'],
  ['#widthReadout', 'WIDTH: --%'],
  ['#widthDeltaReadout', 'Δ 0%'],
  ['#corrReadout', 'CORR +0.00'],
  ['#stereoActionBadge', 'STEREO OK'],
  ['.timeline-panel .panel-title', 'SECTION DRIFT TIMELINE'],
  ['#zoomOutBtn', '-'],
  ['#zoomInBtn', '+'],
  ['#eqThreshTitle', 'EQ THRESH (ALL)'],
  ['#inheritThreshBtn', 'GLB'],
  ['#eqThreshVal', '±3.0 dB'],
  ['.knob-module:nth-child(2) .module-label', 'WIDTH TOL'],
  ['#widthTolVal', '±15%'],
  ['.micro-hint', 'SHIFT: FINE // DBL-CLICK: DEFAULT'],
  ['.selector-group:nth-child(1) .module-label', 'WINDOW (BARS)'],
  ['.selector-group:nth-child(2) .module-label', 'REFERENCE MODE'],
  ['#setBaselineBtn', 'SET BASELINE'],
  ['#resetAlertsBtn', 'RESET ALERTS'],
  ['.log-panel .panel-title', 'CORRECTION LOG'],
  ['#logCount', '0 FLAGS'],
  ['#exportLogBtn', 'EXPORT'],
  ['#alertLog', 'PLAY MIX TO CAPTURE REFERENCE SECTION'],
  ['.bottombar > span:first-child', 'ZERO-MOD PASSTHROUGH // 4096-PT FFT + M/S STEREO // NC AUDIO TRIAGE CORPS'],
  ['#signalFooter', 'GATE: IDLE // WIN 0% // CODE: HLVX'],
];

// [selector, attribute, value]
const ATTRIBUTES = [
  ['#chassisRoot', 'aria-label', 'Pellu Tarn6 Section and Stereo Triage'],
  ['#holocallBox', 'title', 'PELLU Triage Holocall Monitor'],
  ['#pelluPortrait', 'alt', 'PELLU Triage Status'],
  ['#timelineZoomBar', 'title', 'Zoom timeline (+/- or scroll over dB / MM:SS axes; click icon to reset)'],
  ['#zoomResetBtn', 'title', 'Reset timeline zoom'],
  ['#zoomResetBtn', 'aria-label', 'Reset timeline zoom'],
  ['#zoomOutBtn', 'aria-label', 'Zoom out timeline'],
  ['#zoomInBtn', 'aria-label', 'Zoom in timeline'],
  ['#inheritThreshBtn', 'title', 'Clear band override and inherit Global'],
  ['#eqThreshKnob', 'role', 'slider'],
  ['#eqThreshKnob', 'tabindex', '0'],
  ['#eqThreshKnob', 'aria-label', 'EQ Drift Threshold'],
  ['#widthTolKnob', 'role', 'slider'],
  ['#widthTolKnob', 'tabindex', '0'],
  ['#widthTolKnob', 'aria-label', 'Stereo Width Tolerance'],
  ['#exportLogBtn', 'title', 'Export full session triage report (.txt)'],
  ['#eqThreshPtr', 'transform', 'rotate(-45 56 56)'],
  ['#widthTolPtr', 'transform', 'rotate(-45 56 56)'],
  ['#eqThreshArc', 'filter', 'url(#glowMagenta)'],
  ['#widthTolArc', 'filter', 'url(#glowCyan)'],
  ['.wear-overlay', 'viewBox', '0 0 1280 700'],
  ['.wear-overlay', 'preserveAspectRatio', 'none'],
];

const BANDS = [
  ['SUB', '20-120'], ['MUD', '120-450'], ['MID', '450-2k'], ['PRES', '2k-6k'], ['AIR', '6k-18k'],
];

const TRACES = [
  ['SUB', '#ff2a85', true], ['MUD', '#ff9f1c', true], ['MID', '#a78bfa', false],
  ['PRES', '#00e5ff', true], ['AIR', '#67e8f9', true], ['WIDTH', '#f4f7ff', true],
];

describe('mark-up before the script runs', () => {
  let view;
  let page;
  before(async () => {
    view = await bench.open({ script: false });
    page = view.page;
  });
  after(() => view.close());

  it('has the document head the plug-in serves', async () => {
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]')?.content,
      title: document.title,
      script: [...document.querySelectorAll('script')].map((s) => [s.getAttribute('src'), s.type, s.hasAttribute('crossorigin')]),
      style: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => [l.getAttribute('href'), l.hasAttribute('crossorigin')]),
    }));
    assert.deepEqual(head, {
      lang: 'en',
      charset: 'UTF-8',
      viewport: 'width=device-width, initial-scale=1.0',
      title: 'TARN6 // SECTION & STEREO TRIAGE',
      script: [['./app.js', 'module', true]],
      style: [['./app.css', true]],
    });
  });

  it('carries every id exactly once and no id twice', async () => {
    const { counts, duplicates } = await page.evaluate((ids) => {
      const all = [...document.querySelectorAll('[id]')].map((el) => el.id);
      return {
        counts: Object.fromEntries(ids.map((id) => [id, all.filter((x) => x === id).length])),
        duplicates: all.filter((id, i) => all.indexOf(id) !== i),
      };
    }, IDS);
    assert.deepEqual(Object.entries(counts).filter(([, n]) => n !== 1), []);
    assert.deepEqual(duplicates, []);
  });

  it('gives each element its tag and classes', async () => {
    const found = await page.evaluate((rows) => rows.map(([sel]) => {
      const el = document.querySelector(sel);
      return el ? [el.localName, [...el.classList]] : null;
    }), ELEMENTS);
    ELEMENTS.forEach(([sel, tag, classes], i) => {
      assert.ok(found[i], `${sel} missing`);
      assert.equal(found[i][0], tag, `${sel} tag`);
      for (const c of classes) assert.ok(found[i][1].includes(c), `${sel} lacks class ${c}`);
    });
  });

  it('keeps the regions in their order', async () => {
    const result = await page.evaluate((rows) => rows.map(([parent, children]) => {
      const el = document.querySelector(parent);
      if (!el) return `${parent} missing`;
      const kids = [...el.children];
      if (kids.length !== children.length) return `${parent} has ${kids.length} children, not ${children.length}`;
      const bad = children.findIndex((sel, i) => !kids[i].matches(sel));
      return bad < 0 ? null : `${parent} child ${bad} is not ${children[bad]}`;
    }), ORDER);
    assert.deepEqual(result.filter(Boolean), []);
  });

  it('holds the static texts exactly', async () => {
    const texts = await page.evaluate((rows) => rows.map(([sel]) => document.querySelector(sel)?.textContent.trim() ?? null), TEXTS);
    const wrong = TEXTS.map(([sel, want], i) => ({ sel, want, got: texts[i] })).filter((r) => r.got !== r.want);
    assert.deepEqual(wrong, []);
  });

  it('holds the tooltips, labels and drawing attributes', async () => {
    const values = await page.evaluate((rows) => rows.map(([sel, attr]) => document.querySelector(sel)?.getAttribute(attr) ?? null), ATTRIBUTES);
    const wrong = ATTRIBUTES.map(([sel, attr, want], i) => ({ sel, attr, want, got: values[i] })).filter((r) => r.got !== r.want);
    assert.deepEqual(wrong, []);
  });

  it('writes the brand tag as the maker\'s short name', async () => {
    assert.equal(await page.textContent('.brand-tag'), 'PELLU');
  });

  it('has six prescription rows: five bands by data-rx, then the stereo row', async () => {
    const rows = await page.$$eval('#rxGrid > .rx-row', (els) => els.map((el) => ({
      rx: el.dataset.rx ?? null,
      band: el.querySelector('.rx-band').textContent,
      val: el.querySelector('.rx-val').id,
      valText: el.querySelector('.rx-val').textContent,
      act: el.querySelector('.rx-act').id,
      actClass: el.querySelector('.rx-act').className,
      actText: el.querySelector('.rx-act').textContent,
    })));
    assert.deepEqual(rows, [
      ...BANDS.map(([name], i) => ({
        rx: String(i), band: name, val: `rxVal${i}`, valText: '0.0 dB', act: `rxAct${i}`, actClass: 'rx-act ok', actText: 'HOLD',
      })),
      { rx: null, band: 'IMG', val: 'rxValStereo', valText: '0%', act: 'rxActStereo', actClass: 'rx-act ok', actText: 'HOLD' },
    ]);
  });

  it('has five band buttons with name, range, toggle and threshold text', async () => {
    const buttons = await page.$$eval('#bandSelectorRow > *', (els) => els.map((el) => ({
      tag: el.localName,
      cls: el.className,
      band: el.dataset.band,
      name: el.querySelector('.band-btn-top > .band-btn-name')?.textContent,
      toggle: el.querySelector('.band-btn-top > .pill-toggle')?.dataset.toggle,
      toggleTitle: el.querySelector('.pill-toggle')?.title,
      knob: el.querySelector('.pill-toggle')?.innerHTML,
      range: el.querySelector('.band-btn-meta > .band-btn-range')?.textContent,
      th: el.querySelector('.band-btn-meta > .band-btn-th')?.dataset.th,
      thText: el.querySelector('.band-btn-th')?.textContent,
    })));
    assert.deepEqual(buttons, BANDS.map(([name, range], i) => ({
      tag: 'button', cls: 'band-btn', band: String(i), name, toggle: String(i),
      toggleTitle: 'Toggle per-band override', knob: '<i></i>', range, th: String(i), thText: '±3.0',
    })));
  });

  it('has six trace chips with their colours, MID off at start', async () => {
    const chips = await page.$$eval('#traceToggles > *', (els) => els.map((el) => ({
      tag: el.localName,
      trace: el.dataset.trace,
      text: el.textContent,
      colour: el.style.getPropertyValue('--c').trim(),
      active: el.classList.contains('active'),
    })));
    assert.deepEqual(chips, TRACES.map(([text, colour, active], i) => ({ tag: 'button', trace: String(i), text, colour, active })));
  });

  it('starts the selectors on 4 bars and TONAL TILT', async () => {
    const rows = await page.evaluate(() => ['#windowButtons', '#refModeButtons'].map((sel) => [...document.querySelectorAll(`${sel} > .seg-btn`)]
      .map((b) => [b.textContent, b.dataset.idx ?? b.dataset.mode, b.classList.contains('active')])));
    assert.deepEqual(rows, [
      [['1', '0', false], ['2', '1', false], ['4', '2', true], ['8', '3', false], ['16', '4', false]],
      [['TONAL TILT', '0', true], ['ABSOLUTE dB', '1', false]],
    ]);
  });

  it('leaves the portrait without a source', async () => {
    assert.equal(await page.getAttribute('#pelluPortrait', 'src'), null);
  });

  it('draws the stars as six-armed emblems at their sizes', async () => {
    const stars = await page.$$eval('svg.korven-star', (els) => els.map((el) => ({
      cls: [...el.classList].filter((c) => c !== 'korven-star')[0],
      box: el.getAttribute('viewBox'),
      size: Math.round(el.getBoundingClientRect().width),
      bars: [...el.querySelectorAll('rect')].map((r) => `${r.getAttribute('width')}x${r.getAttribute('height')} ${r.getAttribute('transform') || ''}`.trim()),
    })));
    const bars = ['6x28', '6x28 rotate(60 16 16)', '6x28 rotate(120 16 16)'];
    assert.deepEqual(stars, [
      { cls: 'rx-star', box: '0 0 32 32', size: 17, bars },
      { cls: 'band-star', box: '0 0 32 32', size: 32, bars },
      { cls: 'inline-star', box: '0 0 32 32', size: 19, bars },
      { cls: 'inline-star', box: '0 0 32 32', size: 19, bars },
      { cls: 'knob-star', box: '0 0 32 32', size: 24, bars },
    ]);
  });

  it('defines the knob gradients once, in the first knob, and both knobs use them', async () => {
    const knobs = await page.$$eval('.knob-svg', (svgs) => svgs.map((svg) => ({
      defines: [...svg.querySelectorAll('defs [id]')].map((el) => el.id).sort(),
      fills: [...svg.querySelectorAll('circle[fill^="url"]')].map((c) => c.getAttribute('fill')),
      size: [svg.getAttribute('viewBox'), Math.round(svg.getBoundingClientRect().width), Math.round(svg.getBoundingClientRect().height)],
    })));
    const fills = ['url(#metalBevel)', 'url(#brushedMetal)'];
    assert.deepEqual(knobs, [
      { defines: ['brushedMetal', 'glowMagenta', 'metalBevel'], fills, size: ['0 0 112 112', 108, 108] },
      { defines: ['glowCyan'], fills, size: ['0 0 112 112', 108, 108] },
    ]);
  });

  it('draws the knob track as a 270° arc of radius 47 open at the bottom', async () => {
    const arcs = await page.$$eval('.knob-arc', (paths) => paths.map((p) => {
      const len = p.getTotalLength();
      const [start, top, end] = [0, len / 2, len].map((at) => p.getPointAtLength(at));
      return { len, start: [start.x, start.y], top: [top.x, top.y], end: [end.x, end.y] };
    }));
    const near = (got, want, what) => got.forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 0.2, `${what}: ${got} vs ${want}`));
    for (const arc of arcs) {
      near([arc.len], [47 * 1.5 * Math.PI], 'length');
      near(arc.start, [22.8, 89.2], 'start');
      near(arc.top, [56, 9], 'top');
      near(arc.end, [89.2, 89.2], 'end');
    }
    assert.equal(arcs.length, 2);
  });
});
