// Just enough PNG for the look test: decodes the 8-bit, non-interlaced RGB and
// RGBA pictures that Chromium and WebKit write, and encodes RGBA pictures.

import { inflateSync, deflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// Undoes one row's filter (the five filter types of the format), one loop per
// type so that each stays simple and fast.
function unfilter(filter, src, out, up, bpp) {
  const n = src.length;
  if (filter === 0) {
    out.set(src);
  } else if (filter === 1) {
    for (let i = 0; i < n; i++) out[i] = src[i] + (i >= bpp ? out[i - bpp] : 0);
  } else if (filter === 2) {
    for (let i = 0; i < n; i++) out[i] = src[i] + up[i];
  } else if (filter === 3) {
    for (let i = 0; i < n; i++) out[i] = src[i] + (((i >= bpp ? out[i - bpp] : 0) + up[i]) >> 1);
  } else if (filter === 4) {
    for (let i = 0; i < bpp; i++) out[i] = src[i] + up[i];
    for (let i = bpp; i < n; i++) {
      const a = out[i - bpp];
      const b = up[i];
      const c = up[i - bpp];
      const pa = b > c ? b - c : c - b;
      const pb = a > c ? a - c : c - a;
      const pc = a + b - c - c > 0 ? a + b - c - c : c + c - a - b;
      out[i] = src[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
    }
  } else {
    throw new Error(`bad PNG filter ${filter}`);
  }
}

// Returns { width, height, data } with data as RGBA bytes.
export function decodePng(file) {
  if (!file.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  for (let at = 8; at < file.length;) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0) throw new Error(`unsupported PNG (depth ${depth}, colour type ${colour})`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  const zero = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : zero;
    unfilter(raw[y * (stride + 1)], src, out, up, channels);
  }
  if (channels === 4) return { width, height, data: rows };
  const data = Buffer.alloc(width * height * 4, 255);
  for (let p = 0, q = 0; p < data.length; p += 4, q += 3) {
    data[p] = rows[q];
    data[p + 1] = rows[q + 1];
    data[p + 2] = rows[q + 2];
  }
  return { width, height, data };
}

function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, crc]);
}

// Encodes RGBA as RGB when every pixel is opaque. Each row takes the filter
// whose output has the smallest sum of absolute values (the usual heuristic),
// and the data is compressed at the highest level: reference pictures full of
// wear noise are large, and they are kept in the repository.
export function encodePng({ width, height, data }) {
  let opaque = true;
  for (let p = 3; p < data.length && opaque; p += 4) opaque = data[p] === 255;
  const channels = opaque ? 3 : 4;
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let p = 0, q = 0; q < rows.length; p += 4, q += channels) {
    for (let k = 0; k < channels; k++) rows[q + k] = data[p + k];
  }
  const raw = Buffer.alloc((stride + 1) * height);
  const zero = new Uint8Array(stride);
  const candidates = Array.from({ length: 5 }, () => new Uint8Array(stride));
  for (let y = 0; y < height; y++) {
    const cur = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : zero;
    let best = 0;
    let bestCost = Infinity;
    for (let f = 0; f < 5; f++) {
      const out = candidates[f];
      let cost = 0;
      for (let i = 0; i < stride; i++) {
        const a = i >= channels ? cur[i - channels] : 0;
        const b = up[i];
        const c = i >= channels ? up[i - channels] : 0;
        let pred = 0;
        if (f === 1) pred = a;
        else if (f === 2) pred = b;
        else if (f === 3) pred = (a + b) >> 1;
        else if (f === 4) {
          const pa = b > c ? b - c : c - b;
          const pb = a > c ? a - c : c - a;
          const pc = a + b - c - c > 0 ? a + b - c - c : c + c - a - b;
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        const v = (cur[i] - pred) & 0xff;
        out[i] = v;
        cost += v < 128 ? v : 256 - v;
      }
      if (cost < bestCost) {
        bestCost = cost;
        best = f;
      }
    }
    raw[y * (stride + 1)] = best;
    raw.set(candidates[best], y * (stride + 1) + 1);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, channels === 4 ? 6 : 2, 0, 0, 0], 8);
  return Buffer.concat([SIGNATURE, chunk('IHDR', header), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// Compares two pictures over their RGB channels, in square tiles of `tile`
// pixels (so that a change confined to one small element is not lost in the
// whole picture): for each tile the mean absolute difference in levels of 255
// per channel and the share of pixels whose every channel is within `near`
// levels. Returns the whole picture's figures, the worst tile's (highest mean,
// lowest share, each with its tile's top-left corner), the worst line (the
// highest mean, over one row or one column of a tile, of each pixel's largest
// channel difference: a seam one or two pixels wide, which hardly moves its
// tile's mean, stands out there) and a picture of the differences, amplified
// 8 times.
export function comparePictures(a, b, { tile = 40, near = 8 } = {}) {
  if (a.width !== b.width || a.height !== b.height) return { sameSize: false };
  const { width, height } = a;
  const diff = Buffer.alloc(width * height * 4);
  const across = Math.ceil(width / tile);
  const tiles = Math.ceil(height / tile) * across;
  const sums = new Float64Array(tiles);
  const nearCounts = new Float64Array(tiles);
  const counts = new Float64Array(tiles);
  // Per tile row, each column's sum so far; per pixel row, each tile's sum.
  const columnSums = new Float64Array(width);
  const rowSums = new Float64Array(across);
  let worstLine = { value: 0, at: [0, 0], along: 'row' };
  const line = (sum, length, at, along) => {
    if (sum / length > worstLine.value) worstLine = { value: sum / length, at, along };
  };
  for (let y = 0; y < height; y++) {
    const row = Math.floor(y / tile) * across;
    if (y % tile === 0) columnSums.fill(0);
    rowSums.fill(0);
    for (let x = 0; x < width; x++) {
      const p = (y * width + x) * 4;
      const t = row + Math.floor(x / tile);
      const dr = Math.abs(a.data[p] - b.data[p]);
      const dg = Math.abs(a.data[p + 1] - b.data[p + 1]);
      const db = Math.abs(a.data[p + 2] - b.data[p + 2]);
      sums[t] += dr + dg + db;
      counts[t] += 1;
      if (dr <= near && dg <= near && db <= near) nearCounts[t] += 1;
      const largest = Math.max(dr, dg, db);
      columnSums[x] += largest;
      rowSums[Math.floor(x / tile)] += largest;
      diff[p] = Math.min(255, dr * 8);
      diff[p + 1] = Math.min(255, dg * 8);
      diff[p + 2] = Math.min(255, db * 8);
      diff[p + 3] = 255;
    }
    for (let i = 0; i < across; i++) line(rowSums[i], Math.min(tile, width - i * tile), [i * tile, y], 'row');
    if (y % tile === tile - 1 || y === height - 1) {
      const tileTop = y - (y % tile);
      for (let x = 0; x < width; x++) line(columnSums[x], y - tileTop + 1, [x, tileTop], 'column');
    }
  }
  const corner = (t) => [(t % across) * tile, Math.floor(t / across) * tile];
  let worstMean = { value: 0, at: [0, 0] };
  let worstNear = { value: 1, at: [0, 0] };
  let sum = 0;
  let nearCount = 0;
  for (let t = 0; t < tiles; t++) {
    sum += sums[t];
    nearCount += nearCounts[t];
    const mean = sums[t] / (counts[t] * 3);
    const share = nearCounts[t] / counts[t];
    if (mean > worstMean.value) worstMean = { value: mean, at: corner(t) };
    if (share < worstNear.value) worstNear = { value: share, at: corner(t) };
  }
  return {
    sameSize: true,
    mean: sum / (width * height * 3),
    nearShare: nearCount / (width * height),
    worstTileMean: worstMean,
    worstTileNearShare: worstNear,
    worstLine,
    diff: { width, height, data: diff },
  };
}
