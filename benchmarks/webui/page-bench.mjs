// Page performance in Debian's Chromium: canvas frame time, message intake,
// heap growth under a steady message stream, and the first paint with the
// wear noise drawn once against the noise filters run in place.
//
//   node benchmarks/webui/page-bench.mjs [--only frame,intake,paint,heap] [--heap-minutes 5]
//
// Prints one line per figure; compare figures from one run, side by side.

import { startServer, launchBrowser, openPage, filtersInPlace } from '../../tests/webui/bench.mjs';
import { richMessage } from '../../tests/webui/messages.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const only = new Set(option('only', 'frame,intake,paint,heap').split(','));
const heapMinutes = Number(option('heap-minutes', '5'));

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
