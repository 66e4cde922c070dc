// Test bench for the plug-in page: serves webui/ on loopback, drives Debian's
// Chromium through playwright-core, and can stand in for the bridge object
// (window.__JUCE__.backend) that the plug-in's web view injects.

import { createServer } from 'node:http';
import { readFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.resolve(HERE, '..', '..');
export const WEBUI_DIR = path.join(REPO_ROOT, 'webui');
export const ARTIFACT_DIR = path.join(REPO_ROOT, 'build', 'webui-artifacts');

export const CHROMIUM_PATH = process.env.TARN6_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The five files the plug-in compiles in, with the MIME types it serves.
export const PAGE_FILES = {
  'index.html': 'text/html; charset=utf-8',
  'app.js': 'text/javascript; charset=utf-8',
  'app.css': 'text/css; charset=utf-8',
  'pellu_tarn6_idle.png': 'image/png',
  'pellu_tarn6_alert.png': 'image/png',
};

// Serves only the page's own files from webui/ on 127.0.0.1 at a free port,
// and whatever a test puts into `stored` (name -> bytes, or null for a
// request never answered; bytes with a `stallAfter` count send only that
// many), as the plug-in's folder would. Every request path
// is recorded, so a test can see what the page asked for.
export async function startServer(root = WEBUI_DIR) {
  const requests = [];
  const stored = new Map();
  const server = createServer(async (req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname).replace(/^\/+/, '') || 'index.html';
    requests.push(name);
    if (stored.has(name)) {
      const bytes = stored.get(name);
      if (bytes === null) return; // left hanging
      res.writeHead(200, { 'content-type': 'image/png', 'cache-control': 'no-store', 'content-length': String(bytes.length) });
      // A file whose body stalls: its first bytes come, the rest never does.
      if (bytes.stallAfter !== undefined) res.write(bytes.subarray(0, bytes.stallAfter));
      else res.end(bytes);
      return;
    }
    const type = PAGE_FILES[name];
    if (!type) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not a page resource');
      return;
    }
    try {
      const body = await readFile(path.join(root, name));
      res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
      res.end(body);
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('missing');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    stored,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
}

// Installed before any page script runs. Mirrors the web view's bridge: the
// page registers listeners and emits events; the bench records every emission
// and can dispatch events to the page's listeners.
export function installBridgeStandIn() {
  const listeners = new Map();
  let nextToken = 0;
  const bench = {
    emitted: [],
    dispatch(eventId, payload) {
      const handlers = [...(listeners.get(eventId) || new Map()).values()];
      handlers.forEach((fn) => fn(payload));
      return handlers.length;
    },
    listenerCount(eventId) {
      return (listeners.get(eventId) || new Map()).size;
    },
  };
  window.__bench = bench;
  window.__JUCE__ = {
    backend: {
      addEventListener(eventId, fn) {
        if (!listeners.has(eventId)) listeners.set(eventId, new Map());
        const token = [eventId, nextToken++];
        listeners.get(eventId).set(token[1], fn);
        return token;
      },
      removeEventListener(token) {
        const [eventId, id] = token || [];
        listeners.get(eventId)?.delete(id);
      },
      emitEvent(eventId, payload) {
        // Copy through JSON, as the real bridge serialises what it sends.
        bench.emitted.push({ eventId, payload: payload === undefined ? undefined : JSON.parse(JSON.stringify(payload)) });
      },
    },
  };
}

// Opens the page in a fresh context of the given view size, with the bridge
// stand-in when `bridge` is set, or with scripts off (`script: false`) to see
// the bare mark-up; `init` runs before any page script. Connected, the page
// holds its chassis back until the first full message or a short wait; the
// page is returned once it shows, as a user would first meet it, unless
// `revealed` is false. Any request that does not go to the bench's server is
// aborted and recorded. Returns the page with helpers for the bridge, the
// page's script module and the errors it logged.
export async function openPage(browser, server, {
  width = 1280,
  height = 700,
  deviceScaleFactor = 1,
  bridge = false,
  script = true,
  init = null,
  revealed = true,
} = {}) {
  const context = await browser.newContext({
    viewport: { width, height },
    deviceScaleFactor,
    javaScriptEnabled: script,
  });
  if (bridge) await context.addInitScript(installBridgeStandIn);
  if (init) await context.addInitScript(init);

  const errors = [];
  const foreignRequests = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(server.url) || url.startsWith('data:') || url.startsWith('blob:')) return route.continue();
    foreignRequests.push(url);
    return route.abort();
  });

  const page = await context.newPage();
  page.on('pageerror', (err) => errors.push(String(err)));
  page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
  await page.goto(server.url, { waitUntil: 'load' });
  if (script) {
    // The module has run once the portrait has its source; wait for it to decode.
    await page.waitForFunction(() => {
      const img = document.getElementById('pelluPortrait');
      return img && img.getAttribute('src') && img.complete;
    });
    if (bridge && revealed) await page.waitForFunction(() => !document.documentElement.classList.contains('awaiting-update'));
  }

  return {
    page,
    context,
    errors,
    foreignRequests,
    // Everything the page has sent through the bridge so far.
    emitted: () => page.evaluate(() => window.__bench.emitted.slice()),
    // Delivers an event from the "plug-in" to the page; returns how many listeners got it.
    send: (eventId, payload) => page.evaluate(([id, p]) => window.__bench.dispatch(id, p), [eventId, payload]),
    // Until the readouts have shown the last message (they are written at most
    // 10 times a second), then two animation frames: the canvases follow in
    // the first, the prescription card in the second.
    nextFrames: () => page.evaluate(async () => {
      await (await import('./app.js')).readoutsWritten();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    }),
    listenerCount: (eventId) => page.evaluate((id) => window.__bench.listenerCount(id), eventId),
    // Runs fn in the page with the page's own script module as its argument.
    withApp: (fn, arg) => page.evaluate(async ([src, a]) => {
      const app = await import('./app.js');
      // eslint-disable-next-line no-new-func
      return new Function('app', 'arg', `return (${src})(app, arg);`)(app, a);
    }, [fn.toString(), arg]),
    close: () => context.close(),
  };
}

// An init script for a page: puts the wear overlay's two noise-filtered
// rectangles back in place and drops the pre-rendered bitmap, with the marks
// drawn into it shown again, the way the page drew its wear before, for
// comparison.
export function filtersInPlace() {
  document.addEventListener('DOMContentLoaded', () => {
    const overlay = document.querySelector('.wear-overlay');
    const noise = overlay.querySelector('.wear-noise');
    for (const rect of overlay.querySelectorAll('#wearNoiseLayers > rect')) overlay.insertBefore(rect, noise);
    noise.remove();
    for (const mark of overlay.querySelectorAll('.wear-baked')) mark.classList.remove('wear-baked');
  });
}

// One server and one browser per test file: call at the top level of the file.
export function useBench() {
  const bench = {
    open: (options) => openPage(bench.browser, bench.server, options),
  };
  before(async () => {
    bench.server = await startServer();
    bench.browser = await launchBrowser();
  });
  after(async () => {
    await bench.browser?.close();
    await bench.server?.close();
  });
  return bench;
}

export async function saveArtifact(page, name, options = {}) {
  await mkdir(ARTIFACT_DIR, { recursive: true });
  // Where the page's script runs, let it finish the wear noise first.
  await page.evaluate(async () => {
    if (document.getElementById('pelluPortrait')?.getAttribute('src')) await (await import('./app.js')).wearNoiseReady;
  });
  const file = path.join(ARTIFACT_DIR, name);
  await page.screenshot({ path: file, ...options });
  return file;
}

// An init script standing in for one of the plug-in's picture stores
// ("storeWearNoise", "storeDecoration"): offered to the page as the plug-in
// offers it, every part answered true, and each whole picture kept in
// window.__stored as its name and base64 text.
export function pictureStoreStandIn(functionName) {
  return `(${offerPictureStore.toString()})(${JSON.stringify(functionName)});`;
}

function offerPictureStore(functionName) {
  window.__JUCE__.initialisationData = { __juce__functions: [functionName] };
  const backend = window.__JUCE__.backend;
  const emit = backend.emitEvent.bind(backend);
  window.__stored = [];
  let parts = [];
  backend.emitEvent = (eventId, payload) => {
    if (eventId !== '__juce__invoke' || payload?.name !== functionName) return emit(eventId, payload);
    const [name, part, count, base64] = payload.params;
    if (part === 0) parts = [];
    parts.push(base64);
    if (part === count - 1) window.__stored.push({ name, base64: parts.join('') });
    setTimeout(() => window.__bench.dispatch('__juce__complete', { promiseId: payload.resultId, result: true }));
    return undefined;
  };
}
