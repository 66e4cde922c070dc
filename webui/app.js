// Tarn6 page script. One module, in sections that build on each other:
//   surface   – fitting the 1280 × 700 chassis into the view
//   bridge    – events to and from the plug-in, native calls
//   bindings  – the nine parameters (seven sliders, two choices)
//   controls  – band overrides, the EQ control, knobs, buttons, chips
//   live state and readouts – the analysis message and every text display
//   canvases  – band meter, stereo meter and drift timeline, drawn at the
//               next frame after anything they show has changed
//   start-up
// Every drawing routine takes a 2D context, the canvas size and a plain model,
// so each can be driven on its own.

const DESIGN_W = 1280;
const DESIGN_H = 700;

export const BANDS = [
  { name: 'SUB', range: '20-120' },
  { name: 'MUD', range: '120-450' },
  { name: 'MID', range: '450-2k' },
  { name: 'PRES', range: '2k-6k' },
  { name: 'AIR', range: '6k-18k' },
];

const PORTRAITS = {
  idle: new URL('./pellu_tarn6_idle.png', import.meta.url).href,
  alert: new URL('./pellu_tarn6_alert.png', import.meta.url).href,
};

const byId = (id) => document.getElementById(id);

// An object or array whose every property assignment books a drawing of the
// canvases, for view state written from many places.
function watched(target) {
  return new Proxy(target, {
    set(obj, key, value) {
      obj[key] = value;
      requestDraw();
      return true;
    },
  });
}
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
// A finite number, or the fallback for anything else (strings, NaN, infinities).
const finiteOr = (v, fallback) => (Number.isFinite(v) ? v : fallback);

// ================================================================ surface

// Current scale of the design surface; knob drags and canvas resolution use it.
export let pageScale = 1;

// Scales the 1280 × 700 chassis up to the view and centres it on the axis with
// room to spare. Never scales below 1: a small view clips the surface instead.
export function fitSurface() {
  const w = Math.max(DESIGN_W, window.innerWidth || DESIGN_W);
  const h = Math.max(DESIGN_H, window.innerHeight || DESIGN_H);
  pageScale = Math.min(w / DESIGN_W, h / DESIGN_H);
  const x = Math.max(0, (w - DESIGN_W * pageScale) / 2);
  const y = Math.max(0, (h - DESIGN_H * pageScale) / 2);
  const root = byId('chassisRoot');
  if (root) {
    root.style.transform =
      `translate(${x.toFixed(2)}px, ${y.toFixed(2)}px) scale(${pageScale.toFixed(5)})`;
  }
  requestDraw();
}

// The page's first steps are marked for the opening's timeline
// (performance.getEntriesByType('mark')); later repeats are not, so the
// timeline does not grow with every resize or re-showing.
function markFirst(name) {
  if (performance.getEntriesByName(name, 'mark').length === 0) performance.mark(name);
}

// ---------------------------------------------------------------- wear noise

// The wear overlay's grain and grime are SVG noise filters over the whole
// chassis. Run in place they are recomputed whenever anything beneath them
// repaints, which is costly in a web view that renders on the CPU. Instead the two
// filtered layers (kept in the overlay's <defs>) are rendered once, as an SVG
// image at the surface's device resolution, into the overlay's canvas. The
// overlay's other marks (chips, gouges, scuffs, the dark rim) lie over every
// repaint too, the chips as a translucent group painted through a layer of
// its own each time, so they are rendered into the same picture, in their
// order, and hidden once it is drawn.
//
// Even once, the filters take a good part of the page's start. Where the
// plug-in keeps pictures for the page (it then offers the native function
// "storeWearNoise"), the picture drawn for a size is handed to it as a PNG
// once the page has shown, and later starts at that size draw the stored
// picture instead, pixel for pixel the same.
const WEAR_STORE = 'storeWearNoise';
// A stored picture not read whole by then is taken as missing: a missing one
// is asked of the plug-in, whose message thread may be busy.
const WEAR_LOOKUP_MS = 400;
// A size is stored once it has held this long (not every step of a resize).
const WEAR_STORE_DELAY_MS = 1500;
// Bytes per call (whole base64 groups), so that no call holds the plug-in's
// message thread long.
const PICTURE_STORE_PART = 3 * 128 * 1024;

let wearNoiseSize = '';
let wearNoiseJob = 0;
let wearNoisePending = Promise.resolve(false);
// The chassis is first shown only once its wear is there (or could not be).
let wearNoiseSettled = false;
let revealOnWearNoise = false;

export const wearNoiseName = (width, height) => `wear-noise-${width}x${height}.png`;
const wearNoiseStorable = () => Boolean(backend())
  && (window.__JUCE__?.initialisationData?.__juce__functions || []).includes(WEAR_STORE);

// The overlay's filtered layers and marks as an SVG image of the given pixel
// size, decoded; null when it cannot be.
export function renderWearNoise(width, height) {
  const overlay = byId('wearNoiseCanvas')?.closest('svg');
  const layers = overlay?.querySelector('#wearNoiseLayers');
  if (!layers) return Promise.resolve(null);
  const filters = [...layers.querySelectorAll('[filter]')].map((el) => {
    const id = /url\(#([\w-]+)\)/.exec(el.getAttribute('filter'))?.[1];
    return id ? overlay.querySelector(`#${id}`) : null;
  }).filter(Boolean);
  const serialize = (el) => new XMLSerializer().serializeToString(el);
  const shapes = [...overlay.querySelectorAll('defs > g:not(#wearNoiseLayers)')]; // what the marks <use>
  const source = `<svg xmlns="${overlay.namespaceURI}" width="${width}" height="${height}" viewBox="0 0 ${DESIGN_W} ${DESIGN_H}" preserveAspectRatio="none">`
    + `<defs>${[...filters, ...shapes].map(serialize).join('')}</defs>`
    + `${[...layers.children, ...wearMarks(overlay)].map(serialize).join('')}</svg>`;
  const image = new Image();
  image.src = `data:image/svg+xml,${encodeURIComponent(source)}`;
  return image.decode().then(() => image, () => null);
}

const wearMarks = (overlay) => [...overlay.children].filter((el) => !['defs', 'foreignObject'].includes(el.localName));

// A PNG file whole, as its writer finished it, of the given size: its
// signature, the header first, every chunk within the bytes and the end chunk
// last. (The plug-in checked every chunk's checksum before it stored it.)
export function isWholePng(bytes, width, height) {
  const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
  if (bytes.length < 45 || SIGNATURE.some((b, i) => bytes[i] !== b)) return false;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const kind = (at) => String.fromCharCode(...bytes.subarray(at + 4, at + 8));
  if (view.getUint32(8) !== 13 || kind(8) !== 'IHDR' || view.getUint32(16) !== width || view.getUint32(20) !== height) {
    return false;
  }
  for (let at = 8; at + 12 <= bytes.length;) {
    const next = at + 12 + view.getUint32(at);
    if (next > bytes.length) return false;
    if (kind(at) === 'IEND') return next === bytes.length;
    at = next;
  }
  return false;
}

// A picture the plug-in keeps in the page's folder, as image data; null when
// there is none, or it is not whole, or not as this page writes them, or not
// read whole by the deadline (a promise that settles then). The whole read is
// bounded, not just its answer: a body that stalls would otherwise hold the
// chassis back with it.
async function storedPicture(name, width, height, deadline) {
  try {
    const url = new URL(`./${name}`, import.meta.url).href;
    const read = fetch(url, { cache: 'no-store' }).then((response) => (response.ok ? response.arrayBuffer() : null));
    read.catch(() => {});
    const buffer = await Promise.race([read, deadline.then(() => null)]);
    if (!buffer) return null;
    const bytes = new Uint8Array(buffer);
    if (!isWholePng(bytes, width, height)) return null;
    const pixels = storedPixels(bytes, width, height);
    return pixels ? new ImageData(pixels, width, height) : null;
  } catch {
    return null;
  }
}

const delay = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// CRC-32 as PNG's chunks carry it.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes, from, to) {
  let c = 0xffffffff;
  for (let i = from; i < to; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// An 8-bit RGBA PNG of the pixels with its rows unfiltered and its deflate
// blocks stored, not compressed: the picture decodes at about the speed of a
// copy, which is what a page start waits for, and its pixels are exactly
// those of the canvas as the page reads them back.
export function uncompressedPng({ width, height, data }) {
  const row = width * 4;
  const raw = new Uint8Array((row + 1) * height); // each row: its filter (0, none), then its pixels
  for (let y = 0; y < height; y++) raw.set(data.subarray(y * row, (y + 1) * row), y * (row + 1) + 1);
  const blocks = Math.max(1, Math.ceil(raw.length / 65535));
  const zlibSize = 2 + raw.length + 5 * blocks + 4;
  const png = new Uint8Array(8 + 25 + 12 + zlibSize + 12);
  const view = new DataView(png.buffer);
  png.set([137, 80, 78, 71, 13, 10, 26, 10]);
  let at = 8;
  const chunk = (kind, length, fill) => {
    view.setUint32(at, length);
    for (let i = 0; i < 4; i++) png[at + 4 + i] = kind.charCodeAt(i);
    fill(at + 8);
    view.setUint32(at + 8 + length, crc32(png, at + 4, at + 8 + length));
    at += 12 + length;
  };
  chunk('IHDR', 13, (p) => {
    view.setUint32(p, width);
    view.setUint32(p + 4, height);
    png.set([8, 6, 0, 0, 0], p + 8); // 8 bits, RGBA, deflate, no filter, not interlaced
  });
  chunk('IDAT', zlibSize, (p) => {
    png.set([0x78, 0x01], p); // deflate with a 32 KiB window, no preset dictionary
    let out = p + 2;
    for (let from = 0; from < raw.length; from += 65535) {
      const length = Math.min(65535, raw.length - from);
      png[out] = from + length === raw.length ? 1 : 0; // the last block is final
      view.setUint16(out + 1, length, true);
      view.setUint16(out + 3, ~length & 0xffff, true);
      png.set(raw.subarray(from, from + length), out + 5);
      out += 5 + length;
    }
    view.setUint32(out, adler32(raw));
  });
  chunk('IEND', 0, () => {});
  return png;
}

// Adler-32 as zlib ends its streams with, the sums reduced every 5,552 bytes
// (the most that cannot overflow).
function adler32(bytes) {
  let a = 1;
  let b = 0;
  for (let from = 0; from < bytes.length; from += 5552) {
    const to = Math.min(bytes.length, from + 5552);
    for (let i = from; i < to; i++) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return ((b << 16) | a) >>> 0;
}

// The pixels of a whole PNG as uncompressedPng writes them (one image data
// chunk of stored deflate blocks, every row unfiltered), read straight from
// its bytes: several times faster than the browser's decoder, and the very
// values the canvas gave. Null for any other PNG.
export function storedPixels(bytes, width, height) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const row = width * 4;
  const raw = (row + 1) * height;
  const idat = 33;
  if (bytes[24] !== 8 || bytes[25] !== 6 || bytes[28] !== 0 || bytes.length < idat + 12 + 6
      || String.fromCharCode(...bytes.subarray(idat + 4, idat + 8)) !== 'IDAT'
      || view.getUint32(idat) !== 2 + raw + 5 * Math.max(1, Math.ceil(raw / 65535)) + 4) {
    return null;
  }
  const pixels = new Uint8ClampedArray(row * height);
  let at = idat + 10; // past the chunk's length and kind and the zlib header
  let copied = 0; // of the raw stream: each row's filter byte, then its pixels
  while (copied < raw) {
    const length = view.getUint16(at + 1, true);
    if ((bytes[at] & 6) !== 0 || length !== (~view.getUint16(at + 3, true) & 0xffff)) return null; // not stored
    at += 5;
    for (let end = copied + length; copied < end;) {
      const y = Math.floor(copied / (row + 1));
      const x = copied - y * (row + 1); // 0 is the filter byte
      if (x === 0) {
        if (bytes[at] !== 0) return null;
        at++;
        copied++;
        continue;
      }
      const take = Math.min(row + 1 - x, end - copied);
      pixels.set(bytes.subarray(at, at + take), y * row + x - 1);
      at += take;
      copied += take;
    }
  }
  return pixels;
}

// Hands the canvas's picture to the plug-in, part by part, once the page has
// shown and the size has held; true once all of it is stored.
async function storeWearNoise(canvas, job) {
  await delay(WEAR_STORE_DELAY_MS);
  await firstReveal;
  await decorationReady;
  if (job !== wearNoiseJob || !canvas.isConnected) return false;
  if (!(await handOverPicture(WEAR_STORE, wearNoiseName(canvas.width, canvas.height), canvas))) return false;
  markFirst('tarn6-wear-noise-stored');
  return true;
}

export function paintWearNoise() {
  const canvas = byId('wearNoiseCanvas');
  const overlay = canvas?.closest('svg');
  if (!canvas || !overlay?.querySelector('#wearNoiseLayers')) {
    wearNoisePending = Promise.resolve(false);
    return settleWearNoise(wearNoisePending);
  }
  const r = drawingRatio();
  const width = Math.max(1, Math.round(DESIGN_W * r));
  const height = Math.max(1, Math.round(DESIGN_H * r));
  const size = `${width}x${height}`;
  if (size === wearNoiseSize) return wearNoisePending; // drawn, or on its way
  wearNoiseSize = size;
  const job = ++wearNoiseJob;
  const storable = wearNoiseStorable();
  const put = (picture) => {
    if (job !== wearNoiseJob) return false; // a newer size took over
    if (!canvas.isConnected) return false; // the marks stay drawn in place
    canvas.width = width;
    canvas.height = height;
    if (picture instanceof ImageData) canvas.getContext('2d').putImageData(picture, 0, 0);
    else canvas.getContext('2d').drawImage(picture, 0, 0);
    for (const el of wearMarks(overlay)) el.classList.add('wear-baked');
    markFirst('tarn6-wear-noise');
    return true;
  };
  const lookup = storable
    ? storedPicture(wearNoiseName(width, height), width, height, delay(WEAR_LOOKUP_MS))
    : Promise.resolve(null);
  wearNoisePending = lookup.then((stored) => {
    if (job !== wearNoiseJob) return false;
    if (stored) {
      markFirst('tarn6-wear-noise-from-store');
      return put(stored);
    }
    return renderWearNoise(width, height).then((image) => {
      if (!image) {
        if (job === wearNoiseJob) wearNoiseSize = ''; // let the next call try again
        return false;
      }
      const shown = put(image);
      if (shown && storable) storeWearNoise(canvas, job);
      return shown;
    });
  });
  return settleWearNoise(wearNoisePending);
}

function settleWearNoise(pending) {
  pending.then(() => {
    if (wearNoiseSettled || pending !== wearNoisePending) return; // settled, or a newer size is on its way
    wearNoiseSettled = true;
    if (revealOnWearNoise) revealChassis();
  });
  return pending;
}

// ---------------------------------------------------------------- baked decoration

// The chassis's and panels' gradients and inner shadows are costly to paint on
// the CPU, and every repaint of any small part of the page (a meter, the
// mascot's glow) paints them again under it. So each element listed here has
// its background, inset shadows and border rendered once, for its size and
// the drawing ratio, from a picture of an element styled the same (an SVG
// image holding it), into a canvas of its own that lies over its border box
// (its padding box, border left out, where it clips its content), at the
// bottom of the element's own stacking order; the element itself then paints
// no background, no inset shadow and a transparent border. Its outer shadows
// and content stay as they are. The holocall panel, whose look follows the alert,
// is baked again when it changes. (Not baked: the screens' glass, whose fine
// scan lines come out a pixel apart in a picture at some ratios, and the
// stereo panel, whose bezel's stripes show through its border's edge, and the
// knob panel, whose knobs' rings come out antialiased a little differently.) (A canvas, not a picture: the web view
// will not let a page read back a drawing of an SVG image with HTML in it.)
const BAKED = ['.chassis', '.panel:not(.stereo-panel):not(.knobs-panel)', '.crt-screen', '.holo-scanlines', '.holo-glass-scuffs'];
const BACKGROUND_PROPERTIES = ['background-image', 'background-color', 'background-size', 'background-position',
  'background-repeat', 'background-origin', 'background-clip'];
const BORDER_WIDTHS = ['border-top-width', 'border-right-width', 'border-bottom-width', 'border-left-width'];
const CORNERS = ['top-left', 'top-right', 'bottom-right', 'bottom-left'];
const bakedCanvases = new Map(); // element -> its canvas
// The page's own namespaces, for the SVG pictures of its elements.
const SVG_NS = () => document.querySelector('svg')?.namespaceURI;
const HTML_NS = () => document.documentElement.namespaceURI;
const bakedKeys = new WeakMap(); // element -> the look it shows or is being baked for
let bakeRatio = 0;

// The comma-separated shadows of a computed box-shadow, commas inside colours kept.
function splitShadows(value) {
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < value.length; i++) {
    if (value[i] === '(') depth++;
    else if (value[i] === ')') depth--;
    else if (value[i] === ',' && depth === 0) {
      parts.push(value.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(value.slice(start).trim());
  return parts.filter((p) => p && p !== 'none');
}

// The element's look as its style sheet gives it (without the baking's own
// inline style) and where it lies in device pixels, snapped to whole pixels
// as the browser snaps the background it paints there. The picture covers the
// border box with the border in it, so that the background lies under the
// border and its rounded edges as the browser paints them (a translucent
// border shows it through); an element that clips its content to its padding
// box keeps its own border and the picture covers the padding box.
function bakedLook(el) {
  el.style.removeProperty('background');
  el.style.removeProperty('box-shadow');
  el.style.removeProperty('border-color');
  const style = getComputedStyle(el);
  const shadows = splitShadows(style.boxShadow);
  const isInset = (sh) => /\binset\b/.test(sh);
  const [top, right, bottom, left] = BORDER_WIDTHS.map((p) => parseFloat(style.getPropertyValue(p)) || 0);
  const withBorder = style.overflowX === 'visible' && style.overflowY === 'visible';
  const [insetTop, insetRight, insetBottom, insetLeft] = withBorder ? [0, 0, 0, 0] : [top, right, bottom, left];
  const device = window.devicePixelRatio || 1;
  const r = drawingRatio();
  const box = el.getBoundingClientRect();
  const x = (box.left + insetLeft * pageScale) * device;
  const y = (box.top + insetTop * pageScale) * device;
  const pad = {
    x0: Math.round(x),
    y0: Math.round(y),
    width: Math.round((box.right - insetRight * pageScale) * device) - Math.round(x),
    height: Math.round((box.bottom - insetBottom * pageScale) * device) - Math.round(y),
    // Where the snapped picture starts against the element's padding box, in CSS px.
    dx: (Math.round(x) - x) / r - (withBorder ? left : 0),
    dy: (Math.round(y) - y) / r - (withBorder ? top : 0),
  };
  let edge;
  if (withBorder) {
    edge = [
      'box-sizing:border-box',
      ...['top', 'right', 'bottom', 'left'].map((side) => `border-${side}:${style.getPropertyValue(`border-${side}-width`)} `
        + `${style.getPropertyValue(`border-${side}-style`)} ${style.getPropertyValue(`border-${side}-color`)}`),
      ...CORNERS.map((c) => `border-${c}-radius:${style.getPropertyValue(`border-${c}-radius`)}`),
      `background-clip:${style.getPropertyValue('background-clip')}`,
    ];
  } else {
    // The padding box's own corners: the outer radii less the border widths.
    const radii = CORNERS.map((c, i) => {
      const [rx, ry = rx] = style.getPropertyValue(`border-${c}-radius`).split(' ').map((v) => parseFloat(v) || 0);
      const [bx, by] = [[left, top], [right, top], [right, bottom], [left, bottom]][i];
      return [Math.max(0, rx - bx), Math.max(0, ry - by)];
    });
    edge = [`border-radius:${radii.map(([rx]) => `${rx}px`).join(' ')} / ${radii.map(([, ry]) => `${ry}px`).join(' ')}`];
  }
  const css = [
    `width:${pad.width / r}px`, `height:${pad.height / r}px`,
    ...BACKGROUND_PROPERTIES.filter((p) => p !== 'background-clip').map((p) => `${p}:${style.getPropertyValue(p)}`),
    ...edge,
    `box-shadow:${shadows.filter(isInset).join(', ') || 'none'}`,
  ].join(';');
  return { css, pad, withBorder, outer: shadows.filter((sh) => !isInset(sh)).join(', ') || 'none' };
}

function bakedImage({ css, pad }, r) {
  const w = Math.max(1, pad.width);
  const h = Math.max(1, pad.height);
  const escaped = css.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  const text = `<svg xmlns="${SVG_NS()}" width="${w}" height="${h}" viewBox="0 0 ${w / r} ${h / r}">`
    + `<foreignObject x="0" y="0" width="${w / r}" height="${h / r}">`
    + `<div xmlns="${HTML_NS()}" style="${escaped}"></div></foreignObject></svg>`;
  const image = new Image();
  image.src = `data:image/svg+xml,${encodeURIComponent(text)}`;
  return image.decode().then(() => ({ image, w, h }));
}

// Draws a picture into the element's canvas (made on first use) and takes the
// background and inset shadows off the element.
function putBaked(el, look, r, w, h, draw) {
  let canvas = bakedCanvases.get(el);
  if (!canvas) {
    canvas = document.createElement('canvas');
    canvas.className = 'baked-decoration';
    canvas.setAttribute('aria-hidden', 'true');
    bakedCanvases.set(el, canvas);
    el.prepend(canvas);
  }
  canvas.width = w;
  canvas.height = h;
  canvas.style.cssText = `left:${look.pad.dx}px;top:${look.pad.dy}px;width:${w / r}px;height:${h / r}px`;
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, w, h);
  draw(ctx);
  el.style.setProperty('isolation', 'isolate');
  el.style.setProperty('background', 'none');
  el.style.setProperty('box-shadow', look.outer);
  if (look.withBorder) el.style.setProperty('border-color', 'transparent');
}

const bakedKey = (look, r) => `${r}|${look.pad.x0},${look.pad.y0}|${look.css}`;

// Draws the element's look into its canvas.
function bakeElement(el) {
  const look = bakedLook(el);
  const r = drawingRatio();
  const key = bakedKey(look, r);
  if (bakedKeys.get(el) === key) {
    // The same look: put the baking's own style back.
    if (bakedCanvases.has(el)) {
      el.style.setProperty('background', 'none');
      el.style.setProperty('box-shadow', look.outer);
      if (look.withBorder) el.style.setProperty('border-color', 'transparent');
    }
    return Promise.resolve();
  }
  bakedKeys.set(el, key);
  return bakedImage(look, r).then(({ image, w, h }) => {
    if (bakedKeys.get(el) !== key) return; // the look changed meanwhile
    putBaked(el, look, r, w, h, (ctx) => ctx.drawImage(image, 0, 0));
    if (storedDecorationOffered()) toStore.set(el, { key, name: decorationName(look, r) });
  }, () => {});
}

const bakedElements = () => [...new Set(BAKED.flatMap((sel) => [...document.querySelectorAll(sel)]))];

// Bakes every listed element for the current drawing ratio.
export function bakeDecoration() {
  const r = drawingRatio();
  if (r === bakeRatio) return Promise.resolve();
  bakeRatio = r;
  return Promise.all(bakedElements().map(bakeElement));
}

// ---------------------------------------------------------------- baked decoration kept by the plug-in

// Baking takes the page's thread for a good while after its first paint, and
// the pictures it draws change that paint a little. Where the plug-in keeps
// pictures for the page (it then offers "storeDecoration"), each element's
// picture is handed to it once the page has shown, named by the look it was
// drawn from (the drawing ratio and the style, a 32-bit digest of them) and
// its pixel size, and a later start draws the stored ones before the chassis
// is first shown, pixel for pixel the same. An element whose picture is
// missing, not whole or slow is baked after the first paint as before.
const DECORATION_STORE = 'storeDecoration';
// Pictures that have not all answered by then are taken as missing.
const DECORATION_LOOKUP_MS = 500;
const DECORATION_STORE_DELAY_MS = 1500;
const toStore = new Map(); // element -> the look it was baked for here, and its picture's name
let storedDecorationSettled = true;
let revealOnStoredDecoration = false;

const storedDecorationOffered = () => Boolean(backend())
  && (window.__JUCE__?.initialisationData?.__juce__functions || []).includes(DECORATION_STORE);

// FNV-1a over the text's UTF-16 units, as 8 hex digits.
function digest(text) {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193) >>> 0;
  return h.toString(16).padStart(8, '0');
}

// The picture's pixels follow from the ratio, the style and the size only
// (not from where the element lies).
export function decorationName(look, r) {
  const w = Math.max(1, look.pad.width);
  const h = Math.max(1, look.pad.height);
  return `decoration-${digest(`${r}|${look.css}`)}-${w}x${h}.png`;
}

// Draws the stored pictures of the decoration for the current drawing ratio;
// the chassis is first shown once this has settled.
function paintStoredDecoration() {
  if (!storedDecorationOffered()) return Promise.resolve(false);
  storedDecorationSettled = false;
  const r = drawingRatio();
  const deadline = delay(DECORATION_LOOKUP_MS);
  const looks = bakedElements().map((el) => {
    const look = bakedLook(el);
    return { el, look, key: bakedKey(look, r), name: decorationName(look, r) };
  });
  return Promise.all(looks.map(async ({ el, look, key, name }) => {
    const w = Math.max(1, look.pad.width);
    const h = Math.max(1, look.pad.height);
    const pixels = await storedPicture(name, w, h, deadline);
    if (!pixels || bakedKeys.has(el) || drawingRatio() !== r) return false; // baked meanwhile, or another ratio
    bakedKeys.set(el, key);
    putBaked(el, look, r, w, h, (ctx) => ctx.putImageData(pixels, 0, 0));
    return true;
  })).then((drawn) => {
    if (drawn.length && drawn.every(Boolean)) markFirst('tarn6-decoration-from-store');
    storedDecorationSettled = true;
    if (revealOnStoredDecoration) revealChassis();
    return drawn.every(Boolean);
  });
}

// Hands each picture baked here to the plug-in, part by part, once the page
// has shown; one at a time, each still showing the look it was baked for.
async function storeBakedDecoration() {
  await delay(DECORATION_STORE_DELAY_MS);
  await decorationReady;
  let stored = 0;
  for (const [el, { key, name }] of [...toStore]) {
    toStore.delete(el);
    const canvas = bakedCanvases.get(el);
    if (bakedKeys.get(el) !== key || !canvas?.isConnected) continue;
    if (await handOverPicture(DECORATION_STORE, name, canvas)) stored++;
  }
  if (stored) markFirst('tarn6-decoration-stored');
}

// Hands the canvas's picture to the plug-in's store as an uncompressed PNG,
// part by part; true once all of it is taken.
async function handOverPicture(store, name, canvas) {
  let blob;
  try {
    blob = new Blob([uncompressedPng(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height))]);
  } catch {
    return false; // a canvas the page may not read back
  }
  const parts = Math.ceil(blob.size / PICTURE_STORE_PART);
  for (let part = 0; part < parts; part++) {
    const piece = blob.slice(part * PICTURE_STORE_PART, (part + 1) * PICTURE_STORE_PART);
    const base64 = await new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result).replace(/^[^,]*,/, ''));
      reader.onerror = () => resolve(null);
      reader.readAsDataURL(piece);
    });
    if (base64 === null || (await callNative(store, name, part, parts, base64)) !== true) return false;
  }
  return true;
}

// The holocall panel's look follows its class.
function watchBakedStates() {
  const panel = byId('holoPanel');
  if (!panel) return;
  new MutationObserver(() => { if (bakeRatio) bakeElement(panel); })
    .observe(panel, { attributes: true, attributeFilter: ['class'] });
}

// ================================================================ bridge

// The web view injects the backend object; the page is connected while it
// exists. Emissions look for it each time; listeners are only registered if
// it was there when the script started.
const backend = () => window.__JUCE__?.backend;
const connectedAtStart = Boolean(backend());

function emit(eventId, payload) {
  const b = backend();
  if (b) b.emitEvent(eventId, payload);
}

function listen(eventId, handler) {
  if (connectedAtStart) backend().addEventListener(eventId, handler);
}

let nextResultId = 0;
const pendingCalls = new Map();

// Calls a native function of the plug-in; resolves with its completion value,
// or at once with null outside the plug-in.
export function callNative(name, ...params) {
  if (!backend()) return Promise.resolve(null);
  const resultId = nextResultId++;
  return new Promise((resolve) => {
    pendingCalls.set(resultId, resolve);
    emit('__juce__invoke', { name, params, resultId });
  });
}

function onNativeComplete(event) {
  if (!isObject(event)) return;
  const resolve = pendingCalls.get(event.promiseId);
  if (!resolve) return; // never issued, or already completed
  pendingCalls.delete(event.promiseId);
  resolve(event.result);
}

// ================================================================ bindings

// Rounds away binary noise (1 + 0.1 × 23 = 3.3000000000000003) so snapped
// values compare and print as the decimal they stand for.
const tidy = (v) => Number.parseFloat(v.toPrecision(12));

// One float parameter, mirrored from its relay. Values are in the
// parameter's own units; all mappings are linear.
export class SliderBinding {
  constructor(id, { start, end, interval, defaultValue }) {
    this.id = id;
    this.eventId = `__juce__slider${id}`;
    this.properties = { start, end, skew: 1, interval };
    this.value = defaultValue;
    this.normalised = this.normalisedFrom(defaultValue);
    this.listeners = [];
    listen(this.eventId, (event) => this.onRelayEvent(event));
    emit(this.eventId, { eventType: 'requestInitialUpdate' });
  }

  normalisedFrom(value) {
    const { start, end } = this.properties;
    if (!(end > start)) return 0;
    return clamp((value - start) / (end - start), 0, 1);
  }

  valueFrom(normalised) {
    const { start, end, interval } = this.properties;
    let value = start + clamp(normalised, 0, 1) * (end - start);
    // Halves round up; the small allowance keeps 2.25 / 0.1 = 22.499999… a half.
    if (interval > 0) value = start + interval * Math.floor((value - start) / interval + 0.5 + 1e-9);
    value = clamp(value, start, end);
    // A range too wide for doubles (0 × Infinity) must not yield NaN.
    return Number.isFinite(value) ? tidy(value) : start;
  }

  setNormalised(normalised) {
    const n = finiteOr(normalised, this.normalised);
    this.value = this.valueFrom(n);
    this.normalised = this.normalisedFrom(this.value);
    emit(this.eventId, { eventType: 'valueChanged', value: this.value });
    this.notify();
  }

  startGesture() { emit(this.eventId, { eventType: 'sliderDragStarted' }); }
  endGesture() { emit(this.eventId, { eventType: 'sliderDragEnded' }); }

  addListener(fn) {
    this.listeners.push(fn);
    fn(this.value, this.normalised);
  }

  notify() {
    for (const fn of this.listeners) fn(this.value, this.normalised);
    requestDraw(); // thresholds and the width tolerance are drawn on the canvases
  }

  onRelayEvent(event) {
    if (!isObject(event)) return;
    if (event.eventType === 'valueChanged') {
      if (!Number.isFinite(event.value)) return;
      this.value = event.value;
    } else if (event.eventType === 'propertiesChanged') {
      // Every field is kept, but the range fields only as finite numbers, so a
      // bad range can never turn the conversions into NaN.
      for (const [key, v] of Object.entries(event)) {
        if (key === 'eventType') continue;
        if (['start', 'end', 'interval', 'skew'].includes(key) && !Number.isFinite(v)) continue;
        this.properties[key] = v;
      }
    } else {
      return;
    }
    this.normalised = this.normalisedFrom(this.value);
    this.notify();
  }
}

// One choice parameter: an index into a list of `count` choices.
export class ChoiceBinding {
  constructor(id, { count, defaultIndex }) {
    this.id = id;
    this.eventId = `__juce__comboBox${id}`;
    this.count = count;
    this.index = defaultIndex;
    this.listeners = [];
    listen(this.eventId, (event) => this.onRelayEvent(event));
    emit(this.eventId, { eventType: 'requestInitialUpdate' });
  }

  setIndex(index) {
    this.index = clamp(Math.round(finiteOr(Number(index), this.index)), 0, Math.max(0, this.count - 1));
    emit(this.eventId, { eventType: 'valueChanged', value: this.count > 1 ? this.index / (this.count - 1) : 0 });
    this.notify();
  }

  addListener(fn) {
    this.listeners.push(fn);
    fn(this.index);
  }

  notify() {
    for (const fn of this.listeners) fn(this.index);
  }

  onRelayEvent(event) {
    if (!isObject(event)) return;
    if (event.eventType === 'valueChanged') {
      if (!Number.isFinite(event.value)) return;
      const top = Math.max(0, this.count - 1);
      this.index = this.count > 1 ? clamp(Math.floor(event.value * top + 0.5), 0, top) : 0;
    } else if (event.eventType === 'propertiesChanged') {
      if (!Array.isArray(event.choices) || event.choices.length === 0) return;
      this.count = event.choices.length;
    } else {
      return;
    }
    this.notify();
  }
}

// The nine parameters, with the page's own ranges and defaults until the
// plug-in answers.
const SLIDER_PARAMETERS = [
  ['thresholdDb', { start: 1, end: 9, interval: 0.1, defaultValue: 3 }],
  ['threshSub', { start: 0, end: 9, interval: 0.1, defaultValue: 0 }],
  ['threshMud', { start: 0, end: 9, interval: 0.1, defaultValue: 0 }],
  ['threshMid', { start: 0, end: 9, interval: 0.1, defaultValue: 0 }],
  ['threshPres', { start: 0, end: 9, interval: 0.1, defaultValue: 0 }],
  ['threshAir', { start: 0, end: 9, interval: 0.1, defaultValue: 0 }],
  ['widthTolerance', { start: 5, end: 40, interval: 1, defaultValue: 15 }],
];
const CHOICE_PARAMETERS = [
  ['windowBars', { count: 5, defaultIndex: 2 }],
  ['refMode', { count: 2, defaultIndex: 0 }],
];

export const bindings = {};
function createBindings() {
  for (const [id, range] of SLIDER_PARAMETERS) bindings[id] = new SliderBinding(id, range);
  for (const [id, choice] of CHOICE_PARAMETERS) bindings[id] = new ChoiceBinding(id, choice);
}

const BAND_PARAMETER_IDS = ['threshSub', 'threshMud', 'threshMid', 'threshPres', 'threshAir'];
const bandBinding = (band) => bindings[BAND_PARAMETER_IDS[band]];

// ================================================================ controls

// A band override below 0.95 means "inherit the global threshold"; from 0.95
// up it is the band's own threshold, kept within 1..9 dB.
const OVERRIDE_FROM = 0.95;
const NEUTRAL_OVERRIDE = 0;

// The band whose override the EQ knob edits, or -1 for the global threshold.
export let selectedBand = -1;
// Which timeline traces are shown: SUB, MUD, MID, PRES, AIR, WIDTH. Any
// change books a drawing of the timeline.
export const traceVisible = watched([true, true, false, true, true, true]);

export function isBandOverridden(band) {
  return bandBinding(band).value >= OVERRIDE_FROM;
}

export function effectiveThreshold(band) {
  return isBandOverridden(band) ? clamp(bandBinding(band).value, 1, 9) : bindings.thresholdDb.value;
}

// One gesture on a binding: start, one change, end.
function setInGesture(control, normalised) {
  control.startGesture();
  control.setNormalised(normalised);
  control.endGesture();
}

// Stands for whichever parameter the EQ knob edits: the global threshold, or
// the selected band's override. It always spans 1..9 dB.
export const eqThresholdControl = {
  listeners: [],
  gestureTarget: null,

  get value() {
    return selectedBand === -1 ? bindings.thresholdDb.value : effectiveThreshold(selectedBand);
  },

  get normalised() {
    return clamp((this.value - 1) / 8, 0, 1);
  },

  setNormalised(normalised) {
    const n = clamp(finiteOr(normalised, this.normalised), 0, 1);
    if (selectedBand === -1) {
      bindings.thresholdDb.setNormalised(n);
    } else {
      // Editing an inheriting band creates its override, since e is at least 1.
      const e = Math.round((1 + 8 * n) * 10) / 10;
      bandBinding(selectedBand).setNormalised(e / 9);
    }
    // The binding's listeners refresh this control.
  },

  // The gesture ends on the parameter it started on, even if the selection
  // changed in between.
  startGesture() {
    this.gestureTarget = selectedBand === -1 ? bindings.thresholdDb : bandBinding(selectedBand);
    this.gestureTarget.startGesture();
  },

  endGesture() {
    const target = this.gestureTarget || (selectedBand === -1 ? bindings.thresholdDb : bandBinding(selectedBand));
    this.gestureTarget = null;
    target.endGesture();
  },

  resetToDefault() {
    if (selectedBand === -1) setInGesture(bindings.thresholdDb, 2 / 8);
    else setInGesture(bandBinding(selectedBand), NEUTRAL_OVERRIDE);
  },

  addListener(fn) {
    this.listeners.push(fn);
    this.refresh();
  },

  refresh() {
    const value = this.value;
    const normalised = this.normalised;
    for (const fn of this.listeners) fn(value, normalised);
    updateBandControls();
    requestDraw(); // the selected band is drawn too
  },
};

function updateBandControls() {
  const title = byId('eqThreshTitle');
  const inherit = byId('inheritThreshBtn');
  if (selectedBand === -1) {
    writeText(title, 'EQ THRESH (ALL)');
    inherit?.classList.toggle('hidden', true);
  } else {
    writeText(title, `${BANDS[selectedBand].name} THRESH`);
    inherit?.classList.toggle('hidden', !isBandOverridden(selectedBand));
  }
  document.querySelectorAll('.band-btn[data-band]').forEach((btn) => {
    const band = Number(btn.dataset.band);
    if (!(band >= 0 && band < BANDS.length)) return;
    btn.classList.toggle('selected', band === selectedBand);
    btn.classList.toggle('overridden', isBandOverridden(band));
    writeText(btn.querySelector('.band-btn-th'), `±${effectiveThreshold(band).toFixed(1)}`);
  });
}

function onBandButtonClick(event, band) {
  if (event.target instanceof Element && event.target.closest('.pill-toggle')) {
    if (isBandOverridden(band)) {
      setInGesture(bandBinding(band), NEUTRAL_OVERRIDE);
    } else {
      // The band starts at the global threshold but no longer follows it.
      setInGesture(bandBinding(band), bindings.thresholdDb.value / 9);
      selectedBand = band;
    }
  } else {
    selectedBand = selectedBand === band ? -1 : band;
  }
  eqThresholdControl.refresh();
}

function onInheritClick() {
  if (selectedBand === -1) return;
  setInGesture(bandBinding(selectedBand), NEUTRAL_OVERRIDE);
}

function wireBandControls() {
  document.querySelectorAll('.band-btn[data-band]').forEach((btn) => {
    const band = Number(btn.dataset.band);
    if (band >= 0 && band < BANDS.length) btn.addEventListener('click', (event) => onBandButtonClick(event, band));
  });
  byId('inheritThreshBtn')?.addEventListener('click', onInheritClick);
  // Any change of the global threshold or of an override, from either side.
  for (const id of ['thresholdDb', ...BAND_PARAMETER_IDS]) {
    bindings[id].listeners.push(() => eqThresholdControl.refresh());
  }
}

const KNOB_DRAG_PX = 160; // design pixels for the whole range
const KNOB_FINE_DRAG_PX = 640; // with Shift
const KNOB_WHEEL_STEP = 0.04;
const KNOB_FINE_WHEEL_STEP = 0.01;

// Wires one knob drawing to a control: drag, wheel and double click, and a
// redraw on every change of the control.
export function bindKnob(knob, arc, pointer, readout, control, defaultNormalised, format) {
  const arcLength = arc.getTotalLength();
  arc.setAttribute('stroke-dasharray', String(arcLength));
  let position = control.normalised;
  let drag = null; // { pointerId, lastY } while a drag is under way

  const draw = (v, value) => {
    writeAttribute(pointer, 'transform', `rotate(${(-135 + 270 * v).toFixed(2)} 56 56)`);
    writeAttribute(arc, 'stroke-dashoffset', String(arcLength * (1 - v)));
    writeText(readout, format(value));
  };
  const drawFromControl = () => {
    position = control.normalised;
    draw(position, control.value);
  };

  control.addListener((value, normalised) => {
    if (drag) {
      writeText(readout, format(value));
    } else {
      position = normalised;
      draw(position, value);
    }
  });

  const onMove = (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const dy = (drag.lastY - event.clientY) / Math.max(0.5, pageScale);
    drag.lastY = event.clientY;
    position = clamp(position + dy / (event.shiftKey ? KNOB_FINE_DRAG_PX : KNOB_DRAG_PX), 0, 1);
    control.setNormalised(position);
    draw(position, control.value);
  };
  const onUp = (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    drag = null;
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    window.removeEventListener('pointercancel', onUp);
    if (knob.hasPointerCapture?.(event.pointerId)) knob.releasePointerCapture(event.pointerId);
    control.endGesture();
    drawFromControl();
  };

  knob.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || drag) return;
    event.preventDefault();
    drag = { pointerId: event.pointerId, lastY: event.clientY };
    position = control.normalised;
    try {
      knob.setPointerCapture(event.pointerId);
    } catch {
      // Moves are followed on the window, so the drag works without capture.
    }
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onUp);
    control.startGesture();
  });

  knob.addEventListener('dblclick', () => {
    if (typeof control.resetToDefault === 'function') control.resetToDefault();
    else setInGesture(control, defaultNormalised);
    drawFromControl();
  });

  knob.addEventListener('wheel', (event) => {
    event.preventDefault();
    const step = event.shiftKey ? KNOB_FINE_WHEEL_STEP : KNOB_WHEEL_STEP;
    // Chromium on Windows turns Shift+wheel into a horizontal scroll, so the
    // fine step reads the horizontal delta when the vertical one is empty.
    const delta = event.deltaY !== 0 ? event.deltaY : event.shiftKey ? event.deltaX : 0;
    setInGesture(control, clamp(control.normalised + (delta < 0 ? step : -step), 0, 1));
  }, { passive: false });

  drawFromControl();
}

// Knob readouts. The EQ knob says "(GLB)" while the selected band inherits.
const formatEqThreshold = (value) => {
  const inherits = selectedBand !== -1 && !isBandOverridden(selectedBand);
  return `±${value.toFixed(1)}${inherits ? ' (GLB)' : ' dB'}`;
};
const formatWidthTolerance = (value) => `±${Math.round(value)}%`;

function wireKnobs() {
  const eq = ['eqThreshKnob', 'eqThreshArc', 'eqThreshPtr', 'eqThreshVal'].map(byId);
  if (eq.every(Boolean)) bindKnob(...eq, eqThresholdControl, 2 / 8, formatEqThreshold);
  const width = ['widthTolKnob', 'widthTolArc', 'widthTolPtr', 'widthTolVal'].map(byId);
  if (width.every(Boolean)) bindKnob(...width, bindings.widthTolerance, 10 / 35, formatWidthTolerance);
}

// A row of segment buttons follows its choice binding: exactly the button at
// the binding's index is active.
function wireChoiceRow(rowId, binding, dataKey) {
  const row = byId(rowId);
  if (!row) return;
  const buttons = [...row.querySelectorAll('.seg-btn')];
  buttons.forEach((btn) => btn.addEventListener('click', () => binding.setIndex(Number(btn.dataset[dataKey]))));
  binding.addListener((index) => buttons.forEach((btn, i) => btn.classList.toggle('active', i === index)));
}

const SAVED_FEEDBACK_MS = 1800;

function wireActionButtons() {
  byId('setBaselineBtn')?.addEventListener('click', () => { callNative('setBaseline'); });
  byId('resetAlertsBtn')?.addEventListener('click', () => { callNative('resetAlerts'); });
  const exportBtn = byId('exportLogBtn');
  exportBtn?.addEventListener('click', async () => {
    const result = await callNative('exportLog');
    if (result !== 'saved') return;
    exportBtn.textContent = 'SAVED ✓';
    exportBtn.classList.add('saved');
    setTimeout(() => {
      exportBtn.textContent = 'EXPORT';
      exportBtn.classList.remove('saved');
    }, SAVED_FEEDBACK_MS);
  });
}

function wireTraceChips() {
  document.querySelectorAll('.trace-chip[data-trace]').forEach((chip) => {
    const trace = Number(chip.dataset.trace);
    if (!(trace >= 0 && trace < traceVisible.length)) return;
    chip.addEventListener('click', () => {
      traceVisible[trace] = !traceVisible[trace];
      chip.classList.toggle('active', traceVisible[trace]);
    });
  });
}

function wireControls() {
  wireBandControls();
  wireKnobs();
  wireChoiceRow('windowButtons', bindings.windowBars, 'idx');
  wireChoiceRow('refModeButtons', bindings.refMode, 'mode');
  wireActionButtons();
  wireTraceChips();
}

// ================================================================ live state

function defaultBand(band) {
  return { name: band.name, range: band.range, levelDb: -60, deltaDb: 0, peakPosDb: 0, peakNegDb: 0, status: 'OK' };
}

export function createLiveState() {
  return {
    hasBaseline: false,
    baselineLocked: false,
    baselineCapturing: false,
    baselineStartBar: 1,
    baselineEndBar: 1,
    baselineProgress: 0,
    windowFill: 0,
    signalActive: false,
    bpm: 120,
    bar: 1,
    timeSec: 0,
    overallStatus: 'INIT',
    bands: BANDS.map(defaultBand),
    stereo: {
      liveWidthPct: 0,
      windowWidthPct: 0,
      baselineWidthPct: 0,
      widthDeltaPct: 0,
      peakNegWidthPct: 0,
      peakPosWidthPct: 0,
      correlation: 0,
      status: 'OK',
    },
    history: [],
    alerts: [],
  };
}

// The one record the readouts and canvases draw from.
export const liveState = createLiveState();

// ---------------------------------------------------------------- message intake

const truth = (v) => Boolean(v);
// A count that starts at 1 (bars, tempo): missing, zero or not a number gives the default.
const nonZeroOr = (v, fallback) => {
  const n = finiteOr(v, 0);
  return n === 0 ? fallback : n;
};
const textOr = (v, fallback) => (typeof v === 'string' && v !== '' ? v : fallback);

const STEREO_NUMBERS = ['liveWidthPct', 'windowWidthPct', 'baselineWidthPct', 'widthDeltaPct',
  'peakNegWidthPct', 'peakPosWidthPct', 'correlation'];

function takeBand(band, entry) {
  const e = isObject(entry) ? entry : {};
  band.levelDb = finiteOr(e.levelDb, -60);
  band.deltaDb = finiteOr(e.deltaDb, 0);
  band.peakPosDb = finiteOr(e.peakPosDb, 0);
  band.peakNegDb = finiteOr(e.peakNegDb, 0);
  band.status = textOr(e.status, 'OK');
}

// Copies one "analyzerUpdate" message into liveState (defaults for what is
// missing or of the wrong kind), rebuilds the log if the message carries one
// or the baseline came or went (the empty log's text depends on it), and
// refreshes the readouts and, at the next frame, the canvases. While the page
// cannot be seen the displays wait and are brought up to date when it shows.
// Anything that is not an object is ignored.
export function takeAnalyzerUpdate(message) {
  if (!isObject(message)) return;
  const st = liveState;
  const hadBaseline = st.hasBaseline;
  st.hasBaseline = truth(message.hasBaseline);
  st.baselineLocked = truth(message.baselineLocked);
  st.baselineCapturing = truth(message.baselineCapturing);
  st.baselineStartBar = nonZeroOr(message.baselineStartBar, 1);
  st.baselineEndBar = nonZeroOr(message.baselineEndBar, 1);
  st.baselineProgress = finiteOr(message.baselineProgress, 0);
  st.windowFill = finiteOr(message.windowFill, 0);
  st.signalActive = truth(message.signalActive);
  st.bpm = nonZeroOr(message.bpm, 120);
  st.bar = nonZeroOr(message.bar, 1);
  st.timeSec = finiteOr(message.timeSec, 0);
  st.overallStatus = textOr(message.overallStatus, 'INIT');

  if (Array.isArray(message.bands)) {
    const count = Math.min(BANDS.length, message.bands.length);
    for (let i = 0; i < count; i++) takeBand(st.bands[i], message.bands[i]);
  }
  if (isObject(message.stereo)) {
    const s = message.stereo;
    for (const key of STEREO_NUMBERS) {
      if (Number.isFinite(s[key])) st.stereo[key] = s[key];
    }
    if (typeof s.status === 'string') st.stereo.status = s.status;
  }
  const hasHistory = Array.isArray(message.history);
  if (hasHistory) st.history = message.history;
  const hasAlerts = Array.isArray(message.alerts);
  if (hasAlerts) st.alerts = message.alerts;

  if (hasAlerts || st.hasBaseline !== hadBaseline) logPending = true;
  readoutsPending = true;
  if (!pageHidden()) {
    const whole = firstAfterShowing || !chassisRevealed;
    renderPending({ atOnce: whole, whole });
    firstAfterShowing = false;
  }
  requestDraw();
  if ((hasAlerts && hasHistory) || (revealOnAnyUpdate && !pageHidden())) revealChassis(); // a current picture
}

let logPending = false;
let readoutsPending = false;

// The number readouts (the top bar, the band values, the stereo numbers, the
// footer and the prescription card) show the latest value at most 10 times a
// second, so that they can be read while the meters move with every message:
// a message within 100 ms of their last writing waits for the rest of that
// time. The first message after the page shows, and one that reveals the
// chassis, is written at once and in the meters' frame, so that the first
// picture seen is whole. The log and the mascot follow every message.
const READOUT_PERIOD_MS = 100;
let readoutsWrittenAt = -Infinity;
let readoutsInFrame = false;
let readoutsTimer = 0;
let firstAfterShowing = true;

// Brings the log, the mascot and (at once, or when their period allows) the
// readouts up to date with liveState.
function renderPending({ atOnce = false, whole = false } = {}) {
  if (logPending) {
    logPending = false;
    renderLog();
  }
  setAlertMode(liveState.overallStatus === 'WARN' || liveState.alerts.length > 0);
  if (!readoutsPending) return;
  // Never longer than a period, whatever the clock did meanwhile.
  const wait = atOnce ? 0 : Math.min(READOUT_PERIOD_MS, readoutsWrittenAt + READOUT_PERIOD_MS - performance.now());
  if (wait > 0) {
    if (!readoutsTimer) readoutsTimer = setTimeout(onReadoutsDue, wait);
    return;
  }
  clearTimeout(readoutsTimer);
  readoutsTimer = 0;
  readoutsPending = false;
  readoutsWrittenAt = performance.now();
  renderReadouts();
  writePendingPrescription(); // with the others, so it too shows within the period
  readoutsInFrame = !whole; // their frame is theirs alone (see frame and bookCommsFrame)
}

function onReadoutsDue() {
  readoutsTimer = 0;
  if (!pageHidden()) renderPending({ atOnce: true }); // the period is over
}

// Settles once no readout waits for its period; for tests.
export const readoutsWritten = () => new Promise((resolve) => {
  const check = () => (readoutsTimer ? setTimeout(check, 5) : resolve());
  check();
});

// ---------------------------------------------------------------- formatting

// Math.round rounds halves up, which is the rounding every readout uses.
const pad3 = (n) => String(n).padStart(3, '0');
const pad2 = (n) => String(n).padStart(2, '0');

// Seconds as "MM:SS"; minutes keep counting past the hour.
export function formatClock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${pad2(Math.floor(s / 60))}:${pad2(s % 60)}`;
}

// The display writers touch the document only when the value differs from
// what it shows, so a message that changes nothing changes nothing on the
// page: no style, layout or paint work follows.
function writeText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}

function writeClass(el, className) {
  if (el && el.className !== className) el.className = className;
}

function writeAttribute(el, name, value) {
  if (el && el.getAttribute(name) !== value) el.setAttribute(name, value);
}

const setText = (id, text) => writeText(byId(id), text);
const setClass = (id, className) => writeClass(byId(id), className);

// ---------------------------------------------------------------- readouts

function baselineRange(st) {
  return `B${pad3(st.baselineStartBar)}-B${pad3(st.baselineEndBar)}`;
}

function renderTopBar(st) {
  setText('transportPill', `BAR ${pad3(st.bar)} | ${formatClock(st.timeSec)} | ${Math.round(st.bpm)} BPM`);

  const progress = Math.round(st.baselineProgress * 100);
  let dot = 'dot';
  let text = 'WAIT FOR AUDIO';
  if (st.hasBaseline && st.baselineLocked) {
    dot = 'dot locked';
    text = `LOCKED ${baselineRange(st)}`;
  } else if (st.hasBaseline) {
    dot = 'dot auto';
    text = `AUTO ${baselineRange(st)}`;
  } else if (st.baselineCapturing) {
    dot = 'dot capturing';
    text = `LOCKING B${pad3(st.baselineStartBar)} ${progress}%`;
  } else if (progress > 0) {
    text = `CAPTURING ${progress}%`;
  }
  setClass('baselineDot', dot);
  setText('baselineText', text);

  const status = String(st.overallStatus);
  setClass('overallBadge', `status-badge ${status.toLowerCase()}`);
  setText('overallBadge', status === 'WARN' ? 'TRIAGE ALERT' : status === 'PASS' ? 'IN SPEC' : 'STANDBY');
}

function renderStereo(st) {
  const stereo = st.stereo;
  const status = String(stereo.status);
  const showWidth = st.hasBaseline || st.signalActive;
  setText('widthReadout', showWidth ? `WIDTH: ${Math.round(stereo.windowWidthPct)}%` : 'WIDTH: --%');

  const delta = stereo.widthDeltaPct;
  setText('widthDeltaReadout', `Δ ${delta > 0.4 ? '+' : ''}${Math.round(delta)}%`);
  setClass('widthDeltaReadout',
    'stat-delta' + (status === 'WIDEN' ? ' warn-down' : '') + (status === 'NARROW' ? ' warn-up' : ''));

  const corr = stereo.correlation;
  setText('corrReadout', `CORR ${corr >= 0 ? '+' : ''}${corr.toFixed(2)}`);

  setClass('stereoActionBadge', `mini-badge ${status.toLowerCase()}`);
  setText('stereoActionBadge',
    status === 'WIDEN' ? 'COLLAPSE → WIDEN' : status === 'NARROW' ? 'EXCESS → NARROW' : 'STEREO OK');

  const shell = byId('stereoHazardShell');
  if (shell) {
    shell.classList.toggle('stereo-flagged', st.hasBaseline && (status === 'WIDEN' || status === 'NARROW'));
  }
}

function renderFooter(st) {
  setText('signalFooter',
    `GATE: ${st.signalActive ? 'ACTIVE' : 'IDLE'} // WIN ${Math.round(st.windowFill * 100)}% // CODE: HLVX`);
}

function renderBandButtons(st) {
  document.querySelectorAll('.band-btn[data-band]').forEach((btn) => {
    const band = st.bands[Number(btn.dataset.band)];
    const status = (band && band.status) || 'OK';
    const cut = st.hasBaseline && status === 'CUT';
    const boost = st.hasBaseline && status === 'BOOST';
    btn.classList.toggle('warn-cut', cut);
    btn.classList.toggle('warn-boost', boost);
    btn.classList.toggle('flagged', cut || boost);
  });
}

// Prescription card: each drift turned into the correction that undoes it.
function renderPrescription(st) {
  st.bands.forEach((band, i) => {
    const row = document.querySelector(`.rx-row[data-rx="${i}"]`);
    const val = byId(`rxVal${i}`);
    const act = byId(`rxAct${i}`);
    if (!row || !val || !act) return;
    const fix = st.hasBaseline ? -band.deltaDb : 0;
    const state = st.hasBaseline && band.status === 'CUT' ? 'cut'
      : st.hasBaseline && band.status === 'BOOST' ? 'boost' : 'ok';
    writeText(val, st.hasBaseline ? `${fix > 0.05 ? '+' : ''}${fix.toFixed(1)} dB` : '-- dB');
    writeClass(row, `rx-row ${state}`);
    writeClass(act, `rx-act ${state}`);
    writeText(act, state === 'cut' ? 'CUT' : state === 'boost' ? 'BOOST' : 'HOLD');
  });

  const status = st.stereo.status;
  const fix = st.hasBaseline ? -st.stereo.widthDeltaPct : 0;
  const state = st.hasBaseline && status === 'WIDEN' ? 'widen'
    : st.hasBaseline && status === 'NARROW' ? 'narrow' : 'ok';
  setText('rxValStereo', st.hasBaseline ? `${fix > 0.4 ? '+' : ''}${Math.round(fix)}%` : '--%');
  writeClass(document.querySelector('.rx-row.rx-stereo'), `rx-row rx-stereo ${state}`);
  setClass('rxActStereo', `rx-act ${state}`);
  setText('rxActStereo', state === 'widen' ? 'WIDEN' : state === 'narrow' ? 'NARROW' : 'HOLD');
}

// WebKitGTK paints the page on the CPU, and what one frame repaints is the
// rectangle around everything that changed in it. So the readouts are written
// in groups that lie close together, each group laid out before the next is
// written (changes in two columns laid out at once are laid out again, and
// repainted, from the workspace that holds both), and what lies far from the
// meters, in the comms column (the prescription card and the alert's glow),
// is drawn in the frame after theirs.
const layOut = (el) => el?.offsetWidth;

let prescriptionPending = false;
let glowTickDue = false;
let commsFrame = 0;

function writePrescriptionSoon() {
  prescriptionPending = true;
  requestDraw();
}

function writePendingPrescription() {
  if (!prescriptionPending) return;
  prescriptionPending = false;
  renderPrescription(liveState);
}

// Books the comms column's frame; called from the canvases' frame.
function bookCommsFrame() {
  if ((!prescriptionPending && !glowTickDue) || commsFrame || pageHidden()) return;
  commsFrame = requestAnimationFrame((time) => {
    commsFrame = 0;
    const alone = !(frameBooked() || readoutsInFrame || time === metersFrameTime);
    // A glow picture waits for a frame of its own, but not past the glow's
    // slowest rate.
    const overdue = glowTickDue && time - alertClock.drawnAt >= GLOW_LONGEST_MS;
    const shared = !alone && overdue && canShareWithMeters(time);
    if (!alone && !shared) {
      bookCommsFrame(); // the meters' or the readouts' frame: the next one
      return;
    }
    if (alone) writePendingPrescription();
    else bookCommsFrame();
    if (glowTickDue) {
      glowTickDue = false;
      if (shared) glowSharedFrameTime = time;
      tickAlertClock({ shared });
    }
  });
}

// The glow's square with the meters' changes covers a quarter of the
// rectangle around them, so WebKitGTK would paint that rectangle (about four
// times the glow's area). A glow shared with the meters' frame therefore
// touches the far pixel (see touchPaintAnchor), and the meters copy fewer
// rectangles in that frame: WebKit's list cuts the square into four where
// the band rows cross it, and it paints the rectangles one by one only while
// they are at most ten. Never with the readouts, whose rectangles are not
// counted.
const SHARED_FRAME_BUDGETS = { bandsCanvas: 2, stereoCanvas: 1, timelineCanvas: 1 };
const GLOW_RECTANGLES = 5; // the square cut in four by the bands' two rows, and the far pixel
const WEBKIT_MOST_RECTANGLES = 10;
let glowSharedFrameTime = -1;

function canShareWithMeters(time) {
  if (readoutsInFrame) return false;
  if (time !== metersFrameTime) return true; // the meters follow, with the budgets above
  return metersRectangles + GLOW_RECTANGLES <= WEBKIT_MOST_RECTANGLES;
}

// Refreshes every text readout and status display from liveState; the
// prescription card follows one frame later.
export function renderReadouts() {
  const st = liveState;
  shownBandValues = {
    hasBaseline: st.hasBaseline,
    bands: st.bands.map(({ deltaDb, status }) => ({ deltaDb, status })),
  };
  requestDraw();
  renderTopBar(st);
  layOut(byId('transportPill'));
  setAlertMode(st.overallStatus === 'WARN' || st.alerts.length > 0);
  layOut(byId('holoPanel'));
  renderStereo(st);
  renderBandButtons(st);
  layOut(byId('widthReadout'));
  renderFooter(st);
  layOut(byId('signalFooter'));
  writePrescriptionSoon();
}

// ---------------------------------------------------------------- correction log

// Log texts are shown as sent; a missing one shows as empty, not "undefined".
const shown = (text) => (text == null ? '' : String(text));

function cell(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = shown(text);
  return span;
}

// What the log list shows, as one comparable text; null when it cannot be
// told (the list is then rebuilt).
function logContent(st) {
  if (st.alerts.length === 0) return `empty ${st.hasBaseline}`;
  try {
    return JSON.stringify(st.alerts);
  } catch {
    return null;
  }
}
let shownLog = { list: null, content: null };

// Rebuilds the log list whole from liveState.alerts (newest first), unless it
// already shows exactly these entries (the plug-in sends the whole list again
// when the page announces itself).
export function renderLog() {
  const st = liveState;
  const count = st.alerts.length;
  setText('logCount', `${count} FLAG${count === 1 ? '' : 'S'}`);

  const list = byId('alertLog');
  if (!list) return;
  const content = logContent(st);
  if (content !== null && shownLog.list === list && shownLog.content === content) return;
  shownLog = { list, content };
  if (count === 0) {
    const empty = document.createElement('div');
    empty.className = 'log-empty';
    empty.textContent = st.hasBaseline ? 'NO DRIFT FLAGS // IN SPEC' : 'PLAY MIX TO CAPTURE REFERENCE SECTION';
    list.replaceChildren(empty);
    return;
  }
  const rows = st.alerts.map((item) => {
    const entry = isObject(item) ? item : {};
    const row = document.createElement('div');
    // One class per action: "NOT ANALYSED" becomes not-analysed.
    const kind = entry.action ? String(entry.action).toLowerCase().replace(/[^a-z0-9]+/g, '-') : 'boost';
    row.className = `log-row ${kind}`;
    row.append(
      cell('log-time', `B${pad3(shown(entry.bar))} ${shown(entry.timeStr)}`),
      cell('log-band', entry.target),
      cell('log-delta', entry.deltaStr),
      cell('log-act', entry.action),
    );
    return row;
  });
  list.replaceChildren(...rows);
}

// ---------------------------------------------------------------- mascot

const MASCOT = {
  idle: {
    portrait: PORTRAITS.idle,
    state: 'SMUG // NOMINAL',
    tag: 'LINK OK',
    quote: '"SIGNAL CLEAN. DON\'T RUIN IT."',
  },
  alert: {
    portrait: PORTRAITS.alert,
    state: 'DISGUSTED // ALERT',
    tag: 'TRIAGE!',
    quote: '"EW. FIX THIS MIX IMMEDIATELY."',
  },
};

let lastAlertMode = null;

// Switches the holocall between idle and alert. Repeating the current mode does
// nothing, so the pulse and jitter animations are not restarted.
export function setAlertMode(alert) {
  const mode = Boolean(alert);
  if (mode === lastAlertMode) return;
  lastAlertMode = mode;
  const look = mode ? MASCOT.alert : MASCOT.idle;
  const portrait = byId('pelluPortrait');
  if (portrait) portrait.src = look.portrait;
  byId('holocallBox')?.classList.toggle('alert', mode);
  byId('holoPanel')?.classList.toggle('alert', mode);
  setText('holoStateLabel', look.state);
  setText('holoHudTag', look.tag);
  setText('holoQuote', look.quote);
  runAlertClock();
}

// ---------------------------------------------------------------- alert clock

// A running CSS animation makes the web view repaint its area at every display
// frame, even while its value holds still, and each repaint of the holocall
// costs a web view that paints on the CPU dearly. So the alert's animations,
// declared in the style sheet as before, are paused and moved on by this clock
// instead: the stepped jitter only when it steps (four times in its cycle),
// and the pulse 25 times a second. The pulse's keyframes run on a hidden
// element of their own, which paints nothing; at each tick the glow they give
// (the style sheet's own interpolation, easing and extremes) is drawn from a
// pre-rendered picture into a canvas behind the monitor's bezel.
const PULSE_FRAME_MS = 1000 / 25;
const GLOW_LONGEST_MS = 1000 / 22; // between two glow pictures, waiting for a frame of their own
const GLOW_MARGIN = 40; // px around the bezel, beyond the widest glow's blur
const alertClock = { timer: 0, origin: 0, animations: [], held: false, drawn: '', drawnAt: -Infinity };
const glowPictures = new Map(); // glow shadow and ratio -> Promise of an image

// The canvas that shows the glow and the hidden element that runs its
// keyframes, made on first use.
function glowParts() {
  const box = byId('holocallBox');
  const panel = byId('holoPanel');
  if (!box || !panel) return null;
  let canvas = panel.querySelector(':scope > canvas.holo-glow');
  if (!canvas) {
    canvas = document.createElement('canvas');
    canvas.className = 'holo-glow';
    canvas.setAttribute('aria-hidden', 'true');
    panel.prepend(canvas); // painted before the panel's rivets, as the bezel's shadow was
    makePaintAnchor();
    const clock = document.createElement('span');
    clock.className = 'holo-pulse-clock';
    clock.setAttribute('aria-hidden', 'true');
    box.after(clock);
  }
  return { box, panel, canvas, clock: panel.querySelector(':scope > .holo-pulse-clock') };
}

function alertAnimations() {
  const parts = glowParts();
  if (!parts?.box.classList.contains('alert') || typeof parts.box.getAnimations !== 'function') return [];
  getComputedStyle(parts.clock).boxShadow; // makes sure the animations exist
  return [...parts.box.getAnimations({ subtree: true }), ...parts.clock.getAnimations()]
    .filter((a) => ['holoPulse', 'crtJitter'].includes(a.animationName));
}

// The time at which a stepped animation last changed its value: the start of
// the current step (offsets from its keyframes), so setting it again within a
// step changes nothing and is skipped.
function steppedTime(animation, t) {
  const { duration } = animation.effect.getComputedTiming();
  const within = ((t % duration) + duration) % duration;
  const offsets = animation.effect.getKeyframes().map((k) => k.computedOffset * duration);
  const step = offsets.filter((o) => o <= within).pop() ?? 0;
  return t - within + step;
}

// The outer glow of a computed box-shadow; while the clock runs, its blur and
// alpha are rounded (to 0.25 px and 1/200) so that a few dozen pictures serve
// every frame.
function glowShadow(value, rounded) {
  const outer = splitShadows(value).find((sh) => !/\binset\b/.test(sh));
  if (!outer || !rounded) return outer || '';
  return outer
    .replace(/rgba\(([^,]+),([^,]+),([^,]+),\s*([\d.]+)\)/, (_, r, g, b, al) => `rgba(${r},${g},${b}, ${Math.round(al * 200) / 200})`)
    .replace(/([\d.]+)px 0px$/, (_, blur) => `${Math.round(blur * 4) / 4}px 0px`);
}

function glowPicture(shadow, box, r) {
  const key = `${r}|${shadow}`;
  if (!glowPictures.has(key)) {
    const style = getComputedStyle(box);
    const size = box.getBoundingClientRect().width / pageScale;
    const outer = size + 2 * GLOW_MARGIN;
    const radius = CORNERS.map((c) => style.getPropertyValue(`border-${c}-radius`)).join(' ');
    const text = `<svg xmlns="${SVG_NS()}" width="${Math.round(outer * r)}" height="${Math.round(outer * r)}" viewBox="0 0 ${outer} ${outer}">`
      + `<foreignObject x="0" y="0" width="${outer}" height="${outer}"><div xmlns="${HTML_NS()}" style="`
      + `position:absolute;left:${GLOW_MARGIN}px;top:${GLOW_MARGIN}px;width:${size}px;height:${size}px;border-radius:${radius};box-shadow:${shadow}`
      + '"></div></foreignObject></svg>';
    const image = new Image();
    image.src = `data:image/svg+xml,${encodeURIComponent(text)}`;
    glowPictures.set(key, image.decode().then(() => image, () => null));
  }
  return glowPictures.get(key);
}

// Draws the glow the pulse's keyframes give at their current time.
function drawGlow({ shared = false } = {}) {
  const parts = glowParts();
  if (!parts || !parts.box.classList.contains('alert')) return;
  const { box, panel, canvas, clock } = parts;
  const shadow = glowShadow(getComputedStyle(clock).boxShadow, !alertClock.held);
  const r = drawingRatio();
  const key = `${r}|${shadow}`;
  if (key === alertClock.drawn) return;
  alertClock.drawn = key;
  const boxRect = box.getBoundingClientRect();
  const panelRect = panel.getBoundingClientRect();
  const size = boxRect.width / pageScale + 2 * GLOW_MARGIN;
  const style = getComputedStyle(panel);
  const left = (boxRect.left - panelRect.left) / pageScale - parseFloat(style.borderLeftWidth) - GLOW_MARGIN;
  const top = (boxRect.top - panelRect.top) / pageScale - parseFloat(style.borderTopWidth) - GLOW_MARGIN;
  glowPicture(shadow, box, r).then((image) => {
    if (!image || alertClock.drawn !== key) return;
    const w = Math.round(size * r);
    if (canvas.width !== w || canvas.height !== w) {
      canvas.width = w;
      canvas.height = w;
      canvas.style.cssText = `left:${left}px;top:${top}px;width:${size}px;height:${size}px`;
    }
    const ctx = canvas.getContext('2d');
    ctx.clearRect(0, 0, w, w);
    ctx.drawImage(image, 0, 0);
    alertClock.drawnAt = performance.now();
    if (shared) touchPaintAnchor();
  });
}

function tickAlertClock({ shared = false } = {}) {
  if (!alertClock.held) {
    const t = performance.now() - alertClock.origin;
    for (const a of alertClock.animations) {
      const time = a.animationName === 'crtJitter' ? steppedTime(a, t) : t;
      if (a.currentTime !== time) a.currentTime = time;
    }
  }
  drawGlow({ shared });
}

// A transparent pixel in the view's far corner: touched in a frame, it makes
// the rectangle around the frame's changes most of the page, so WebKit paints
// the changed rectangles alone (see bookCommsFrame).
// Made with the glow's canvas, so that no later message adds it.
let paintAnchor = null;
function makePaintAnchor() {
  const canvas = document.createElement('canvas');
  canvas.className = 'paint-anchor';
  canvas.width = 1;
  canvas.height = 1;
  canvas.setAttribute('aria-hidden', 'true');
  document.body.append(canvas);
  paintAnchor = canvas.getContext('2d');
}

function touchPaintAnchor() {
  paintAnchor?.clearRect(0, 0, 1, 1);
}

// The glow's own clock: each tick draws in the next frame that neither the
// meters nor the readouts have, so that none of them share a repaint.
function onAlertInterval() {
  glowTickDue = true;
  bookCommsFrame();
}

function runAlertClock() {
  clearInterval(alertClock.timer);
  alertClock.timer = 0;
  alertClock.drawn = '';
  alertClock.animations = alertAnimations();
  if (alertClock.animations.length === 0) return;
  if (!alertClock.held) {
    alertClock.origin = performance.now() - (alertClock.animations[0].currentTime ?? 0);
    for (const a of alertClock.animations) a.pause();
  }
  tickAlertClock();
  if (!pageHidden()) alertClock.timer = setInterval(onAlertInterval, PULSE_FRAME_MS);
}

// Whether the clock is moving the alert's animations on.
export const alertClockRunning = () => alertClock.timer !== 0;

// For pictures of the page: the clock stops moving the animations on, so they
// stay where the Web Animations API puts them, and the glow is drawn exactly
// for that time.
window.__tarn6HoldAnimations = () => {
  alertClock.held = true;
  alertClock.drawn = '';
};


// ================================================================ canvases

const FONT_FAMILY = 'Consolas, monospace';
const font = (size, r, bold = true) => `${bold ? 'bold ' : ''}${Math.round(size * r)}px ${FONT_FAMILY}`;

// Drawing ratio: device pixels per design pixel.
export function drawingRatio() {
  return (window.devicePixelRatio || 1) * pageScale;
}

// Sizes the canvas's backing store to its layout size × r; reallocates only
// when the pixel size changes. Returns r.
export function fitCanvas(canvas) {
  const r = drawingRatio();
  const box = canvas.getBoundingClientRect();
  // The bounding box carries the surface's scale; undo it to get layout size.
  const width = Math.max(1, Math.round((box.width / pageScale) * r));
  const height = Math.max(1, Math.round((box.height / pageScale) * r));
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  return r;
}

function beginDrawing(ctx, W, H) {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, W, H);
  ctx.setLineDash([]);
  ctx.shadowBlur = 0;
  ctx.shadowColor = 'transparent';
  ctx.globalAlpha = 1;
}

function glow(ctx, color, blur) {
  ctx.shadowColor = color;
  ctx.shadowBlur = blur;
}

function noGlow(ctx) {
  ctx.shadowBlur = 0;
  ctx.shadowColor = 'transparent';
}

function hLine(ctx, x0, x1, y, width, color) {
  ctx.beginPath();
  ctx.moveTo(x0, y);
  ctx.lineTo(x1, y);
  ctx.lineWidth = width;
  ctx.strokeStyle = color;
  ctx.stroke();
}

function text(ctx, str, x, y, { size, r, color, align = 'left', baseline = 'middle', bold = true }) {
  ctx.font = font(size, r, bold);
  ctx.fillStyle = color;
  ctx.textAlign = align;
  ctx.textBaseline = baseline;
  ctx.fillText(str, x, y);
}

// ---------------------------------------------------------------- band drift meter

const BAND_SCALE_DB = 12;
const SEGMENTS = 10;
const SEGMENT_TENTHS_DB = 12; // each segment stands for 1.2 dB

// Lit segments for a drift, up (positive) or down (negative), 1.2 dB each.
export function litSegments(deltaDb) {
  if (!(deltaDb > 0)) return 0;
  return Math.min(SEGMENTS, Math.round((deltaDb / BAND_SCALE_DB) * SEGMENTS));
}

export function bandMeterLayout(W, H, r) {
  const h = Math.max(20, H - 42 * r);
  const left = 44 * r;
  const cw = (W - 60 * r) / BANDS.length;
  const bw = Math.min(76 * r, 0.56 * cw);
  const y0 = 30 * r + h / 2;
  return {
    left, right: W - 16 * r, top: 30 * r, h, y0, cw, bw,
    sh: (h / 2 - 11 * 2.4 * r) / SEGMENTS,
    gap: 2.4 * r,
    xc: (b) => left + cw * (b + 0.5),
    y: (db) => y0 - (clamp(db, -BAND_SCALE_DB, BAND_SCALE_DB) / BAND_SCALE_DB) * (h / 2),
  };
}

// model: { hasBaseline, globalThreshold, selectedBand, bands: [{ deltaDb,
// levelDb, peakPosDb, peakNegDb, status, threshold, overridden }], and
// optionally values: { hasBaseline, bands: [{ deltaDb, status }] } for the
// labels (else the bands' own) }
export function drawBandMeter(ctx, W, H, r, model) {
  beginDrawing(ctx, W, H);
  const L = bandMeterLayout(W, H, r);
  const labelX = L.left - 7 * r;

  hLine(ctx, L.left, L.right, L.y0, 1.2 * r, '#334056');
  text(ctx, '0dB', labelX, L.y0, { size: 11, r, color: '#9aa8c4', align: 'right' });

  const T = model.globalThreshold;
  ctx.setLineDash([5 * r, 4 * r]);
  hLine(ctx, L.left, L.right, L.y(T), 1.2 * r, 'rgba(255, 42, 133, 0.36)');
  hLine(ctx, L.left, L.right, L.y(-T), 1.2 * r, 'rgba(0, 229, 255, 0.36)');
  ctx.setLineDash([]);
  text(ctx, `+${T.toFixed(1)}`, labelX, L.y(T), { size: 11, r, color: '#ff2a85', align: 'right' });
  text(ctx, `-${T.toFixed(1)}`, labelX, L.y(-T), { size: 11, r, color: '#00e5ff', align: 'right' });

  model.bands.forEach((band, b) => drawBandColumn(ctx, L, r, b, band, model));
}

function drawBandColumn(ctx, L, r, b, band, model) {
  const { bw, sh, gap } = L;
  const xc = L.xc(b);
  const barX = xc - bw / 2;
  const theta = band.threshold;
  const flagged = model.hasBaseline && (band.status === 'CUT' || band.status === 'BOOST');

  // Backdrop: red when flagged, a faint cyan for the selected band otherwise.
  const bx = L.left + L.cw * b + 4 * r;
  const by = L.top - 4 * r;
  const bwide = L.cw - 8 * r;
  const bhigh = L.h + 8 * r;
  if (flagged) {
    const fill = ctx.createLinearGradient(0, by, 0, by + bhigh);
    fill.addColorStop(0, 'rgba(255, 28, 64, 0.24)');
    fill.addColorStop(0.5, 'rgba(255, 20, 56, 0.14)');
    fill.addColorStop(1, 'rgba(255, 28, 64, 0.24)');
    ctx.fillStyle = fill;
    ctx.fillRect(bx, by, bwide, bhigh);
    glow(ctx, '#ff2048', 10 * r);
    ctx.lineWidth = 1.6 * r;
    ctx.strokeStyle = 'rgba(255, 42, 78, 0.65)';
    ctx.strokeRect(bx + 0.5 * r, by + 0.5 * r, bwide - r, bhigh - r);
    noGlow(ctx);
  } else if (b === model.selectedBand) {
    ctx.fillStyle = 'rgba(0, 229, 255, 0.07)';
    ctx.fillRect(bx, by, bwide, bhigh);
  }

  const up = litSegments(band.deltaDb);
  const down = litSegments(-band.deltaDb);
  const segH = Math.max(1, sh);
  // Lit segments one by one with their glow; then the unlit ones, which never
  // glow, as one path per colour (they cover the glow's spill as before).
  const unlitUp = new Path2D();
  const unlitDown = new Path2D();
  for (let k = 0; k < SEGMENTS; k++) {
    const level = ((k + 1) * SEGMENT_TENTHS_DB) / 10; // exact decimal: 3.6, not 3.5999…
    const upY = L.y0 - (k + 1) * (sh + gap);
    const downY = L.y0 + gap + k * (sh + gap);
    if (k < up) litSegment(ctx, barX, upY, bw, segH, level >= theta ? '#ff2a85' : '#2de2a8', r);
    else unlitUp.rect(barX, upY, bw, segH);
    if (k < down) litSegment(ctx, barX, downY, bw, segH, level >= theta ? '#00e5ff' : '#2de2a8', r);
    else unlitDown.rect(barX, downY, bw, segH);
  }
  ctx.fillStyle = '#181e29';
  ctx.fill(unlitUp);
  ctx.fillStyle = '#14212a';
  ctx.fill(unlitDown);

  // Threshold marks: longer, thicker and brighter for an overridden band.
  const mark = band.overridden ? { over: 11, thick: 2.8, blur: 9 } : { over: 7, thick: 2, blur: 4 };
  for (const [db, color] of [[theta, '#ff2a85'], [-theta, '#00e5ff']]) {
    glow(ctx, color, mark.blur * r);
    ctx.fillStyle = color;
    ctx.fillRect(barX - mark.over * r, L.y(db) - (mark.thick * r) / 2, bw + 2 * mark.over * r, mark.thick * r);
    noGlow(ctx);
  }

  // Absolute level over -60..0 dB, left of the bar.
  const levelH = clamp(((band.levelDb + 60) / 60) * L.h, 0, L.h);
  ctx.fillStyle = 'rgba(140, 165, 200, 0.34)';
  ctx.fillRect(barX - 13 * r, L.top + L.h - levelH, 4 * r, levelH);

  // Peaks since the last reset.
  if (band.peakPosDb > 0.25) {
    ctx.fillStyle = band.peakPosDb >= theta ? '#ff85ba' : '#7ae8c8';
    ctx.fillRect(barX - 3 * r, L.y(band.peakPosDb) - 1.5 * r, bw + 6 * r, 3 * r);
  }
  if (band.peakNegDb < -0.25) {
    ctx.fillStyle = band.peakNegDb <= -theta ? '#82f2ff' : '#7ae8c8';
    ctx.fillRect(barX - 3 * r, L.y(band.peakNegDb) - 1.5 * r, bw + 6 * r, 3 * r);
  }

  // Label: drift and status, in the status colour once there is a baseline.
  const { deltaDb, status } = model.values?.bands[b] ?? band;
  const hasBaseline = model.values ? model.values.hasBaseline : model.hasBaseline;
  const statusColor = status === 'CUT' ? '#ff2a85' : status === 'BOOST' ? '#00e5ff' : '#2de2a8';
  const suffix = status === 'CUT' ? ' CUT' : status === 'BOOST' ? ' BST' : '';
  ctx.beginPath();
  ctx.arc(xc - 38 * r, 15 * r, 4 * r, 0, Math.PI * 2);
  ctx.fillStyle = hasBaseline ? statusColor : '#4c566e';
  ctx.fill();
  text(ctx, `${deltaDb >= 0 ? '+' : ''}${deltaDb.toFixed(1)}dB${suffix}`, xc - 30 * r, 15 * r,
    { size: 12.5, r, color: hasBaseline ? statusColor : '#8893ad' });
}

function litSegment(ctx, x, y, w, h, color, r) {
  glow(ctx, color, 6 * r);
  ctx.fillStyle = color;
  ctx.fillRect(x, y, w, h);
  noGlow(ctx);
}

// ---------------------------------------------------------------- stereo meter

const WIDTH_SCALE_PCT = 150;
const WIDTH_SEGMENTS = 36;

export function stereoMeterLayout(W, H, r) {
  const left = 62 * r;
  const bw = Math.max(40, W - 78 * r);
  const top = 12 * r;
  const wh = Math.max(15 * r, 0.36 * H);
  const phaseTop = top + wh + 12 * r;
  const phaseH = Math.max(10 * r, 0.24 * H);
  return {
    left, bw, top, wh, phaseTop, phaseH,
    segW: Math.max(1, (bw - (WIDTH_SEGMENTS - 1) * 2 * r) / WIDTH_SEGMENTS),
    x: (pct) => left + (clamp(pct, 0, WIDTH_SCALE_PCT) / WIDTH_SCALE_PCT) * bw,
    corrX: (c) => left + ((clamp(c, -1, 1) + 1) / 2) * bw,
  };
}

export function litWidthSegments(widthPct) {
  const w = Math.min(WIDTH_SCALE_PCT, widthPct);
  return Math.max(0, Math.round((w / WIDTH_SCALE_PCT) * WIDTH_SEGMENTS));
}

// model: { hasBaseline, tolerance, windowWidthPct, baselineWidthPct,
// peakNegWidthPct, correlation, status }
export function drawStereoMeter(ctx, W, H, r, model) {
  beginDrawing(ctx, W, H);
  const L = stereoMeterLayout(W, H, r);

  text(ctx, 'WIDTH', L.left - 8 * r, L.top + L.wh / 2, { size: 11, r, color: '#9aa8c4', align: 'right' });
  ctx.fillStyle = '#0f141d';
  ctx.fillRect(L.left, L.top, L.bw, L.wh);

  if (model.hasBaseline) {
    const x0 = L.x(model.baselineWidthPct - model.tolerance);
    const x1 = L.x(model.baselineWidthPct + model.tolerance);
    ctx.fillStyle = 'rgba(45, 226, 168, 0.17)';
    ctx.fillRect(x0, L.top, Math.max(2, x1 - x0), L.wh);
  }

  const lit = litWidthSegments(model.windowWidthPct);
  const litColor = model.status === 'WIDEN' ? '#ff2a85' : model.status === 'NARROW' ? '#f59e0b' : '#00e5ff';
  // Lit segments come first, each with its glow; the unlit rest as one path.
  const unlit = new Path2D();
  for (let k = 0; k < WIDTH_SEGMENTS; k++) {
    const x = L.left + k * (L.segW + 2 * r);
    if (k < lit) {
      glow(ctx, litColor, 5 * r);
      ctx.fillStyle = litColor;
      ctx.fillRect(x, L.top + 2 * r, L.segW, L.wh - 4 * r);
      noGlow(ctx);
    } else {
      unlit.rect(x, L.top + 2 * r, L.segW, L.wh - 4 * r);
    }
  }
  ctx.fillStyle = '#181e2a';
  ctx.fill(unlit);

  if (model.hasBaseline) {
    ctx.fillStyle = '#9fffe0';
    ctx.fillRect(L.x(model.baselineWidthPct) - 1.5 * r, L.top - 3 * r, 3 * r, L.wh + 6 * r);
    if (model.peakNegWidthPct < -3) {
      ctx.fillStyle = '#ff2a85';
      ctx.fillRect(L.x(model.baselineWidthPct + model.peakNegWidthPct) - 1.5 * r, L.top, 3 * r, L.wh);
    }
  }

  // Phase correlation, -1 at the left end to +1 at the right.
  text(ctx, 'PHASE', L.left - 8 * r, L.phaseTop + L.phaseH / 2, { size: 11, r, color: '#9aa8c4', align: 'right' });
  ctx.fillStyle = '#0f141d';
  ctx.fillRect(L.left, L.phaseTop, L.bw, L.phaseH);
  const cx = L.left + L.bw / 2;
  const px = L.corrX(model.correlation);
  const negative = model.correlation < 0;
  const fillW = Math.max(3 * r, Math.abs(px - cx));
  glow(ctx, negative ? '#ff2a85' : '#2de2a8', 5 * r);
  ctx.fillStyle = negative ? '#ff2a85' : '#2de2a8';
  ctx.fillRect(negative ? cx - fillW : cx, L.phaseTop + 1.5 * r, fillW, L.phaseH - 3 * r);
  noGlow(ctx);
  ctx.fillStyle = '#73829e';
  ctx.fillRect(cx - r, L.phaseTop - 2 * r, 2 * r, L.phaseH + 4 * r);
}

// ---------------------------------------------------------------- drift timeline

const TIMELINE = {
  baseRangeDb: 10,
  margins: { left: 52, right: 12, top: 10, bottom: 22 },
  grabPx: 8,
  labelGapPx: 66,
  timeStep: 1.35,
  dbStep: 1.28,
  wheelStep: 1.16,
  secondsPerRow: 0.45,
};

const TRACES = [
  { color: '#ff2a85' },
  { color: '#ff9f1c' },
  { color: '#a78bfa' },
  { color: '#00e5ff' },
  { color: '#67e8f9' },
  { color: '#f4f7ff', width: true },
];

// Zoom, pan and pointer state of the timeline; lives as long as the page.
// Every change books a drawing.
export const timelineView = watched({
  timeZoom: 1,
  dbZoom: 2,
  timePan: 1,
  hoverRegion: null, // null, 'db' or 'time'
  hoveredLine: 0, // 0, +1 (upper) or -1 (lower)
  draggedLine: 0,
  panning: false,
  lastPanX: 0,
});

export function setTimeZoom(zoom) {
  const z = clamp(finiteOr(zoom, timelineView.timeZoom), 1, 8);
  if (z <= 1.001) {
    timelineView.timeZoom = 1;
    timelineView.timePan = 1;
  } else {
    timelineView.timeZoom = z;
  }
}

export function setDbZoom(zoom) {
  timelineView.dbZoom = clamp(finiteOr(zoom, timelineView.dbZoom), 1, 8);
}

export function zoomTimeline(timeFactor, dbFactor) {
  setTimeZoom(timelineView.timeZoom * timeFactor);
  setDbZoom(timelineView.dbZoom * dbFactor);
}

export function resetTimelineZoom() {
  timelineView.timePan = 1;
  timelineView.timeZoom = 1;
  timelineView.dbZoom = 2;
}

// Which rows of an n-row history are visible, and where row i lies as a
// fraction of the plot width.
export function historyWindow(n, timeZoom, timePan) {
  const visible = Math.max(2, n / timeZoom);
  const start = Math.max(0, n - visible) * timePan;
  return {
    visible,
    start,
    first: Math.floor(start),
    last: Math.min(n - 1, Math.ceil(start + visible)),
    fraction: (i) => (i - start) / Math.max(1, visible - 1),
  };
}

export function timelineLayout(W, H, r, dbZoom) {
  const m = TIMELINE.margins;
  const left = m.left * r;
  const top = m.top * r;
  const pw = Math.max(40, W - (m.left + m.right) * r);
  const ph = Math.max(20, H - (m.top + m.bottom) * r);
  const range = TIMELINE.baseRangeDb / dbZoom;
  const ym = top + ph / 2;
  return { left, top, pw, ph, ym, yb: top + ph, range, y: (v) => ym - (v / range) * (ph / 2) };
}

const rowValue = (row, i) => (Array.isArray(row) ? finiteOr(Number(row[i]), 0) : 0);

// The time of a row: its seventh entry when it has one, else its index × 0.45 s.
function rowTime(history, i) {
  const row = history[i];
  if (Array.isArray(row) && row.length >= 7) return finiteOr(Number(row[6]), 0);
  return i * TIMELINE.secondsPerRow;
}

const TIME_TICKS = [0, 0.25, 0.5, 0.75, 1];

// The clock texts under the five time ticks: the time of the row nearest
// each tick, or 00:00 while there is no history.
export function timeAxisLabels(history, timeZoom, timePan) {
  const n = history.length;
  const win = historyWindow(n, timeZoom, timePan);
  return TIME_TICKS.map((f) => {
    if (n < 2) return formatClock(0);
    return formatClock(rowTime(history, clamp(Math.round(win.start + f * (win.visible - 1)), 0, n - 1)));
  });
}

// model: { history, threshold, tolerance, traceVisible, timeZoom, dbZoom,
// timePan, hoverRegion, hoveredLine, draggedLine }
export function drawTimeline(ctx, W, H, r, model) {
  beginDrawing(ctx, W, H);
  const L = timelineLayout(W, H, r, model.dbZoom);
  const history = model.history;
  const n = history.length;
  const hasHistory = n >= 2;
  const win = historyWindow(n, model.timeZoom, model.timePan);
  const right = L.left + L.pw;

  ctx.fillStyle = 'rgba(0, 229, 255, 0.07)';
  if (model.hoverRegion === 'db') ctx.fillRect(0, L.top, L.left, L.ph);
  else if (model.hoverRegion === 'time') ctx.fillRect(L.left, L.yb, L.pw, H - L.yb);

  ctx.beginPath();
  ctx.moveTo(L.left, L.top);
  ctx.lineTo(L.left, L.yb);
  ctx.lineTo(right, L.yb);
  ctx.lineWidth = 1.2 * r;
  ctx.strokeStyle = '#313c54';
  ctx.stroke();

  const dbTicks = [L.range, L.range / 2, 0, -L.range / 2, -L.range];
  for (const v of dbTicks) {
    const y = L.y(v);
    hLine(ctx, L.left - 4 * r, L.left, y, r, v === 0 ? '#435170' : '#2a3449');
    const label = v === 0 ? '0dB' : `${v > 0 ? '+' : ''}${v.toFixed(1)}`;
    text(ctx, label, L.left - 7 * r, clamp(y, L.top + 4 * r, L.yb - 5 * r),
      { size: 9.5, r, color: v === 0 ? '#98a6c4' : '#6b7896', align: 'right' });
  }

  const labels = timeAxisLabels(history, model.timeZoom, model.timePan);
  TIME_TICKS.forEach((f, tick) => {
    const x = L.left + f * L.pw;
    ctx.beginPath();
    ctx.moveTo(x, L.yb);
    ctx.lineTo(x, L.yb + 4 * r);
    ctx.lineWidth = r;
    ctx.strokeStyle = '#33405a';
    ctx.stroke();
    if (x > W - 12 * r - TIMELINE.labelGapPx * r) return; // room for the zoom bar
    text(ctx, labels[tick], f === 0 ? L.left + 2 * r : x, L.yb + 6 * r,
      { size: 9.5, r, color: '#7582a1', align: f === 0 ? 'left' : 'center', baseline: 'top' });
  });

  ctx.save();
  ctx.beginPath();
  ctx.rect(L.left + 1, L.top, L.pw - 1, L.ph - 1);
  ctx.clip();

  for (const v of dbTicks) {
    if (v === 0) hLine(ctx, L.left, right, L.y(v), 1.2 * r, '#2e3950');
    else hLine(ctx, L.left, right, L.y(v), 0.8 * r, 'rgba(52, 65, 92, 0.35)');
  }
  for (const f of TIME_TICKS.slice(1)) {
    const x = L.left + f * L.pw;
    ctx.beginPath();
    ctx.moveTo(x, L.top);
    ctx.lineTo(x, L.yb);
    ctx.lineWidth = 0.8 * r;
    ctx.strokeStyle = 'rgba(52, 65, 92, 0.28)';
    ctx.stroke();
  }

  drawThresholdLines(ctx, L, r, model);

  if (!hasHistory) {
    text(ctx, 'SECTION DRIFT HISTORY WILL TRACE HERE DURING PLAYBACK', L.left + L.pw / 2, L.ym,
      { size: 11, r, color: '#606d88', align: 'center', bold: false });
    ctx.restore();
    return;
  }

  const widthScale = model.threshold / Math.max(1, model.tolerance);
  TRACES.forEach((trace, t) => {
    if (!model.traceVisible[t]) return;
    ctx.beginPath();
    for (let i = win.first; i <= win.last; i++) {
      const raw = rowValue(history[i], t);
      const x = L.left + win.fraction(i) * L.pw;
      const y = L.y(trace.width ? raw * widthScale : raw);
      if (i === win.first) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.strokeStyle = trace.color;
    ctx.lineWidth = (trace.width ? 1.8 : 2.2) * r;
    ctx.setLineDash(trace.width ? [4 * r, 3 * r] : []);
    ctx.stroke();
  });
  ctx.setLineDash([]);
  ctx.restore();
}

function drawThresholdLines(ctx, L, r, model) {
  const S = model.threshold;
  const right = L.left + L.pw;
  const active = (line) => model.hoveredLine === line || model.draggedLine === line;
  const upperY = L.y(S);
  const lowerY = L.y(-S);
  ctx.setLineDash([5 * r, 4 * r]);
  hLine(ctx, L.left, right, upperY, (active(1) ? 2.4 : 1.5) * r, active(1) ? '#ff5aa8' : 'rgba(255, 42, 133, 0.72)');
  hLine(ctx, L.left, right, lowerY, (active(-1) ? 2.4 : 1.5) * r, active(-1) ? '#6af2ff' : 'rgba(0, 229, 255, 0.72)');
  ctx.setLineDash([]);
  if (upperY >= L.top + 10 * r && upperY <= L.yb - 4 * r) {
    text(ctx, `+${S.toFixed(1)}dB`, L.left + 5 * r, upperY - 2 * r, { size: 9, r, color: '#ff2a85', baseline: 'bottom' });
  }
  if (lowerY >= L.top + 4 * r && lowerY <= L.yb - 11 * r) {
    text(ctx, `-${S.toFixed(1)}dB`, L.left + 5 * r, lowerY + 2 * r, { size: 9, r, color: '#00e5ff', baseline: 'top' });
  }
}

// ---------------------------------------------------------------- timeline input

// The timeline's layout in screen pixels, for hit-testing a pointer.
export function timelineHitLayout(canvas) {
  const box = canvas.getBoundingClientRect();
  return { box, ...timelineLayout(box.width, box.height, pageScale, timelineView.dbZoom) };
}

function pointerRegion(L, x, y) {
  if (x <= L.left && y < L.yb) return 'db';
  if (y >= L.yb && x >= L.left) return 'time';
  return null;
}

function panCursor() {
  return timelineView.timeZoom > 1.001 ? 'grab' : 'default';
}

function updateTimelineHover(canvas, L, x, y) {
  const view = timelineView;
  view.hoverRegion = pointerRegion(L, x, y);
  view.hoveredLine = 0;
  if (view.hoverRegion === 'db') {
    canvas.style.cursor = 'ns-resize';
    return;
  }
  if (view.hoverRegion === 'time') {
    canvas.style.cursor = 'ew-resize';
    return;
  }
  const S = eqThresholdControl.value;
  const tolerance = TIMELINE.grabPx * pageScale;
  if (S <= L.range && Math.abs(y - L.y(S)) <= tolerance) view.hoveredLine = 1;
  else if (S <= L.range && Math.abs(y - L.y(-S)) <= tolerance) view.hoveredLine = -1;
  canvas.style.cursor = view.hoveredLine ? 'ns-resize' : panCursor();
}

function wireTimeline() {
  const canvas = byId('timelineCanvas');
  if (!canvas) return;
  const view = timelineView;
  const local = (event) => {
    const L = timelineHitLayout(canvas);
    return { L, x: event.clientX - L.box.left, y: event.clientY - L.box.top };
  };
  const release = (event) => {
    if (canvas.hasPointerCapture?.(event.pointerId)) canvas.releasePointerCapture(event.pointerId);
  };
  const capture = (event) => {
    try {
      canvas.setPointerCapture(event.pointerId);
    } catch {
      // Without capture the drag still follows moves over the canvas.
    }
  };

  canvas.addEventListener('pointermove', (event) => {
    const { L, x, y } = local(event);
    if (view.draggedLine) {
      const d = clamp(((L.ym - y) / (L.ph / 2)) * L.range * view.draggedLine, 1, 9);
      eqThresholdControl.setNormalised((d - 1) / 8);
    } else if (view.panning && view.timeZoom > 1.001) {
      const dx = event.clientX - view.lastPanX;
      view.lastPanX = event.clientX;
      view.timePan = clamp(view.timePan - dx / L.pw / (view.timeZoom - 1), 0, 1);
    } else {
      updateTimelineHover(canvas, L, x, y);
    }
  });

  canvas.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || view.draggedLine || view.panning) return;
    const { L, x, y } = local(event);
    updateTimelineHover(canvas, L, x, y); // a press without a move before it
    if (view.hoveredLine) {
      event.preventDefault();
      view.draggedLine = view.hoveredLine;
      capture(event);
      eqThresholdControl.startGesture();
    } else if (view.timeZoom > 1.001 && !view.hoverRegion) {
      event.preventDefault();
      view.panning = true;
      view.lastPanX = event.clientX;
      canvas.style.cursor = 'grabbing';
      capture(event);
    }
  });

  const onUp = (event) => {
    if (view.draggedLine) {
      view.draggedLine = 0;
      release(event);
      eqThresholdControl.endGesture();
    }
    if (view.panning) {
      view.panning = false;
      canvas.style.cursor = panCursor();
      release(event);
    }
  };
  canvas.addEventListener('pointerup', onUp);
  canvas.addEventListener('pointercancel', onUp);

  canvas.addEventListener('pointerleave', () => {
    view.hoverRegion = null;
    if (!view.draggedLine) view.hoveredLine = 0;
  });

  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    const { L, x, y } = local(event);
    const factor = event.deltaY < 0 ? TIMELINE.wheelStep : 1 / TIMELINE.wheelStep;
    const region = pointerRegion(L, x, y);
    if (region !== 'time') setDbZoom(view.dbZoom * factor);
    if (region !== 'db') setTimeZoom(view.timeZoom * factor);
  }, { passive: false });

  byId('zoomInBtn')?.addEventListener('click', () => zoomTimeline(TIMELINE.timeStep, TIMELINE.dbStep));
  byId('zoomOutBtn')?.addEventListener('click', () => zoomTimeline(1 / TIMELINE.timeStep, 1 / TIMELINE.dbStep));
  byId('zoomResetBtn')?.addEventListener('click', resetTimelineZoom);
}

// ---------------------------------------------------------------- frame loop

// The band values over the meter are number readouts: they show what the
// readouts last showed (see renderPending), the bars what the last message said.
let shownBandValues = null;

export function bandMeterModel() {
  return {
    values: shownBandValues,
    hasBaseline: liveState.hasBaseline,
    globalThreshold: bindings.thresholdDb.value,
    selectedBand,
    bands: liveState.bands.map((band, b) => ({
      ...band,
      threshold: effectiveThreshold(b),
      overridden: isBandOverridden(b),
    })),
  };
}

// Only what the meter draws, so that a change of the others (the live width,
// the width change, the upper peak) draws nothing again.
export function stereoMeterModel() {
  const { windowWidthPct, baselineWidthPct, peakNegWidthPct, correlation, status } = liveState.stereo;
  return {
    hasBaseline: liveState.hasBaseline,
    tolerance: bindings.widthTolerance.value,
    windowWidthPct,
    baselineWidthPct,
    peakNegWidthPct,
    correlation,
    status,
  };
}

export function timelineModel() {
  return {
    ...timelineView,
    history: liveState.history,
    threshold: eqThresholdControl.value,
    tolerance: bindings.widthTolerance.value,
    traceVisible,
  };
}

// Each canvas with its drawing, its model, where its rows of meters part (in
// device pixels, from its height and drawing ratio) and how many rectangles a
// drawing of what changed may copy onto it (see copyChanges).
const CANVASES = [
  ['bandsCanvas', drawBandMeter, bandMeterModel, (H, r) => [Math.round(25 * r)], 6],
  ['stereoCanvas', drawStereoMeter, stereoMeterModel, (H, r) => {
    const L = stereoMeterLayout(1, H, r);
    return [Math.round(L.phaseTop - 6 * r)];
  }, 2],
  ['timelineCanvas', drawTimeline, timelineModel, () => [], 2],
];

// The drawings depend on nothing but their model, the backing store's size,
// the drawing ratio and the fonts: no clock, no animation. So a canvas whose
// inputs equal those of its last drawing already shows the right pixels and
// is left alone, and frames are booked only when something may have changed.

// Counts font loads: a late font changes how canvas text renders.
let fontGeneration = 0;

// History lists are replaced whole, never edited in place, so a list is told
// apart from the others by its identity (and its length).
const historyIds = new WeakMap();
let nextHistoryId = 1;
function historyId(list) {
  if (!historyIds.has(list)) historyIds.set(list, nextHistoryId++);
  return `${historyIds.get(list)}/${list.length}`;
}
const keyPart = (key, value) => (key === 'history' && Array.isArray(value) ? historyId(value) : value);

// Everything one drawing of a canvas reads, as one comparable text.
function drawingKey(canvas, r, model) {
  return `${canvas.width}x${canvas.height}@${r}/${fontGeneration}/${JSON.stringify(model, keyPart)}`;
}

const drawnKeys = new Map();

// Draws the canvases from the current state: all of them, or with `changedOnly`
// those whose inputs changed since their last drawing. `budgets` may lower
// some canvases' rectangles. Returns how many rectangles were copied.
export function drawCanvases({ changedOnly = false, budgets = null } = {}) {
  let rectangles = 0;
  for (const [id, draw, modelOf, rowsOf, ownBudget] of CANVASES) {
    const budget = Math.min(ownBudget, budgets?.[id] ?? ownBudget);
    const canvas = byId(id);
    const ctx = canvas?.getContext('2d');
    if (!ctx) continue;
    const store = `${canvas.width}x${canvas.height}`;
    const r = fitCanvas(canvas);
    const model = modelOf();
    const key = drawingKey(canvas, r, model);
    // A resized store has been cleared, whatever the key says.
    const resized = store !== `${canvas.width}x${canvas.height}`;
    if (changedOnly && !resized && drawnKeys.get(canvas) === key) continue;
    drawnKeys.set(canvas, null); // a drawing that throws leaves the canvas to be drawn again
    const buffer = drawingBuffer(canvas);
    draw(buffer.ctx, canvas.width, canvas.height, r, model);
    rectangles += copyChanges(canvas, ctx, buffer, changedOnly && !resized, rowsOf(canvas.height, r), budget);
    drawnKeys.set(canvas, key);
  }
  return rectangles;
}

// ---------------------------------------------------------------- drawing only what changed

// WebKitGTK paints the page on the CPU, and for a canvas it repaints the
// rectangle each drawing call touches (a clear, a copied rectangle), with
// everything under and over it. A frame's rectangles are painted one by one
// when there are at most ten and they cover less than a quarter of the
// rectangle around them all; otherwise that whole rectangle is painted. Its
// list of a frame's rectangles cuts those whose tops and bottoms do not line
// up into more. So a canvas is drawn whole into a buffer that is never shown,
// and only the pixels that differ from the buffer's last drawing are copied
// onto the canvas: in each row of meters, the columns that changed, as
// rectangles sharing the row's top and bottom, merged (the closest first)
// until at most `budget` remain.
const buffers = new Map(); // canvas -> { canvas, ctx, pixels of the last drawing }
const STRIPE = 8; // device px: the columns changes are looked for in

function drawingBuffer(canvas) {
  let buffer = buffers.get(canvas);
  if (!buffer) {
    // In the document, though never shown: a canvas outside it draws text
    // with other font settings.
    const own = document.createElement('canvas');
    own.className = 'drawing-buffer';
    own.setAttribute('aria-hidden', 'true');
    own.dataset.bufferOf = canvas.id;
    document.body.append(own);
    buffer = { canvas: own, ctx: own.getContext('2d'), pixels: null };
    buffers.set(canvas, buffer);
  }
  if (buffer.canvas.width !== canvas.width) buffer.canvas.width = canvas.width;
  if (buffer.canvas.height !== canvas.height) buffer.canvas.height = canvas.height;
  return buffer;
}

function copyChanges(canvas, ctx, buffer, changedOnly, rowEdges, budget) {
  const W = canvas.width;
  const H = canvas.height;
  const last = buffer.pixels;
  const pixels = new Uint32Array(buffer.ctx.getImageData(0, 0, W, H).data.buffer);
  buffer.pixels = pixels;
  const copy = (x, y, w, h) => {
    ctx.clearRect(x, y, w, h);
    ctx.drawImage(buffer.canvas, x, y, w, h, x, y, w, h);
  };
  if (!changedOnly || !last || last.length !== pixels.length) {
    copy(0, 0, W, H);
    return 1;
  }
  const spans = changedSpans(last, pixels, W, H, rowEdges);
  // Merge the two neighbours of one row whose merging paints the least.
  while (spans.length > budget) {
    let best = -1;
    let cost = Infinity;
    for (let i = 0; i + 1 < spans.length; i++) {
      const [a, b] = [spans[i], spans[i + 1]];
      if (a.y0 !== b.y0) continue;
      const c = (b.x0 - a.x1) * (a.y1 - a.y0);
      if (c < cost) [best, cost] = [i, c];
    }
    if (best < 0) break;
    spans[best].x1 = spans[best + 1].x1;
    spans.splice(best + 1, 1);
  }
  for (const { x0, x1, y0, y1 } of spans) copy(x0, y0, x1 - x0, y1 - y0);
  return spans.length;
}

// The changed columns of each row of the canvas, as { x0, x1, y0, y1 } in
// device pixels, left to right and row by row, each row's sharing its top and
// bottom.
function changedSpans(last, pixels, W, H, rowEdges) {
  const edges = [0, ...rowEdges.filter((e) => e > 0 && e < H), H];
  const spans = [];
  const stripes = Math.ceil(W / STRIPE);
  for (let k = 0; k + 1 < edges.length; k++) {
    const changed = new Uint8Array(stripes);
    let top = -1;
    let bottom = -1;
    for (let y = edges[k]; y < edges[k + 1]; y++) {
      const row = y * W;
      let any = false;
      for (let x = 0; x < W; x++) {
        if (pixels[row + x] !== last[row + x]) {
          changed[(x / STRIPE) | 0] = 1;
          any = true;
        }
      }
      if (any) {
        if (top < 0) top = y;
        bottom = y + 1;
      }
    }
    if (top < 0) continue;
    for (let s = 0; s < stripes; s++) {
      if (!changed[s]) continue;
      const x0 = s * STRIPE;
      while (s + 1 < stripes && changed[s + 1]) s++;
      spans.push({ x0, x1: Math.min(W, (s + 1) * STRIPE), y0: top, y1: bottom });
    }
  }
  return spans;
}

let frameHandle = 0;
let redrawAll = false;

// Books one frame that redraws what changed (with `all`, every canvas). Nothing
// is booked while the page cannot be seen; showing it again draws everything.
export function requestDraw({ all = false } = {}) {
  if (all) redrawAll = true;
  if (frameHandle || pageHidden()) return;
  frameHandle = requestAnimationFrame(frame);
}

let metersFrameTime = -1; // the time of the frame the meters last drew in
let metersRectangles = 0; // how many rectangles they copied then

function frame(time) {
  frameHandle = 0;
  if (readoutsInFrame) {
    // The readouts were written for this frame: the meters follow in the next.
    readoutsInFrame = false;
    frameHandle = requestAnimationFrame(frame);
    return;
  }
  const all = redrawAll;
  redrawAll = false;
  metersFrameTime = time;
  metersRectangles = drawCanvases({ changedOnly: !all, budgets: time === glowSharedFrameTime ? SHARED_FRAME_BUDGETS : null });
  bookCommsFrame();
}

// Whether a frame is booked; for tests and the benchmark.
export const frameBooked = () => frameHandle !== 0;

// Redraws whatever could change a canvas without any state of the page
// changing: its layout size, the screen's pixel ratio, a font arriving.
function watchDrawingInputs() {
  if (typeof ResizeObserver === 'function') {
    const observer = new ResizeObserver(() => requestDraw());
    for (const [id] of CANVASES) {
      const canvas = byId(id);
      if (canvas) observer.observe(canvas);
    }
  }
  document.fonts?.addEventListener?.('loadingdone', () => {
    fontGeneration++;
    requestDraw();
  });
  const watchRatio = () => {
    const query = window.matchMedia?.(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    query?.addEventListener?.('change', () => {
      requestDraw();
      watchRatio();
    }, { once: true });
  };
  watchRatio();
}

// ---------------------------------------------------------------- visibility

// The page cannot be seen when the web view says so (a minimised window) or
// when the plug-in says its window is hidden: the web view may go on
// rendering a page the host has hidden. Then no frame is booked, the CSS
// animations are paused and the readouts wait; all resume when it shows.
let windowVisible = true;
export const pageHidden = () => !windowVisible || document.visibilityState === 'hidden';

let shownHidden = false;
function applyVisibility() {
  const hidden = pageHidden();
  if (hidden === shownHidden) return;
  shownHidden = hidden;
  document.documentElement.classList.toggle('page-hidden', hidden);
  if (hidden) {
    if (frameHandle) cancelAnimationFrame(frameHandle);
    frameHandle = 0;
  } else {
    firstAfterShowing = true;
    renderPending({ atOnce: true, whole: true });
    requestDraw({ all: true });
  }
  runAlertClock();
}

// "windowVisibility" carries { visible: true | false }.
function onWindowVisibility(event) {
  if (!isObject(event) || !('visible' in event)) return;
  const visible = truth(event.visible);
  // Hidden, the page gets no messages, so what it shows will be out of date
  // when the window shows again: the chassis waits for the first message
  // after that (it carries whatever changed meanwhile).
  if (!visible && windowVisible && connectedAtStart) holdChassis({ untilAnyUpdate: true, fallback: false });
  if (visible && !windowVisible && !chassisRevealed) revealAfterAWhile();
  windowVisible = visible;
  applyVisibility();
}

// ---------------------------------------------------------------- reveal

// Connected to the plug-in, the chassis stays hidden (the page background
// shows) until the first message carrying the history and the log, so that
// the first frame seen already shows them, or until a short wait has passed.
// Shown again after being hidden, it waits for the first message of any kind.
const REVEAL_FALLBACK_MS = 400;
let chassisRevealed = true;
let revealOnAnyUpdate = false;
let holdCount = 0; // a fallback reveals only the hold it was set for

function holdChassis({ untilAnyUpdate = false, fallback = true } = {}) {
  chassisRevealed = false;
  revealOnAnyUpdate = untilAnyUpdate;
  holdCount++;
  document.documentElement.classList.add('awaiting-update');
  if (fallback) revealAfterAWhile();
}

function revealAfterAWhile() {
  const hold = holdCount;
  setTimeout(() => { if (hold === holdCount) revealChassis(); }, REVEAL_FALLBACK_MS);
}

function revealChassis() {
  if (chassisRevealed) return;
  revealOnWearNoise = !wearNoiseSettled;
  if (revealOnWearNoise) return; // never shown without its wear
  revealOnStoredDecoration = !storedDecorationSettled;
  if (revealOnStoredDecoration) return; // nor before its stored decoration is drawn
  chassisRevealed = true;
  writePendingPrescription(); // the first picture shown is whole
  document.documentElement.classList.remove('awaiting-update');
  markFirst('tarn6-revealed');
  revealed();
}

// ================================================================ start-up

// Settles once the wear noise for the current size is on the canvas.
export let wearNoiseReady = Promise.resolve(false);

// Settles once the decoration is baked for the current drawing ratio. The
// baking waits until the chassis has been painted once (it looks the same
// either way), so that it does not hold back the page's first paint.
let revealed;
const firstReveal = new Promise((resolve) => { revealed = resolve; });
export let decorationReady = firstReveal
  .then(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))))
  .then(() => {
    watchBakedStates();
    decorationReady = bakeDecoration().then(() => markFirst('tarn6-decoration-baked'));
    if (storedDecorationOffered()) storeBakedDecoration();
    return decorationReady;
  });

function start() {
  markFirst('tarn6-start');
  if (connectedAtStart) holdChassis();
  else revealed();
  fitSurface();
  wearNoiseReady = paintWearNoise();
  paintStoredDecoration();
  window.addEventListener('resize', () => {
    fitSurface();
    wearNoiseReady = paintWearNoise();
    if (bakeRatio) decorationReady = bakeDecoration();
  });
  setAlertMode(false);
  listen('__juce__complete', onNativeComplete);
  createBindings();
  listen('analyzerUpdate', takeAnalyzerUpdate);
  listen('windowVisibility', onWindowVisibility);
  document.addEventListener('visibilitychange', applyVisibility);
  // The web view's own menu (reload, open or save an image) has no place in
  // a plug-in window.
  document.addEventListener('contextmenu', (event) => event.preventDefault());
  wireControls();
  wireTimeline();
  renderReadouts();
  writePendingPrescription();
  renderLog();
  watchDrawingInputs();
  applyVisibility();
  requestDraw({ all: true });
  // The plug-in answers with the history and the log, which it may have sent
  // before this page was listening.
  if (connectedAtStart) emit('pageReady', {});
}

start();
