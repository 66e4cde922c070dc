// Photographs the page in Debian's Chromium as it shows one analysis message,
// with the page tests' stand-in for the plug-in's bridge.
//
//   node scripts/screenshot-page.mjs <message.json> <picture.png> [x,y,width,height]
//
// The message is what `tarn6-triage --json` writes: the plug-in's own
// "analyzerUpdate" message with both lists, so the page shows a real session.

import { readFile } from 'node:fs/promises';
import { launchBrowser, openPage, startServer } from '../tests/webui/bench.mjs';

const [messagePath, picturePath, clipText] = process.argv.slice(2);
if (!messagePath || !picturePath) {
  console.error('usage: node scripts/screenshot-page.mjs <message.json> <picture.png> [x,y,width,height]');
  process.exit(64);
}
const message = JSON.parse(await readFile(messagePath, 'utf8'));
const clipNumbers = clipText ? clipText.split(',').map(Number) : null;
if (clipNumbers && (clipNumbers.length !== 4 || clipNumbers.some((n) => !Number.isFinite(n)))) {
  console.error(`screenshot-page: '${clipText}' is not x,y,width,height`);
  process.exit(64);
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const view = await openPage(browser, server, { bridge: true });
  await view.send('analyzerUpdate', message);
  // Two animation frames: the canvases draw on the first after the message.
  await view.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  // The alert's pulsing glow is an animation; pause it so the picture is the same every time.
  await view.page.addStyleTag({ content: '*, *::before, *::after { animation-play-state: paused !important; animation-delay: 0s !important; }' });
  const [x, y, width, height] = clipNumbers || [];
  await view.page.screenshot({ path: picturePath, ...(clipNumbers ? { clip: { x, y, width, height } } : {}) });
  if (view.errors.length) throw new Error(`the page logged errors: ${view.errors.join('; ')}`);
  await view.close();
} finally {
  await browser.close();
  await server.close();
}
