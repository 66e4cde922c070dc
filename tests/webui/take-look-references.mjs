// Takes the look test's reference pictures from the page as it was at commit
// 3334880, before its drawing was made cheaper: the five page files of that
// commit are served from a temporary folder and photographed in Debian's
// Chromium in every state of look-states.mjs at both drawing ratios.
//
//   node tests/webui/take-look-references.mjs [commit]
//
// Writes tests/webui/look/<state>@<ratio>x.png. Run it only to re-take the
// pictures, from a commit whose look is the one to keep.

import { execFileSync } from 'node:child_process';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { REPO_ROOT, startServer, launchBrowser, openPage } from './bench.mjs';
import { RATIOS, pictureName, photographStates } from './look-states.mjs';
import { decodePng, encodePng } from './png.mjs';

const commit = process.argv[2] || '3334880';
const LOOK_DIR = path.join(REPO_ROOT, 'tests', 'webui', 'look');

const folder = await mkdtemp(path.join(tmpdir(), 'tarn6-look-'));
execFileSync('sh', ['-c', `git -C "${REPO_ROOT}" archive "${commit}" webui | tar -x -C "${folder}"`]);
const server = await startServer(path.join(folder, 'webui'));
const browser = await launchBrowser();
try {
  await mkdir(LOOK_DIR, { recursive: true });
  for (const ratio of RATIOS) {
    await photographStates((options) => openPage(browser, server, options), ratio, async (state, png) => {
      // Compressed again, harder than the browser's fast encoding.
      await writeFile(path.join(LOOK_DIR, pictureName(state, ratio)), encodePng(decodePng(png)));
      console.log(`${pictureName(state, ratio)}: ${png.length} bytes`);
    });
  }
} finally {
  await browser.close();
  await server.close();
  await rm(folder, { recursive: true, force: true });
}
