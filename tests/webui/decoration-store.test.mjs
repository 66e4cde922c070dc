// The baked decoration kept by the plug-in: the page hands each element's
// picture it baked to the plug-in once, a later start draws the stored ones
// before the chassis shows, with the very same pixels, another drawing ratio
// gets pictures of its own, and a stored file that is not whole is baked anew.

import { describe, it, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { pictureStoreStandIn, useBench } from './bench.mjs';

const bench = useBench();


const open = (options) => bench.open({ bridge: true, init: pictureStoreStandIn('storeDecoration'), ...options });

const marked = (view, name) => view.page.evaluate((n) => performance.getEntriesByName(n).length > 0, name);

async function storedPictures(view) {
  await view.page.waitForFunction(() => performance.getEntriesByName('tarn6-decoration-stored').length > 0,
    null, { timeout: 15000 });
  await view.page.waitForTimeout(500); // the last ones
  return view.page.evaluate(() => window.__stored.map(({ name, base64 }) => ({ name, base64 })));
}

// Every baked canvas's place, size and a digest of its pixels, in page order,
// and the inline style the baking gave each element.
const decoration = (view) => view.page.evaluate(async () => {
  await (await import('./app.js')).decorationReady;
  return Promise.all([...document.querySelectorAll('canvas.baked-decoration')].map(async (canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data));
    return {
      size: `${canvas.width}x${canvas.height}`, place: canvas.style.cssText,
      owner: canvas.parentElement.style.cssText, digest: [...digest].join(','),
    };
  }));
});

const keep = (pictures) => {
  for (const p of pictures) bench.server.stored.set(p.name, Buffer.from(p.base64, 'base64'));
};

describe('baked decoration kept by the plug-in', () => {
  beforeEach(() => {
    bench.server.stored.clear();
    bench.server.requests.length = 0;
  });

  for (const deviceScaleFactor of [1, 2]) {
    it(`is baked once at drawing ratio ${deviceScaleFactor}, then drawn from the store before the reveal, pixel for pixel`, async () => {
      const first = await open({ deviceScaleFactor });
      let later;
      try {
        const baked = await decoration(first);
        const pictures = await storedPictures(first);
        assert.equal(pictures.length, baked.length);
        assert.ok(pictures.every((p) => /^decoration-[0-9a-f]{8}-\d+x\d+\.png$/.test(p.name)), pictures.map((p) => p.name).join());
        assert.equal(await marked(first, 'tarn6-decoration-from-store'), false);

        keep(pictures);
        later = await open({ deviceScaleFactor });
        assert.equal(await marked(later, 'tarn6-decoration-from-store'), true);
        const [stored, revealed] = await later.page.evaluate(() => ['tarn6-decoration-from-store', 'tarn6-revealed']
          .map((n) => performance.getEntriesByName(n)[0]?.startTime));
        assert.ok(stored <= revealed, `drawn at ${stored} ms, revealed at ${revealed} ms`);
        assert.deepEqual(await decoration(later), baked);
        await later.page.waitForTimeout(2500);
        assert.equal(await later.page.evaluate(() => window.__stored.length), 0); // nothing handed over again
        assert.deepEqual(later.errors, []);
      } finally {
        await first.close();
        await later?.close();
      }
    });
  }

  it('bakes and stores new pictures at another drawing ratio', async () => {
    const first = await open();
    const atOne = await storedPictures(first);
    await first.close();
    keep(atOne);
    const view = await open({ deviceScaleFactor: 2 });
    try {
      assert.equal(await marked(view, 'tarn6-decoration-from-store'), false);
      const atTwo = await storedPictures(view);
      assert.equal(atTwo.length, atOne.length);
      const oldNames = new Set(atOne.map((p) => p.name));
      assert.ok(atTwo.every((p) => !oldNames.has(p.name)));
    } finally {
      await view.close();
    }
  });

  it('asks for no pictures where the plug-in keeps none', async () => {
    const view = await bench.open({ bridge: true });
    try {
      await decoration(view);
      await view.page.waitForTimeout(2500);
      assert.equal(bench.server.requests.some((r) => r.startsWith('decoration-')), false);
      assert.equal((await view.emitted()).some((e) => e.eventId === '__juce__invoke'), false);
    } finally {
      await view.close();
    }
  });

  it('bakes an element whose stored picture is not whole, the others drawn from the store', async () => {
    const first = await open();
    const baked = await decoration(first);
    const pictures = await storedPictures(first);
    await first.close();
    keep(pictures);
    const [damaged, missing, hanging] = pictures;
    bench.server.stored.set(damaged.name, Buffer.from(damaged.base64, 'base64').subarray(0, 2000));
    bench.server.stored.delete(missing.name);
    bench.server.stored.set(hanging.name, null); // never answered
    const view = await open();
    try {
      assert.equal(await marked(view, 'tarn6-decoration-from-store'), false);
      assert.deepEqual(await decoration(view), baked);
      const again = await storedPictures(view);
      assert.deepEqual(again.map((p) => p.name).sort(), [damaged.name, missing.name, hanging.name].sort());
    } finally {
      await view.close();
    }
  });
});
