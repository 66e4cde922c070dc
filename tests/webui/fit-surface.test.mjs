// Scaling and centring the 1280 × 700 surface in views of other sizes, on
// start and on resize, plus the screenshots kept as test artefacts.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useBench, saveArtifact } from './bench.mjs';

const bench = useBench();

// [view width, view height, pageScale, x offset, y offset]
const VIEWS = [
  [1280, 700, 1, 0, 0],
  [2560, 1400, 2, 0, 0],
  [2000, 700, 1, 360, 0],
  [1000, 600, 1, 0, 0],
  [1280, 1000, 1, 0, 150],
  [1920, 1400, 1.5, 0, 175],
  [1500, 701, 701 / 700, (1500 - 1280 * (701 / 700)) / 2, 0],
];

async function surface(page) {
  return page.evaluate(async () => {
    const app = await import('./app.js');
    const root = document.getElementById('chassisRoot');
    const r = root.getBoundingClientRect();
    return {
      transform: root.style.transform,
      pageScale: app.pageScale,
      box: [r.x, r.y, r.width, r.height].map((v) => Math.round(v * 100) / 100),
    };
  });
}

// Wheels down and right over the page; a clipped surface must not scroll.
async function scrolledByWheel(page) {
  await page.mouse.move(200, 200);
  await page.mouse.wheel(400, 400);
  await page.waitForTimeout(100);
  return page.evaluate(() => [scrollX, scrollY, document.scrollingElement.scrollLeft, document.scrollingElement.scrollTop]);
}

// Offsets rounded to 2 decimals and the scale to 5; the style object reads
// them back without trailing zeros.
const expected = ([, , scale, x, y]) => ({
  transform: `translate(${+x.toFixed(2)}px, ${+y.toFixed(2)}px) scale(${+scale.toFixed(5)})`,
  pageScale: scale,
  box: [x, y, 1280 * scale, 700 * scale].map((v) => Math.round(v * 100) / 100),
});

describe('fitSurface', () => {
  for (const view of VIEWS) {
    const [width, height] = view;
    it(`fits a ${width} × ${height} view on start`, async () => {
      const opened = await bench.open({ width, height });
      try {
        const got = await surface(opened.page);
        const want = expected(view);
        assert.equal(got.transform, want.transform);
        assert.ok(Math.abs(got.pageScale - want.pageScale) < 1e-9, `pageScale ${got.pageScale}`);
        assert.deepEqual(got.box.map((v) => Math.round(v)), want.box.map((v) => Math.round(v)));
        // A small view clips the surface; the page itself never scrolls.
        assert.deepEqual(await scrolledByWheel(opened.page), [0, 0, 0, 0]);
      } finally {
        await opened.close();
      }
    });
  }

  it('refits on every resize, in both directions', async () => {
    const opened = await bench.open({ width: 1280, height: 700 });
    try {
      for (const view of [VIEWS[2], VIEWS[1], VIEWS[5], VIEWS[3], VIEWS[0]]) {
        await opened.page.setViewportSize({ width: view[0], height: view[1] });
        await opened.page.waitForFunction((t) => document.getElementById('chassisRoot').style.transform === t, expected(view).transform);
        assert.equal((await surface(opened.page)).pageScale, view[2]);
      }
    } finally {
      await opened.close();
    }
  });

  it('shows the same picture scaled up in a 2560 × 1400 view', async () => {
    const small = await bench.open({ width: 1280, height: 700 });
    const large = await bench.open({ width: 2560, height: 1400 });
    try {
      await saveArtifact(small.page, 'panel-1280x700.png');
      await saveArtifact(large.page, 'panel-2560x1400.png');
      // Same layout at twice the size: every region's box doubles exactly.
      const regions = ['.topbar', '.comms-column', '.viz-column', '.control-column', '.bottombar', '#holocallBox', '#eqThreshKnob', '.log-crt'];
      const measure = (page) => page.evaluate((sels) => sels.map((sel) => {
        const r = document.querySelector(sel).getBoundingClientRect();
        return [r.x, r.y, r.width, r.height];
      }), regions);
      const [a, b] = [await measure(small.page), await measure(large.page)];
      a.forEach((box, i) => box.forEach((v, k) => assert.ok(Math.abs(b[i][k] - 2 * v) < 0.02, `${regions[i]}[${k}]: ${b[i][k]} vs 2 × ${v}`)));
    } finally {
      await small.close();
      await large.close();
    }
  });
});
