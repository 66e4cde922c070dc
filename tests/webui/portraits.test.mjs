// The two mascot portraits: PNG format, opacity, a rough check of what they
// show, and that they are what their SVG sources render to.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, mkdtemp, rm, access } from 'node:fs/promises';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import os from 'node:os';
import path from 'node:path';
import { useBench, WEBUI_DIR, REPO_ROOT } from './bench.mjs';

const bench = useBench();
const MOODS = ['idle', 'alert'];
const pngPath = (dir, mood) => path.join(dir, `pellu_tarn6_${mood}.png`);

// Width, height, bit depth, colour type and interlace from the IHDR chunk.
function pngHeader(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
  return {
    width: bytes.readUInt32BE(16),
    height: bytes.readUInt32BE(20),
    bitDepth: bytes[24],
    colourType: bytes[25],
    interlace: bytes[28],
  };
}

// Decodes the PNGs in the browser and returns the RGBA pixels of each.
async function decode(page, files) {
  const payload = await Promise.all(files.map(async (f) => (await readFile(f)).toString('base64')));
  return page.evaluate(async (list) => Promise.all(list.map(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = new OffscreenCanvas(img.naturalWidth, img.naturalHeight);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return Array.from(ctx.getImageData(0, 0, img.naturalWidth, img.naturalHeight).data);
  })), payload);
}

// Share of pixels that pass a colour test.
const share = (rgba, test) => {
  let n = 0;
  for (let i = 0; i < rgba.length; i += 4) if (test(rgba[i], rgba[i + 1], rgba[i + 2])) n++;
  return n / (rgba.length / 4);
};
const isPink = (r, g, b) => r > 200 && g > 60 && g < 200 && b > 120 && r - g > 50;
const isRed = (r, g, b) => r > 190 && g < 90 && b < 110;
const isNearBlack = (r, g, b) => r < 45 && g < 35 && b < 50;

describe('mascot portraits', () => {
  let view;
  let pixels;
  before(async () => {
    view = await bench.open();
    pixels = await decode(view.page, MOODS.map((m) => pngPath(WEBUI_DIR, m)));
  });
  after(() => view.close());

  it('are 256 × 256, 8-bit RGBA PNGs', async () => {
    for (const mood of MOODS) {
      const header = pngHeader(await readFile(pngPath(WEBUI_DIR, mood)));
      assert.deepEqual(header, { width: 256, height: 256, bitDepth: 8, colourType: 6, interlace: 0 }, mood);
    }
  });

  it('are opaque: no alpha below 220', () => {
    MOODS.forEach((mood, k) => {
      let min = 255;
      for (let i = 3; i < pixels[k].length; i += 4) min = Math.min(min, pixels[k][i]);
      assert.ok(min >= 220, `${mood}: alpha ${min}`);
    });
  });

  it('show a pink figure on a near-black ground, with red streaks only when alerting', () => {
    const [idle, alert] = pixels;
    for (const [mood, rgba] of [['idle', idle], ['alert', alert]]) {
      // The top corners are background.
      const corner = [];
      for (let y = 0; y < 16; y++) for (let x = 0; x < 16; x++) corner.push(...rgba.slice((y * 256 + x) * 4, (y * 256 + x) * 4 + 3));
      assert.ok(share(corner, isNearBlack) > 0.9, `${mood}: corner is not near-black`);
      assert.ok(share(rgba, isPink) > 0.12, `${mood}: too little pink`);
    }
    assert.ok(share(alert, isRed) > 0.03, 'alert: no red streaks');
    assert.ok(share(idle, isRed) < 0.01, 'idle: red where it should be calm');
  });

  it('match what their SVG sources render to', async (t) => {
    const script = path.join(REPO_ROOT, 'scripts', 'render-portraits.sh');
    try {
      await promisify(execFile)('sh', ['-c', 'command -v convert']);
    } catch {
      t.skip('ImageMagick is not installed');
      return;
    }
    await access(script);
    const dir = await mkdtemp(path.join(os.tmpdir(), 'tarn6-portraits-'));
    try {
      await promisify(execFile)('bash', [script, dir]);
      const fresh = await decode(view.page, MOODS.map((m) => pngPath(dir, m)));
      MOODS.forEach((mood, k) => {
        // Edge smoothing may differ between renderer versions; a changed drawing moves many pixels.
        let moved = 0;
        for (let i = 0; i < fresh[k].length; i += 4) {
          const d = Math.max(...[0, 1, 2, 3].map((c) => Math.abs(fresh[k][i + c] - pixels[k][i + c])));
          if (d > 24) moved++;
        }
        assert.ok(moved / (256 * 256) < 0.01, `${mood}: ${moved} pixels differ from the source; run scripts/render-portraits.sh`);
      });
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});
