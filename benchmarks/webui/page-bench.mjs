// Page performance in Debian's Chromium: canvas frame time, message intake,
// heap growth under a steady message stream, the first paint with the wear
// noise drawn once against the noise filters run in place, and the page's
// running and start-up cost beside an earlier version of the page.
//
//   node benchmarks/webui/page-bench.mjs [--only frame,intake,paint,heap,cost,startup]
//        [--heap-minutes 5] [--before <git revision>] [--rounds 3] [--seconds 5]
//        [--scenarios playing,stopped,hidden,quiet]
//
// cost and startup load the page files of --before (default HEAD) from git
// into a temporary folder and run them by turns with the working tree's.
// Prints one line per figure; compare figures from one run, side by side.

import { execFileSync } from 'node:child_process';
import { mkdtemp, writeFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openPage, filtersInPlace, PAGE_FILES, REPO_ROOT } from '../../tests/webui/bench.mjs';
import { richMessage, fullHistory, fullLog } from '../../tests/webui/messages.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const only = new Set(option('only', 'frame,intake,paint,heap,cost,startup').split(','));
const heapMinutes = Number(option('heap-minutes', '5'));
const beforeRevision = option('before', 'HEAD');
const rounds = Number(option('rounds', '3'));
const seconds = Number(option('seconds', '5'));
const scenarios = option('scenarios', 'playing,stopped,hidden,quiet').split(',');

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (v) => `${v.toFixed(3)} ms`;
const median = (values) => quantile(values, 0.5);

const server = await startServer();
const browser = await launchBrowser();

// Time to draw the three canvases once, including their rasterisation
// (reading one pixel back forces the recorded drawing to be rendered).
async function frameTimes(width, height) {
  const view = await openPage(browser, server, { bridge: true, width, height });
  await view.send('analyzerUpdate', richMessage());
  const times = await view.page.evaluate(async () => {
    const app = await import('./app.js');
    const canvases = [...document.querySelectorAll('.crt-screen canvas')];
    const out = [];
    for (let i = 0; i < 330; i++) {
      await new Promise((r) => requestAnimationFrame(r));
      const t0 = performance.now();
      app.drawCanvases();
      for (const c of canvases) c.getContext('2d').getImageData(0, 0, 1, 1);
      out.push(performance.now() - t0);
    }
    return out.slice(30);
  });
  await view.close();
  return times;
}

// Time for the page to take in one message: fresh objects as the bridge's
// JSON decoding delivers them, parsed before the clock starts.
async function intakeTimes(lists, count) {
  const view = await openPage(browser, server, { bridge: true });
  const times = await view.page.evaluate(async ([json, n]) => {
    const app = await import('./app.js');
    // The page clock ticks in 0.1 ms steps, so messages are timed in batches of 10.
    const batch = 10;
    const out = [];
    for (let b = 0; b < n / batch + 2; b++) {
      const messages = Array.from({ length: batch }, () => JSON.parse(json));
      const t0 = performance.now();
      for (const m of messages) app.takeAnalyzerUpdate(m);
      out.push((performance.now() - t0) / batch);
    }
    return out.slice(2);
  }, [JSON.stringify(richMessage({ lists })), count]);
  await view.close();
  return times;
}

// Raster work in a trace: thread (CPU) time of the compositor's raster tasks.
const RASTER_CATEGORIES = ['cc', 'disabled-by-default-devtools.timeline', 'devtools.timeline'];
function rasterCpuMs(trace) {
  return JSON.parse(trace.toString()).traceEvents
    .filter((e) => e.ph === 'X' && e.name === 'RasterTask')
    .reduce((sum, e) => sum + (e.tdur ?? e.dur ?? 0) / 1000, 0);
}

// A fresh page: raster CPU time from navigation to 1.5 s after load, first
// contentful paint, and raster CPU time over 2 s of messages at 30 a second
// (every readout change repaints what lies under the overlay).
async function freshPage(width, height, inPlace) {
  const context = await browser.newContext({ viewport: { width, height } });
  if (inPlace) await context.addInitScript(filtersInPlace);
  const page = await context.newPage();
  await browser.startTracing(page, { categories: RASTER_CATEGORIES });
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForTimeout(1500);
  const startRaster = rasterCpuMs(await browser.stopTracing());
  const fcp = await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN);
  await browser.startTracing(page, { categories: RASTER_CATEGORIES });
  await page.evaluate(async (message) => {
    const app = await import('./app.js');
    let n = 0;
    const timer = setInterval(() => { n++; app.takeAnalyzerUpdate({ ...message, bar: n, timeSec: n / 30 }); }, 33);
    await new Promise((r) => setTimeout(r, 2000));
    clearInterval(timer);
  }, richMessage({ lists: false }));
  const streamRaster = rasterCpuMs(await browser.stopTracing()) / 2;
  await context.close();
  return { fcp, startRaster, streamRaster };
}

async function heapGrowth(minutes) {
  const view = await openPage(browser, server, { bridge: true });
  const cdp = await view.context.newCDPSession(view.page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  // 30 messages a second; the history rides along about every 0.45 s and the
  // flag log every 4 s, as the plug-in sends them.
  await view.page.evaluate(([plain, withLists]) => {
    let n = 0;
    window.__stream = setInterval(() => {
      const m = JSON.parse(n % 120 === 0 ? withLists : plain);
      if (n % 14 === 0 && !m.history) m.history = JSON.parse(withLists).history;
      m.bar = 1 + Math.floor(n / 60);
      m.timeSec = n / 30;
      window.__bench.dispatch('analyzerUpdate', m);
      n++;
    }, 33);
  }, [JSON.stringify(richMessage({ lists: false })), JSON.stringify(richMessage())]);
  const wait = (s) => view.page.waitForTimeout(s * 1000);
  await wait(60);
  const first = await heap();
  await wait(Math.max(0, minutes - 1) * 60);
  const last = await heap();
  const sent = await view.page.evaluate(() => { clearInterval(window.__stream); return true; });
  await view.close();
  return { first, last, sent };
}

// ---------------------------------------------------------------- cost beside an earlier page

// The page files of a git revision, in a temporary folder, served like webui/.
async function serveRevision(revision) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'tarn6-page-'));
  for (const name of Object.keys(PAGE_FILES)) {
    const body = execFileSync('git', ['show', `${revision}:webui/${name}`], { cwd: REPO_ROOT, maxBuffer: 1 << 26 });
    await writeFile(path.join(dir, name), body);
  }
  const server = await startServer(dir);
  const subject = execFileSync('git', ['log', '-1', '--format=%h %s', revision], { cwd: REPO_ROOT }).toString().trim();
  return { ...server, subject, close: async () => { await server.close(); await rm(dir, { recursive: true }); } };
}

// CPU seconds so far of the renderer processes (all of them: only the page
// under test is open) and of the GPU process, which composites the frames.
async function processCpu(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  const sum = (type) => processInfo.filter((p) => p.type === type).reduce((s, p) => s + p.cpuTime, 0);
  return { renderer: sum('renderer'), gpu: sum('GPU') };
}

// Main-thread time so far (seconds), from the page's performance metrics.
async function mainThread(session) {
  const { metrics } = await session.send('Performance.getMetrics');
  const get = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  return { task: get('TaskDuration'), script: get('ScriptDuration'), layout: get('LayoutDuration') + get('RecalcStyleDuration') };
}

// Streams messages at 30 a second, as the plug-in sends them:
//   playing: the transport, levels, drifts and stereo move with every message;
//            the history grows about every 0.45 s and the log every 4 s;
//   stopped: the same message every time;
//   hidden:  playing, with the window hidden by the plug-in ("windowVisibility");
//   quiet:   stopped, but passing with an empty log, so the mascot's alert
//            animations are off.
function startStream(scenario, plain, history, log) {
  let n = 0;
  const base = JSON.parse(plain);
  let rows = JSON.parse(history);
  window.__stream = setInterval(() => {
    const m = JSON.parse(plain);
    if (scenario === 'playing' || scenario === 'hidden') {
      n++;
      const t = n / 30;
      m.bar = base.bar + Math.floor(n / 60);
      m.timeSec = base.timeSec + t;
      m.bands.forEach((b, i) => {
        b.levelDb += 3 * Math.sin(t * 2.1 + i);
        b.deltaDb += 2 * Math.sin(t * 0.7 + i);
      });
      m.stereo.liveWidthPct += 4 * Math.sin(t * 1.3);
      m.stereo.windowWidthPct += 3 * Math.sin(t * 0.5);
      m.stereo.widthDeltaPct += 3 * Math.sin(t * 0.5);
      m.stereo.correlation = 0.4 * Math.sin(t * 0.9);
      if (n % 14 === 0) {
        rows = rows.slice(1).concat([rows[0]]);
        m.history = rows;
      }
      if (n % 120 === 0) m.alerts = JSON.parse(log).slice(n % 7);
    }
    window.__bench.dispatch('analyzerUpdate', m);
  }, 33);
}

// CPU per second of wall time for one scenario on one version of the page.
async function scenarioCost(server, scenario, cdp) {
  const view = await openPage(browser, server, { bridge: true });
  const session = await view.context.newCDPSession(view.page);
  await session.send('Performance.enable');
  const quiet = scenario === 'quiet';
  const plain = richMessage({ lists: false });
  if (quiet) plain.overallStatus = 'PASS';
  await view.send('analyzerUpdate', { ...richMessage(), ...(quiet ? { overallStatus: 'PASS', alerts: [] } : {}) });
  if (scenario === 'hidden') await view.send('windowVisibility', { visible: false });
  await view.page.evaluate(`(${startStream})(${JSON.stringify(scenario)}, ${JSON.stringify(JSON.stringify(plain))}, ${JSON.stringify(JSON.stringify(fullHistory()))}, ${JSON.stringify(JSON.stringify(fullLog()))})`);
  await view.page.waitForTimeout(1000);
  const [p0, m0, t0] = [await processCpu(cdp), await mainThread(session), Date.now()];
  await view.page.waitForTimeout(seconds * 1000);
  const [p1, m1, t1] = [await processCpu(cdp), await mainThread(session), Date.now()];
  await view.close();
  const per = (a, b) => ((b - a) * 1000) / ((t1 - t0) / 1000); // ms per second
  return {
    main: per(m0.task, m1.task),
    script: per(m0.script, m1.script),
    layout: per(m0.layout, m1.layout),
    renderer: per(p0.renderer, p1.renderer),
    gpu: per(p0.gpu, p1.gpu),
  };
}

async function costBeside(before, after) {
  const cdp = await browser.newBrowserCDPSession();
  const results = {};
  for (const scenario of scenarios) {
    results[scenario] = { before: [], after: [] };
    for (let i = 0; i < rounds; i++) {
      results[scenario].before.push(await scenarioCost(before, scenario, cdp));
      results[scenario].after.push(await scenarioCost(after, scenario, cdp));
    }
  }
  await cdp.detach();
  return results;
}

// A fresh page, not connected, from navigation to fully painted (wear noise on
// its canvas, portrait decoded, two frames drawn): wall time, main-thread time
// and the CPU time of the renderer and GPU processes.
async function startupCost(server, cdp) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 700 } });
  const page = await context.newPage();
  const session = await context.newCDPSession(page);
  await session.send('Performance.enable');
  const p0 = await processCpu(cdp);
  const t0 = Date.now();
  await page.goto(server.url, { waitUntil: 'load' });
  const painted = await page.evaluate(async () => {
    const app = await import('./app.js');
    await app.wearNoiseReady;
    await document.getElementById('pelluPortrait').decode();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now();
  });
  const wall = Date.now() - t0;
  const p1 = await processCpu(cdp);
  const m = await mainThread(session);
  await context.close();
  return { painted, wall, main: m.task * 1000, script: m.script * 1000, layout: m.layout * 1000,
    renderer: (p1.renderer - p0.renderer) * 1000, gpu: (p1.gpu - p0.gpu) * 1000 };
}

async function startupBeside(before, after) {
  const cdp = await browser.newBrowserCDPSession();
  const runs = { before: [], after: [] };
  for (let i = 0; i < Math.max(3, rounds * 2); i++) {
    runs.before.push(await startupCost(before, cdp));
    runs.after.push(await startupCost(after, cdp));
  }
  await cdp.detach();
  return runs;
}

const ratio = (a, b) => (a > 0 ? `${(b / a).toFixed(2)}×` : 'n/a');

if (only.has('cost') || only.has('startup')) {
  const before = await serveRevision(beforeRevision);
  console.log(`before: ${before.subject}; after: the working tree`);
  if (only.has('cost')) {
    const results = await costBeside(before, server);
    for (const [scenario, { before: b, after: a }] of Object.entries(results)) {
      const m = (list, k) => median(list.map((r) => r[k]));
      const line = ['main', 'script', 'layout', 'renderer', 'gpu'].map((k) =>
        `${k} ${m(b, k).toFixed(0)} → ${m(a, k).toFixed(0)} ms/s (${ratio(m(b, k), m(a, k))})`).join(', ');
      console.log(`cost ${scenario}, median of ${rounds}, ${seconds} s each: ${line}`);
    }
  }
  if (only.has('startup')) {
    const { before: b, after: a } = await startupBeside(before, server);
    const m = (list, k) => median(list.map((r) => r[k]));
    const line = ['painted', 'wall', 'main', 'script', 'layout', 'renderer', 'gpu'].map((k) =>
      `${k} ${m(b, k).toFixed(0)} → ${m(a, k).toFixed(0)} ms (${ratio(m(b, k), m(a, k))})`).join(', ');
    console.log(`start-up to fully painted, median of ${b.length}: ${line}`);
  }
  await before.close();
}

if (only.has('frame')) {
  for (const [w, h] of [[1280, 700], [2560, 1400]]) {
    const t = await frameTimes(w, h);
    console.log(`frame, three canvases, full history and log, ${w}x${h}: median ${ms(median(t))}, p95 ${ms(quantile(t, 0.95))}`);
  }
}
if (only.has('intake')) {
  const plain = await intakeTimes(false, 2000);
  console.log(`intake, one message without lists: median ${ms(median(plain))}, p95 ${ms(quantile(plain, 0.95))}`);
  const full = await intakeTimes(true, 100);
  console.log(`intake, one message with 512 history rows and 500 flags: median ${ms(median(full))}, p95 ${ms(quantile(full, 0.95))}`);
}
if (only.has('paint')) {
  for (const [w, h] of [[1280, 700], [2560, 1400]]) {
    const runs = { bitmap: [], inPlace: [] };
    for (let i = 0; i < 3; i++) {
      runs.bitmap.push(await freshPage(w, h, false));
      runs.inPlace.push(await freshPage(w, h, true));
    }
    for (const [name, list] of Object.entries(runs)) {
      const m = (k) => median(list.map((r) => r[k]));
      console.log(`fresh page ${w}x${h}, noise ${name === 'bitmap' ? 'drawn once' : 'filters in place'}: raster CPU ${m('startRaster').toFixed(0)} ms to 1.5 s after load, first contentful paint ${m('fcp').toFixed(0)} ms, raster CPU ${m('streamRaster').toFixed(0)} ms per second under messages`);
    }
  }
}
if (only.has('heap') && heapMinutes > 0) {
  const { first, last } = await heapGrowth(heapMinutes);
  const mib = (b) => `${(b / 1048576).toFixed(2)} MiB`;
  console.log(`heap after 1 min ${mib(first)}, after ${heapMinutes} min ${mib(last)} (${(((last - first) / first) * 100).toFixed(1)} %)`);
}

await browser.close();
await server.close();
