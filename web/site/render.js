// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The download: a whole decoded file through a fresh stream, as the
// renderer runs it, to a WAV file's bytes. Blocks of 576 frames (the
// renderer's), the controls as they are when the download starts. A
// 16-bit source is written as the chain's 16-bit output; a deeper one
// keeps its depth, the chain running on its 16-bit views and the output
// keeping what they dropped (24- and 32-bit sources as integers, float
// ones as floats). Above 50 kHz the first latency frames of the output are
// dropped and the last ones flushed out with silence, so the output lines
// up with the input. Mono and multichannel audio is written unchanged.
import { Stream } from './engine.js';
import { Depth, bytesPer, kMaxWavData, wavHeader } from './audio_file.js';

export const kRenderBlockFrames = 576;

// Round to nearest, halves to even, as the renderer's conversions round.
function roundEven(v) {
  const r = Math.round(v);
  return r - v === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

// A float sample as a `bits`-bit integer: x * 2^(bits - 1) to nearest,
// clipped, NaN as 0 (exact for samples a `bits`-bit decoder produced).
function pcmFrom(x, bits) {
  if (Number.isNaN(x)) return 0;
  const top = 2 ** (bits - 1);
  return roundEven(Math.min(Math.max(x * top, -top), top - 1));
}

// Collects the data chunk in parts of about 1 MB.
class DataWriter {
  constructor(bytesPerFrame) {
    this.parts = [];
    this.size = Math.max(1, Math.floor(1048576 / bytesPerFrame)) * bytesPerFrame;
    this.next();
  }
  next() {
    this.buffer = new ArrayBuffer(this.size);
    this.view = new DataView(this.buffer);
    this.at = 0;
  }
  room(bytes) {
    if (this.at + bytes > this.size) this.flush();
  }
  flush() {
    if (this.at > 0) this.parts.push(new Uint8Array(this.buffer, 0, this.at));
    this.next();
  }
  sample(value, depth) {
    const v = this.view;
    if (depth === Depth.k16) {
      v.setInt16(this.at, value, true);
      this.at += 2;
    } else if (depth === Depth.k24) {
      v.setUint8(this.at, value & 0xff);
      v.setInt16(this.at + 1, value >> 8, true);
      this.at += 3;
    } else if (depth === Depth.k32) {
      v.setInt32(this.at, value, true);
      this.at += 4;
    } else {
      v.setFloat32(this.at, value, true);
      this.at += 4;
    }
  }
}

// Whether a file of this shape fits a WAV file.
export function fitsWav(frames, channelCount, depth) {
  return frames * channelCount * bytesPer(depth) <= kMaxWavData;
}

// `channels`: the decoded Float32Arrays. Returns the WAV file's parts (for
// a Blob). `onProgress(framesDone)` after each block; `cancelled()` is
// asked as often and stops the render (returning null).
export function renderWav({ exports, channels, rate, depth, controls, onProgress, cancelled }) {
  const count = channels.length;
  const frames = channels[0].length;
  const stream = new Stream(exports, rate);
  try {
    stream.setControls(controls.harmonics, controls.listen, controls.bypass);
    const out = new DataWriter(count * bytesPer(depth));
    const bits = depth === Depth.k32 ? 32 : 24;
    const block = kRenderBlockFrames;
    if (count !== 2) {
      // Not stereo: the effect leaves it as it is, at its depth.
      for (let at = 0; at < frames; at += block) {
        const n = Math.min(block, frames - at);
        if (depth === Depth.k16) {
          // The 16-bit rule through the module, a channel at a time.
          const views = [];
          for (const channel of channels) {
            stream.left.set(channel.subarray(at, at + n));
            stream.views(n);
            views.push(stream.samples.slice(0, 2 * n));
          }
          out.room(n * count * 2);
          for (let i = 0; i < n; ++i) for (let c = 0; c < count; ++c) out.sample(views[c][2 * i], depth);
        } else {
          out.room(n * count * bytesPer(depth));
          for (let i = 0; i < n; ++i) {
            for (let c = 0; c < count; ++c) {
              const x = channels[c][at + i];
              out.sample(depth === Depth.kFloat ? x : pcmFrom(x, bits), depth);
            }
          }
        }
        onProgress?.(at + n);
        if (cancelled?.()) return null;
      }
    } else {
      const [left, right] = channels;
      let skip = stream.latency;
      // One block through the stream; null input is the tail's silence.
      const run = (at, n) => {
        const silent = at === null;
        if (depth === Depth.k16) {
          if (silent) {
            stream.samples.fill(0, 0, 2 * n);
          } else {
            stream.left.set(left.subarray(at, at + n));
            stream.right.set(right.subarray(at, at + n));
            stream.views(n);
          }
          stream.process(n);
        } else if (depth === Depth.kFloat) {
          if (silent) {
            stream.left.fill(0, 0, n);
            stream.right.fill(0, 0, n);
          } else {
            stream.left.set(left.subarray(at, at + n));
            stream.right.set(right.subarray(at, at + n));
          }
          stream.processFloat(n);
        } else {
          const pcm = stream.pcm;
          for (let i = 0; i < n; ++i) {
            pcm[2 * i] = silent ? 0 : pcmFrom(left[at + i], bits);
            pcm[2 * i + 1] = silent ? 0 : pcmFrom(right[at + i], bits);
          }
          stream.processPcm(n, bits);
        }
        const from = Math.min(skip, n);
        skip -= from;
        out.room((n - from) * 2 * bytesPer(depth));
        for (let i = from; i < n; ++i) {
          if (depth === Depth.k16) {
            out.sample(stream.samples[2 * i], depth);
            out.sample(stream.samples[2 * i + 1], depth);
          } else if (depth === Depth.kFloat) {
            out.sample(stream.left[i], depth);
            out.sample(stream.right[i], depth);
          } else {
            // The stream's samples are right-justified `bits`-bit integers.
            out.sample(stream.pcm[2 * i], depth);
            out.sample(stream.pcm[2 * i + 1], depth);
          }
        }
      };
      for (let at = 0; at < frames; at += block) {
        run(at, Math.min(block, frames - at));
        onProgress?.(Math.min(at + block, frames));
        if (cancelled?.()) return null;
      }
      // What the view's filters still hold (above 50 kHz).
      for (let tail = stream.latency; tail > 0; tail -= block) run(null, Math.min(block, tail));
    }
    out.flush();
    return [wavHeader(count, rate, depth, frames), ...out.parts];
  } finally {
    stream.free();
  }
}
