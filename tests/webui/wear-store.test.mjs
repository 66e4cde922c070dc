// The wear overlay's picture kept by the plug-in: the page hands the picture
// it drew to the plug-in once, a later start at the same size draws the
// stored one with the very same pixels, another size or drawing ratio gets a
// picture of its own, and a stored file that is not whole is never used.

import { describe, it, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { pictureStoreStandIn, useBench } from './bench.mjs';

const bench = useBench();


const open = (options) => bench.open({ bridge: true, init: pictureStoreStandIn('storeWearNoise'), ...options });

const marked = (view, name) => view.page.evaluate((n) => performance.getEntriesByName(n).length > 0, name);

// The pictures the page has handed over, once it has stored one.
async function storedPictures(view) {
  await view.page.waitForFunction(() => performance.getEntriesByName('tarn6-wear-noise-stored').length > 0,
    null, { timeout: 15000 });
  return view.page.evaluate(() => window.__stored.map(({ name, base64 }) => ({ name, base64 })));
}

// The overlay canvas's size and a digest of its pixels as the page reads them.
const canvasPixels = (view) => view.page.evaluate(async () => {
  await (await import('./app.js')).wearNoiseReady;
  const canvas = document.getElementById('wearNoiseCanvas');
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data));
  return { width: canvas.width, height: canvas.height, digest: [...digest].join(',') };
});

describe('wear picture kept by the plug-in', () => {
  beforeEach(() => {
    bench.server.stored.clear();
    bench.server.requests.length = 0;
  });

  for (const [width, height, deviceScaleFactor, name] of [
    [1280, 700, 1, 'wear-noise-1280x700.png'],
    [1280, 700, 2, 'wear-noise-2560x1400.png'],
    [1600, 875, 1, 'wear-noise-1600x875.png'],
  ]) {
    it(`is drawn once at ${width} × ${height} × ${deviceScaleFactor}, then the stored one, pixel for pixel`, async () => {
      const first = await open({ width, height, deviceScaleFactor });
      let later;
      try {
        const drawn = await canvasPixels(first);
        const pictures = await storedPictures(first);
        assert.deepEqual(pictures.map((p) => p.name), [name]);
        assert.equal(await marked(first, 'tarn6-wear-noise-from-store'), false);

        bench.server.stored.set(name, Buffer.from(pictures[0].base64, 'base64'));
        later = await open({ width, height, deviceScaleFactor });
        assert.equal(await marked(later, 'tarn6-wear-noise-from-store'), true);
        assert.deepEqual(await canvasPixels(later), drawn);
        // Nothing is handed over again.
        await later.page.waitForTimeout(2500);
        assert.deepEqual(await later.page.evaluate(() => window.__stored.length), 0);
        assert.deepEqual(later.errors, []); // the first one logs its missing picture
      } finally {
        await first.close();
        await later?.close();
      }
    });
  }

  it('draws and stores a new one when the view grows', async () => {
    const first = await open();
    const pictures = await storedPictures(first);
    await first.close();
    bench.server.stored.set('wear-noise-1280x700.png', Buffer.from(pictures[0].base64, 'base64'));

    const view = await open();
    try {
      assert.equal(await marked(view, 'tarn6-wear-noise-from-store'), true);
      await view.page.setViewportSize({ width: 1920, height: 1050 });
      await view.page.waitForFunction(() => window.__stored.length > 0, null, { timeout: 15000 });
      assert.deepEqual(await view.page.evaluate(() => window.__stored.map((p) => p.name)), ['wear-noise-1920x1050.png']);
      assert.ok(bench.server.requests.includes('wear-noise-1920x1050.png'));
      assert.deepEqual((await canvasPixels(view)).width, 1920);
    } finally {
      await view.close();
    }
  });

  it('draws from the filters where the plug-in keeps no pictures, and asks for none', async () => {
    const view = await bench.open({ bridge: true });
    try {
      assert.equal(await view.page.evaluate(async () => (await import('./app.js')).wearNoiseReady), true);
      await view.page.waitForTimeout(2500);
      assert.equal(bench.server.requests.some((r) => r.startsWith('wear-noise')), false);
      assert.equal((await view.emitted()).some((e) => e.eventId === '__juce__invoke'), false);
    } finally {
      await view.close();
    }
  });

  describe('a stored file that is not whole is not used', () => {
    let whole;
    const damages = [
      ['cut short', (png) => png.subarray(0, png.length - 5000)],
      ['without its end chunk', (png) => png.subarray(0, png.length - 12)],
      ['of another size', null],
      ['not a PNG', () => Buffer.from('<html>not found</html>')],
      ['never answered', () => null],
      ['its answer stalling after its first bytes', (png) => Object.assign(Buffer.from(png), { stallAfter: 64 * 1024 })],
    ];
    for (const [what, damage] of damages) {
      it(what, async () => {
        if (!whole) {
          const first = await open();
          whole = Object.fromEntries((await storedPictures(first)).map((p) => [p.name, Buffer.from(p.base64, 'base64')]));
          await first.close();
        }
        const picture = whole['wear-noise-1280x700.png'];
        let bytes = damage ? damage(picture) : null;
        if (!damage) {
          // The header of a 1281 × 700 picture: the name's size is not the file's.
          bytes = Buffer.from(picture);
          bytes.writeUInt32BE(1281, 16);
        }
        bench.server.stored.set('wear-noise-1280x700.png', bytes);
        const view = await open();
        try {
          const pixels = await canvasPixels(view);
          assert.equal(await marked(view, 'tarn6-wear-noise-from-store'), false);
          assert.equal(await marked(view, 'tarn6-wear-noise'), true);
          assert.deepEqual([pixels.width, pixels.height], [1280, 700]);
          // Drawn from the filters, and stored anew.
          assert.deepEqual((await storedPictures(view)).map((p) => p.name), ['wear-noise-1280x700.png']);
        } finally {
          await view.close();
        }
      });
    }
  });
});
