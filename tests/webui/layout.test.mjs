// The laid-out panel at 1280 × 700: chassis box, workspace grid, column
// stacking, fixed-size devices, no spill-over, pointer-through decoration,
// no selectable text, and nothing loaded from outside the page's own files.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBench, PAGE_FILES } from './bench.mjs';

const bench = useBench();

// Rounded box of each selector, in CSS px of the unscaled surface.
function boxes(page, selectors) {
  return page.evaluate((sels) => Object.fromEntries(sels.map((sel) => {
    const el = document.querySelector(sel);
    if (!el) return [sel, null];
    const r = el.getBoundingClientRect();
    return [sel, { x: r.x, y: r.y, w: r.width, h: r.height, right: r.right, bottom: r.bottom }];
  })), selectors);
}

const near = (got, want, tol, what) => assert.ok(Math.abs(got - want) <= tol, `${what}: ${got} is not ${want} ±${tol}`);

describe('layout at 1280 × 700', () => {
  let view;
  let page;
  before(async () => {
    view = await bench.open();
    page = view.page;
  });
  after(() => view.close());

  it('fills the surface with the 1280 × 700 chassis and its padding', async () => {
    const b = await boxes(page, ['#chassisRoot', '.topbar', '.workspace', '.bottombar']);
    assert.deepEqual(b['#chassisRoot'], { x: 0, y: 0, w: 1280, h: 700, right: 1280, bottom: 700 });
    // 2 px border, then 12 px top, 18 px sides, 10 px bottom padding.
    near(b['.topbar'].y, 14, 0.01, 'top bar top');
    for (const sel of ['.topbar', '.workspace', '.bottombar']) {
      near(b[sel].x, 20, 0.01, `${sel} left`);
      near(b[sel].right, 1260, 0.01, `${sel} right`);
    }
    near(b['.bottombar'].bottom, 688, 0.5, 'footer bottom');
    // 10 px gaps between the three rows of the chassis.
    near(b['.workspace'].y - b['.topbar'].bottom, 10, 0.01, 'gap above workspace');
    near(b['.bottombar'].y - b['.workspace'].bottom, 10, 0.01, 'gap below workspace');
  });

  it('splits the workspace into columns of 236 / rest / 336 with 12 px gaps', async () => {
    const b = await boxes(page, ['.workspace', '.comms-column', '.viz-column', '.control-column']);
    const ws = b['.workspace'];
    const cols = ['.comms-column', '.viz-column', '.control-column'].map((sel) => b[sel]);
    near(cols[0].x, ws.x, 0.01, 'left column start');
    near(cols[0].w, 236, 0.01, 'left column width');
    near(cols[1].x - cols[0].right, 12, 0.01, 'first gap');
    near(cols[1].w, 1240 - 236 - 336 - 24, 0.01, 'middle column width');
    near(cols[2].x - cols[1].right, 12, 0.01, 'second gap');
    near(cols[2].w, 336, 0.01, 'right column width');
    for (const c of cols) {
      near(c.y, ws.y, 0.01, 'column top');
      near(c.h, ws.h, 0.01, 'column height');
    }
  });

  it('shares the middle column 1.56 : 0.74 : 1.04 with 11 px gaps', async () => {
    const b = await boxes(page, ['.viz-column', '.band-panel', '#stereoHazardShell', '.timeline-panel']);
    const col = b['.viz-column'];
    const rows = [b['.band-panel'], b['#stereoHazardShell'], b['.timeline-panel']];
    const free = col.h - 22;
    [1.56, 0.74, 1.04].forEach((share, i) => near(rows[i].h, (free * share) / 3.34, 0.5, `row ${i} height`));
    near(rows[1].y - rows[0].bottom, 11, 0.5, 'first row gap');
    near(rows[2].y - rows[1].bottom, 11, 0.5, 'second row gap');
    near(rows[2].bottom, col.bottom, 0.5, 'last row reaches the bottom');
    for (const r of rows) near(r.w, col.w, 0.01, 'row width');
  });

  // [column, its stretching panel, the panels above it, gap]
  const STACKS = [
    ['.comms-column', '.rx-panel', ['#holoPanel'], 10],
    ['.control-column', '.log-panel', ['.knobs-panel', '.mode-panel', '.action-row'], 10],
  ];
  for (const [column, stretch, above, gap] of STACKS) {
    it(`stacks ${column} with ${stretch} taking the rest of the height`, async () => {
      const b = await boxes(page, [column, stretch, ...above]);
      const chain = [...above, stretch].map((sel) => b[sel]);
      near(chain[0].y, b[column].y, 0.01, 'first item at the top');
      for (let i = 1; i < chain.length; i++) near(chain[i].y - chain[i - 1].bottom, gap, 0.5, `gap before item ${i}`);
      near(b[stretch].bottom, b[column].bottom, 0.5, `${stretch} reaches the bottom`);
      assert.ok(b[stretch].h > 120, `${stretch} keeps room: ${b[stretch].h}`);
    });
  }

  it('keeps the fixed-size devices at their sizes', async () => {
    // [selector, width, height]
    const SIZES = [
      ['#holocallBox', 204, 204],
      ['#pelluPortrait', 192, 192],
      ['.hex-bolt.hb-tl', 15, 15],
      ['.panel-rivet', 7, 7],
      ['#eqThreshKnob', 108, 108],
      ['#widthTolKnob', 108, 108],
      ['.pill-toggle', 24, 12],
      ['.sw', 9, 9],
      ['.sq-led', 8, 8],
      ['#baselineDot', 8, 8],
      ['#zoomResetBtn', 18, 17],
      ['#zoomInBtn', 18, 17],
      ['#zoomResetBtn .zoom-icon', 12, 12],
    ];
    const b = await boxes(page, SIZES.map(([sel]) => sel));
    for (const [sel, w, h] of SIZES) {
      near(b[sel].w, w, 0.01, `${sel} width`);
      near(b[sel].h, h, 0.01, `${sel} height`);
    }
  });

  it('places bolts, rivets and the knob star at their offsets', async () => {
    const b = await boxes(page, ['#chassisRoot', '.hb-tl', '.hb-br', '#holoPanel', '#holoPanel .r-tl', '#holoPanel .r-br',
      '.knobs-panel', '.knob-star', '#timelineZoomBar', '.timeline-crt']);
    // Bolts 6 px inside the chassis border, rivets 6 px inside the panel border.
    near(b['.hb-tl'].x, 2 + 6, 0.01, 'top-left bolt x');
    near(b['.hb-tl'].y, 2 + 6, 0.01, 'top-left bolt y');
    near(b['.hb-br'].right, 1280 - 2 - 6, 0.01, 'bottom-right bolt x');
    near(b['.hb-br'].bottom, 700 - 2 - 6, 0.01, 'bottom-right bolt y');
    near(b['#holoPanel .r-tl'].x, b['#holoPanel'].x + 3 + 6, 0.01, 'rivet beside the 3 px crimson edge');
    near(b['#holoPanel .r-br'].bottom, b['#holoPanel'].bottom - 1 - 6, 0.01, 'bottom rivet');
    // Knob star: centred, lower edge 24 px above the panel's bottom edge (inside the 1 px border).
    near(b['.knob-star'].x + b['.knob-star'].w / 2, b['.knobs-panel'].x + b['.knobs-panel'].w / 2, 0.5, 'star centred');
    near(b['.knob-star'].bottom, b['.knobs-panel'].bottom - 1 - 24, 0.5, 'star height');
    // Zoom bar 7 px from the screen's right and 4 px from its bottom (inside its 2 px border).
    near(b['#timelineZoomBar'].right, b['.timeline-crt'].right - 2 - 7, 0.01, 'zoom bar right');
    near(b['#timelineZoomBar'].bottom, b['.timeline-crt'].bottom - 2 - 4, 0.01, 'zoom bar bottom');
  });

  it('lets nothing spill out of its panel, column or the chassis', async () => {
    const faults = await page.evaluate(() => {
      const out = [];
      const inside = (a, b, tol = 0.5) => a.left >= b.left - tol && a.top >= b.top - tol && a.right <= b.right + tol && a.bottom <= b.bottom + tol;
      const name = (el) => el.id ? `#${el.id}` : `${el.localName}.${[...el.classList].join('.')}`;
      const chassis = document.getElementById('chassisRoot').getBoundingClientRect();
      for (const region of document.querySelectorAll('.topbar, .bottombar, .workspace > *, .panel, .hazard-shell, .action-row, .crt-screen')) {
        if (!inside(region.getBoundingClientRect(), chassis)) out.push(`${name(region)} leaves the chassis`);
        // Clipped or scrolling content may overflow by design; everything else must fit.
        if (region.scrollHeight > region.clientHeight + 1 && getComputedStyle(region).overflow === 'visible') {
          out.push(`${name(region)} overflows vertically by ${region.scrollHeight - region.clientHeight}px`);
        }
      }
      for (const panel of document.querySelectorAll('.workspace .panel, .workspace .hazard-shell, .workspace .action-row')) {
        const column = panel.closest('.comms-column, .viz-column, .control-column');
        if (!inside(panel.getBoundingClientRect(), column.getBoundingClientRect())) out.push(`${name(panel)} leaves its column`);
        for (const child of panel.querySelectorAll('*')) {
          const r = child.getBoundingClientRect();
          if (r.width === 0 || getComputedStyle(child).position === 'absolute') continue;
          if (!inside(r, panel.getBoundingClientRect())) out.push(`${name(child)} leaves ${name(panel)}`);
        }
      }
      return out;
    });
    assert.deepEqual(faults, []);
  });

  it('keeps header and footer texts on one line', async () => {
    const wrapped = await page.$$eval(
      '.unit-title, .stencil-id, .pill, .status-badge, .panel-title, .legend, .stereo-stats > *, .trace-chip, .module-label, .seg-btn, .arcade-btn, .log-count, .export-btn, .bottombar > span, .band-btn-top, .band-btn-meta, .plate-top, .plate-warn',
      (els) => els.filter((el) => {
        const height = el.getBoundingClientRect().height;
        const before = el.style.whiteSpace;
        el.style.whiteSpace = 'nowrap';
        const oneLine = el.getBoundingClientRect().height;
        el.style.whiteSpace = before;
        return height > oneLine + 0.5;
      }).map((el) => el.className || el.id));
    assert.deepEqual(wrapped, []);
  });
});

describe('pointer and selection', () => {
  let view;
  let page;
  before(async () => {
    view = await bench.open();
    page = view.page;
  });
  after(() => view.close());

  it('takes no pointer events on the decorative layers', async () => {
    const styles = await page.$$eval('.wear-overlay, .crt-glass, .holo-scanlines, .holo-glass-scuffs, .knob-star',
      (els) => els.map((el) => [el.getAttribute('class'), getComputedStyle(el).pointerEvents]));
    assert.equal(styles.length, 1 + 4 + 1 + 1 + 1);
    for (const [cls, pe] of styles) assert.equal(pe, 'none', cls);
  });

  it('lets clicks through the overlay, glass and star reach the controls', async () => {
    const CONTROLS = [
      '#eqThreshKnob', '#widthTolKnob', '.band-btn[data-band="0"]', '.band-btn[data-band="4"]',
      '.pill-toggle[data-toggle="2"]', '.seg-btn[data-idx="0"]', '.seg-btn[data-mode="1"]',
      '#setBaselineBtn', '#resetAlertsBtn', '#exportLogBtn', '.trace-chip[data-trace="5"]',
      '#zoomResetBtn', '#zoomOutBtn', '#zoomInBtn', '#timelineCanvas', '#bandsCanvas', '#stereoCanvas', '#alertLog',
    ];
    const misses = await page.evaluate((sels) => sels.filter((sel) => {
      const el = document.querySelector(sel);
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      return !(hit && (hit === el || el.contains(hit)));
    }), CONTROLS);
    assert.deepEqual(misses, []);

    // The knob star sits over the knob panel, not in the way of anything.
    const underStar = await page.evaluate(() => {
      const r = document.querySelector('.knob-star').getBoundingClientRect();
      const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      return hit.closest('.knob-star') ? 'star' : hit.closest('.knobs-panel') ? 'panel' : hit.className;
    });
    assert.equal(underStar, 'panel');
  });

  it('lets no text be selected, log rows included', async () => {
    // Put a log row on the page the way the readouts do.
    await view.withApp((app) => {
      app.liveState.alerts = [{ bar: 9, timeStr: '00:17', target: 'MUD', deltaStr: '+4.2 dB', action: 'CUT', id: 1 }];
      app.renderLog();
    });
    const selectable = await page.evaluate(() => [...document.querySelectorAll('body, body *')]
      .filter((el) => getComputedStyle(el).userSelect !== 'none')
      .map((el) => el.id || el.getAttribute('class') || el.localName));
    assert.deepEqual(selectable, []);

    // A real drag and a select-all leave nothing selected.
    const from = await page.locator('.bottombar > span').first().boundingBox();
    await page.mouse.move(from.x + 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width - 2, from.y + from.height / 2, { steps: 5 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '');
    const row = await page.locator('.log-row').boundingBox();
    await page.mouse.dblclick(row.x + 20, row.y + row.height / 2);
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '');
  });
});

describe('resources', () => {
  it('loads only the page\'s own files, by relative URL, without errors', async () => {
    const view = await bench.open();
    try {
      const loaded = await view.page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
      const origin = new URL(view.page.url()).origin;
      // The browser's own favicon probe is not the page's doing.
      for (const url of loaded.filter((u) => !u.endsWith('/favicon.ico'))) {
        assert.ok(url.startsWith(`${origin}/`), `loaded from elsewhere: ${url}`);
        assert.ok(new URL(url).pathname.slice(1) in PAGE_FILES, `not a page file: ${url}`);
      }
      assert.deepEqual(view.foreignRequests, []);
      assert.deepEqual(view.errors, []);
      // Portrait resolved next to the script and decoded at full size.
      const img = await view.page.$eval('#pelluPortrait', (el) => [el.src, el.naturalWidth, el.naturalHeight]);
      assert.deepEqual(img, [`${origin}/pellu_tarn6_idle.png`, 256, 256]);
    } finally {
      await view.close();
    }
  });

  it('names no absolute URL and no web font in the page files', async () => {
    const { readFile } = await import('node:fs/promises');
    const { WEBUI_DIR } = await import('./bench.mjs');
    for (const name of ['index.html', 'app.css', 'app.js']) {
      const text = await readFile(`${WEBUI_DIR}/${name}`, 'utf8');
      assert.doesNotMatch(text, /(https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}\//i, `${name} names an absolute URL`);
      assert.doesNotMatch(text, /@font-face|@import/i, `${name} loads a font or sheet`);
    }
  });
});
