// The page must look as it did before its drawing was made cheaper: every
// state of look-states.mjs, at drawing ratios 1 and 2, against the reference
// pictures taken from the earlier page (take-look-references.mjs). A picture
// may differ from its reference by a mean of at most 1.0 level of 255 per
// channel, with at least 99 % of its pixels within 8 levels; and every square
// of 40 × 40 CSS pixels in it by a mean of at most 1.0 level with at least
// 98 % of its pixels within 8 levels, so that a small change to one glow or
// one colour shows although it hardly moves the whole picture; and every row
// or column of such a square by a mean of at most 5 levels in each pixel's
// most different channel, so that a seam a pixel or two wide shows too. (One
// square of the knobs comes out 98.9 % within 8 levels where the browser's
// first rasterisation of their glow differs from its later ones.) A failing state
// leaves its picture and a picture of the differences (8 times amplified) in
// build/webui-artifacts/look/.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { useBench, REPO_ROOT, ARTIFACT_DIR } from './bench.mjs';
import { RATIOS, pictureName, photographStates, lookFailure } from './look-states.mjs';
import { decodePng, encodePng, comparePictures } from './png.mjs';

const bench = useBench();
const LOOK_DIR = path.join(REPO_ROOT, 'tests', 'webui', 'look');
const OUT_DIR = path.join(ARTIFACT_DIR, 'look');

describe('look', () => {
  for (const ratio of RATIOS) {
    it(`matches the reference pictures at drawing ratio ${ratio}`, async () => {
      const failures = [];
      await photographStates(bench.open, ratio, async (state, png) => {
        const name = pictureName(state, ratio);
        const result = comparePictures(decodePng(await readFile(path.join(LOOK_DIR, name))), decodePng(png), { tile: 40 * ratio });
        const failure = lookFailure(name, result);
        if (!failure) return;
        failures.push(failure);
        if (!result.sameSize) return;
        await mkdir(OUT_DIR, { recursive: true });
        await writeFile(path.join(OUT_DIR, name), png);
        await writeFile(path.join(OUT_DIR, name.replace('.png', '.diff.png')), encodePng(result.diff));
      });
      assert.deepEqual(failures, [], `pictures and differences in ${OUT_DIR}`);
    });
  }
});
