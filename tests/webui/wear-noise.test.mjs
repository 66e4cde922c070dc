// The wear overlay, its grain and grime and the marks over them rendered once
// into a bitmap, must look like the overlay drawn in place over the panel.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useBench, filtersInPlace } from './bench.mjs';

const bench = useBench();

async function panelPixels(view, { inPlace }) {
  const { page } = view;
  if (!inPlace) assert.equal(await page.evaluate(async () => (await import('./app.js')).wearNoiseReady), true);
  await page.waitForTimeout(200);
  return page.screenshot();
}

// Per-channel differences of two PNG screenshots, decoded in the browser.
async function difference(page, a, b) {
  return page.evaluate(async ([pa, pb]) => {
    const pixels = async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return ctx.getImageData(0, 0, c.width, c.height).data;
    };
    const [A, B] = [await pixels(pa), await pixels(pb)];
    let max = 0;
    let sum = 0;
    let over3 = 0;
    for (let i = 0; i < A.length; i += 4) {
      for (let k = 0; k < 3; k++) {
        const d = Math.abs(A[i + k] - B[i + k]);
        sum += d;
        if (d > max) max = d;
        if (d > 3) over3++;
      }
    }
    return { sameSize: A.length === B.length, max, mean: sum / ((A.length / 4) * 3), over3 };
  }, [a.toString('base64'), b.toString('base64')]);
}

describe('wear noise', () => {
  for (const [width, height] of [[1280, 700], [2560, 1400]]) {
    it(`matches the filters drawn in place at ${width} × ${height}`, async () => {
      const drawnOnce = await bench.open({ width, height });
      const inPlace = await bench.open({ width, height, init: filtersInPlace });
      try {
        const after = await panelPixels(drawnOnce, { inPlace: false });
        const before = await panelPixels(inPlace, { inPlace: true });
        const diff = await difference(drawnOnce.page, before, after);
        // Rounding of the 8.5 % grain against the panel leaves a level or two;
        // the antialiased edges of the gouges and chips, drawn into the bitmap
        // over the noise rather than over the panel, may differ more in a few
        // hundred pixels (at 2560 × 1400: 739 channel values, at most 9 levels).
        assert.equal(diff.sameSize, true);
        assert.ok(diff.mean < 0.8 && diff.over3 < 1500, JSON.stringify(diff));
        // And the noise is really there: without it the panel differs plainly.
        await drawnOnce.page.evaluate(() => document.querySelector('.wear-noise').remove());
        const bare = await panelPixels(drawnOnce, { inPlace: true });
        assert.ok((await difference(drawnOnce.page, before, bare)).mean > 3);
      } finally {
        await drawnOnce.close();
        await inPlace.close();
      }
    });
  }

  it('renders again at the new resolution when the view grows', async () => {
    const view = await bench.open();
    try {
      await view.page.setViewportSize({ width: 1920, height: 1050 });
      await view.page.waitForFunction(() => document.getElementById('wearNoiseCanvas').width === 1920);
      assert.deepEqual(await view.page.$eval('#wearNoiseCanvas', (c) => [c.width, c.height]), [1920, 1050]);
    } finally {
      await view.close();
    }
  });
});
