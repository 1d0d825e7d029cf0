// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// What the page needs to know of a file before and after the browser
// decodes it: its rate and depth from its header (the browser's decoder
// tells neither, and decoding at another rate than the file's would
// resample it), the length it declares, the download's name, and WAV
// writing at the depth the renderer writes.

// A source's depth as the renderer names it.
export const Depth = { k16: '16-bit', k24: '24-bit', k32: '32-bit', kFloat: 'float' };

function ascii(bytes, at, length) {
  return String.fromCharCode(...bytes.subarray(at, at + length));
}

// The first 64 KB of a file are enough for every header read here.
export const kHeaderBytes = 65536;

// { format, rate, depth, declaredFrames } from a file's first bytes: rate
// 0 where the header does not say it, declaredFrames -1 where the length
// is not stated exactly. Depths follow the renderer: 20 and 24 bits are
// 24-bit, 32-bit integers 32-bit, floats float, everything else
// (fewer bits, lossy and companded codecs) 16-bit.
export function readHeader(bytes) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const info = { format: 'unknown', rate: 0, depth: Depth.k16, bits: 0, declaredFrames: -1 };
  const tag = bytes.length >= 12 ? ascii(bytes, 0, 4) : '';
  const pcmDepth = (bits) => (bits <= 16 ? Depth.k16 : bits <= 24 ? Depth.k24 : Depth.k32);
  if ((tag === 'RIFF' || tag === 'RF64') && ascii(bytes, 8, 4) === 'WAVE') {
    info.format = 'WAV';
    for (let at = 12; at + 8 <= bytes.length; ) {
      const id = ascii(bytes, at, 4);
      const size = v.getUint32(at + 4, true);
      if (id === 'fmt ' && at + 24 <= bytes.length) {
        let code = v.getUint16(at + 8, true);
        info.rate = v.getUint32(at + 12, true);
        const bits = v.getUint16(at + 22, true);
        if (code === 0xfffe && at + 34 <= bytes.length) code = v.getUint16(at + 32, true);
        if (code === 3) info.depth = Depth.kFloat;
        else if (code === 1) {
          info.depth = pcmDepth(bits);
          info.bits = bits;
        }
        break;
      }
      at += 8 + size + (size & 1);
    }
  } else if (tag === 'fLaC' && bytes.length >= 26) {
    // STREAMINFO, the first metadata block: 20 bits of rate, 3 of channels,
    // 5 of bits per sample, 36 of total samples (0: unknown).
    info.format = 'FLAC';
    const s = 8;
    info.rate = (bytes[s + 10] << 12) | (bytes[s + 11] << 4) | (bytes[s + 12] >> 4);
    info.bits = (((bytes[s + 12] & 1) << 4) | (bytes[s + 13] >> 4)) + 1;
    info.depth = pcmDepth(info.bits);
    const total = (bytes[s + 13] & 0x0f) * 2 ** 32 + v.getUint32(s + 14);
    if (total > 0) info.declaredFrames = total;
  } else if (tag === 'FORM' && (ascii(bytes, 8, 4) === 'AIFF' || ascii(bytes, 8, 4) === 'AIFC')) {
    info.format = 'AIFF';
    for (let at = 12; at + 8 <= bytes.length; ) {
      const id = ascii(bytes, at, 4);
      const size = v.getUint32(at + 4);
      if (id === 'COMM' && at + 26 <= bytes.length) {
        const bits = v.getUint16(at + 14);
        // The rate as an 80-bit extended float: exponent, then a 64-bit mantissa.
        const exponent = (v.getUint16(at + 16) & 0x7fff) - 16383;
        info.rate = Math.round(v.getUint32(at + 18) * 2 ** (exponent - 31));
        const compression = size >= 22 && at + 30 <= bytes.length ? ascii(bytes, at + 26, 4) : 'NONE';
        if (/^(fl32|FL32|fl64|FL64)$/.test(compression)) info.depth = Depth.kFloat;
        else if (/^(NONE|sowt|twos)$/.test(compression)) {
          info.depth = pcmDepth(bits);
          info.bits = bits;
        }
        break;
      }
      at += 8 + size + (size & 1);
    }
  } else if (tag === 'OggS') {
    // The first packet names the codec: Opus always decodes at 48 kHz,
    // Vorbis states its rate.
    const text = ascii(bytes, 0, Math.min(bytes.length, 256));
    const vorbis = text.indexOf('\x01vorbis');
    if (text.includes('OpusHead')) {
      info.format = 'Opus';
      info.rate = 48000;
    } else if (vorbis >= 0 && vorbis + 16 <= bytes.length) {
      info.format = 'Ogg Vorbis';
      info.rate = v.getUint32(vorbis + 12, true);
    }
  } else {
    info.rate = mpegRate(bytes);
    if (info.rate) info.format = 'MPEG audio';
  }
  return info;
}

// The rate of an MPEG audio stream (MP3, MP2) or an ADTS AAC stream from its
// first frame header, after any ID3v2 tag; 0 if there is none.
function mpegRate(bytes) {
  let at = 0;
  if (ascii(bytes, 0, 3) === 'ID3' && bytes.length >= 10) {
    at = 10 + ((bytes[6] & 0x7f) << 21) + ((bytes[7] & 0x7f) << 14) + ((bytes[8] & 0x7f) << 7) + (bytes[9] & 0x7f);
  }
  for (const end = Math.min(bytes.length - 4, at + 4096); at < end; ++at) {
    if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) continue;
    const b1 = bytes[at + 1], b2 = bytes[at + 2];
    if ((b1 & 0x06) === 0) {
      // ADTS (layer bits 00): a 4-bit rate index.
      const rates = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
      const rate = rates[(b2 >> 2) & 0x0f];
      if (rate) return rate;
      continue;
    }
    const version = (b1 >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const index = (b2 >> 2) & 3;
    if (version === 1 || index === 3) continue;
    const base = [44100, 48000, 32000][index];
    return version === 3 ? base : version === 2 ? base / 2 : base / 4;
  }
  return 0;
}

// Browsers' decoders do not all scale integer PCM alike: n / 2^(bits - 1)
// is the usual reading (and the renderer's), but some divide positive
// samples by 2^(bits - 1) - 1, or by what a 32-bit sample's largest value
// makes of it. For a lossless source of 16 or 24 bits this finds the
// scale that puts every decoded sample on the source's integer grid and
// rewrites the samples as n / 2^(bits - 1), exactly the renderer's
// reading; true when it did. A decoder that matches none (so its samples
// are not the file's integers) leaves them as decoded.
export function toPcmGrid(channels, bits) {
  if (bits !== 16 && bits !== 24) return false;
  const full = 2 ** (bits - 1);
  // A float32 holds 24 significant bits: a 24-bit sample near full scale is
  // within a quarter of its integer, a 16-bit one far closer.
  const tolerance = bits === 16 ? 1 / 64 : 1 / 4;
  for (const positive of [full, full - 1, (2 ** 31 - 1) / 2 ** (32 - bits)]) {
    const fits = channels.every((x) => {
      for (let i = 0; i < x.length; ++i) {
        const v = x[i] * (x[i] > 0 ? positive : full);
        if (!(Math.abs(v - Math.round(v)) <= tolerance) || v > full - 1 || v < -full) return false;
      }
      return true;
    });
    if (!fits) continue;
    if (positive !== full) {
      for (const x of channels) {
        for (let i = 0; i < x.length; ++i) x[i] = Math.round(x[i] * (x[i] > 0 ? positive : full)) / full;
      }
    }
    return true;
  }
  return false;
}

// The download's name, as the renderer names a file it writes to WAV: the
// input's name with its extension replaced (or added).
export function downloadName(name) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '.wav';
}

// The bytes per sample a depth is written with.
export function bytesPer(depth) {
  return depth === Depth.k16 ? 2 : depth === Depth.k24 ? 3 : 4;
}

// A WAV file's header for `frames` frames: plain PCM or float for up to two
// channels, WAVE_FORMAT_EXTENSIBLE beyond, as common readers expect.
export function wavHeader(channels, rate, depth, frames) {
  const bytes = bytesPer(depth);
  const extensible = channels > 2;
  const fmtSize = extensible ? 40 : 16;
  const dataSize = frames * channels * bytes;
  const header = new ArrayBuffer(20 + fmtSize + 8);
  const v = new DataView(header);
  const text = (at, s) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  const code = depth === Depth.kFloat ? 3 : 1;
  text(0, 'RIFF');
  v.setUint32(4, 12 + fmtSize + 8 + dataSize + (dataSize & 1), true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  v.setUint32(16, fmtSize, true);
  v.setUint16(20, extensible ? 0xfffe : code, true);
  v.setUint16(22, channels, true);
  v.setUint32(24, rate, true);
  v.setUint32(28, rate * channels * bytes, true);
  v.setUint16(32, channels * bytes, true);
  v.setUint16(34, bytes * 8, true);
  if (extensible) {
    v.setUint16(36, 22, true);
    v.setUint16(38, bytes * 8, true);
    v.setUint32(40, 0, true);  // no speaker positions claimed
    // The subformat GUID: the format code, then the fixed tail.
    v.setUint16(44, code, true);
    [0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71].forEach((b, i) =>
      v.setUint8(46 + i, b));
  }
  text(20 + fmtSize, 'data');
  v.setUint32(24 + fmtSize, dataSize, true);
  return new Uint8Array(header);
}

// The largest data a WAV file holds (its sizes are 32-bit).
export const kMaxWavData = 0xffffffff - 64;
