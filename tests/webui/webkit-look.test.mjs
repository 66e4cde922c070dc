// The look test again in WebKitGTK, the engine of the plug-in window on Linux:
// the page before any message and with the alert held at its three phases,
// photographed in a WebKitGTK view set up as the plug-in's (webkit-look.py,
// under Xvfb), from the page as it was at commit 3334880 and from webui/ by
// turns, and compared with the look test's limits. WebKitGTK rasterises
// differently from Chromium, so both sides are taken here rather than
// against the Chromium reference pictures. A failing state leaves both
// pictures and their differences (8 times amplified) in
// build/webui-artifacts/webkit-look/.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { REPO_ROOT, ARTIFACT_DIR, WEBUI_DIR, startServer, installBridgeStandIn } from './bench.mjs';
import { STATES, settleInPage, holdInPage, lookFailure } from './look-states.mjs';
import { decodePng, encodePng, comparePictures } from './png.mjs';

const REFERENCE_COMMIT = '3334880';
const OUT_DIR = path.join(ARTIFACT_DIR, 'webkit-look');
const RENDERER = path.join(REPO_ROOT, 'tests', 'webui', 'webkit-look.py');

const missing = ['xvfb-run', 'import'].filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);
const noWebKit = spawnSync('/usr/bin/python3', ['-c',
  'import gi; gi.require_version("WebKit2", "4.1"); from gi.repository import WebKit2']).status !== 0;
const noReference = spawnSync('git', ['-C', REPO_ROOT, 'cat-file', '-e', `${REFERENCE_COMMIT}^{commit}`]).status !== 0;
const skip = missing.length ? `${missing.join(', ')} not installed`
  : noWebKit ? 'WebKitGTK 4.1 for python3-gi not installed'
    : noReference ? `commit ${REFERENCE_COMMIT} is not in this clone (a shallow clone?)` : false;

// The states without pointer actions, as the events that bring each about: the
// messages, then whatever its action sends to the page.
async function webkitStates() {
  const names = new Set(['before-message', 'alert-1950ms', 'alert-4090ms', 'alert-8340ms']);
  const chosen = [];
  for (const state of STATES.filter((s) => names.has(s.name))) {
    const sends = state.messages.map((m) => ['analyzerUpdate', m]);
    if (state.act) await state.act({ send: async (eventId, payload) => sends.push([eventId, payload]) });
    chosen.push({ name: state.name, holdMs: state.holdMs, sends });
  }
  return chosen;
}

describe('look in WebKitGTK', { skip }, () => {
  let work;
  let servers;
  before(async () => {
    work = await mkdtemp(path.join(tmpdir(), 'tarn6-webkit-look-'));
    execFileSync('sh', ['-c', `git -C "${REPO_ROOT}" archive "${REFERENCE_COMMIT}" webui | tar -x -C "${work}"`]);
    servers = { reference: await startServer(path.join(work, 'webui')), now: await startServer(WEBUI_DIR) };
    await writeFile(path.join(work, 'states.json'), JSON.stringify(await webkitStates()));
    // The bridge stand-in, and the look test's own settle and hold for the renderer to call.
    await writeFile(path.join(work, 'bridge.js'), `(${installBridgeStandIn})();\n`
      + `window.__look = { settle: ${settleInPage}, hold: ${holdInPage} };`);
  });
  after(async () => {
    await servers?.reference.close();
    await servers?.now.close();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it('the page looks as it did at 3334880 before any message and with the alert held', async (t) => {
    for (const side of ['reference', 'now']) {
      await mkdir(path.join(work, side), { recursive: true });
      // Asynchronously: the page's server runs in this process.
      const run = await new Promise((resolve) => {
        execFile('xvfb-run', ['-a', '-s', '-screen 0 1400x800x24', '/usr/bin/python3', RENDERER,
          servers[side].url, path.join(work, 'states.json'), path.join(work, 'bridge.js'), path.join(work, side)],
        { timeout: 180000 }, (error, _stdout, stderr) => resolve({ error, stderr }));
      });
      assert.equal(run.error, null, `${side}: ${run.stderr}`);
    }
    const failures = [];
    for (const { name } of JSON.parse(await readFile(path.join(work, 'states.json'), 'utf8'))) {
      const file = `${name}.png`;
      assert.ok(existsSync(path.join(work, 'now', file)), `${file} was not taken`);
      const reference = await readFile(path.join(work, 'reference', file));
      const now = await readFile(path.join(work, 'now', file));
      const result = comparePictures(decodePng(reference), decodePng(now), { tile: 40 });
      assert.ok(result.sameSize, `${file}: not the size of the reference`);
      const { worstTileMean: mean, worstTileNearShare: near, worstLine: line } = result;
      t.diagnostic(`${file}: mean ${result.mean.toFixed(3)}, worst square mean ${mean.value.toFixed(3)}, `
        + `${(100 * near.value).toFixed(2)} % within 8 levels in the worst square, worst line mean ${line.value.toFixed(2)}`);
      const failure = lookFailure(file, result);
      if (!failure) continue;
      failures.push(failure);
      await mkdir(OUT_DIR, { recursive: true });
      await writeFile(path.join(OUT_DIR, file.replace('.png', '.reference.png')), reference);
      await writeFile(path.join(OUT_DIR, file), now);
      await writeFile(path.join(OUT_DIR, file.replace('.png', '.diff.png')), encodePng(result.diff));
    }
    assert.deepEqual(failures, [], `pictures and differences in ${OUT_DIR}`);
  });
});
