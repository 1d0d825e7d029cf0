// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The live path, on the audio thread: plays the decoded file it was given
// through one stream, one render quantum (128 frames) per process() call.
// It reads the file itself, frame for frame, so a seek lands on an exact
// frame and restarts the stream there, as a transport locate does in the
// plug-ins.
//
// Controls are k-rate AudioParams, read at the start of every quantum and
// handed to the stream before it runs, so a change takes effect in the
// next quantum (a mode change crossfading over 128 frames), and an
// OfflineAudioContext can schedule them at exact frames.
//
// Outputs: 0 the effect's output; 1 the input, delayed as the output is
// (above 50 kHz the view's filters delay it); 2 what the effect adds (the
// output less the input; in Listen the output itself). 1 and 2 feed the
// page's spectra and meter.
//
// Messages from the page: { type: 'play' | 'pause' }, { type: 'seek',
// frame }. To the page: { type: 'position', frame } about ten times a
// second while playing, and { type: 'ended' } at the end of the file.
import { Stream, instantiate } from './engine.js';

const kQuantum = 128;

class LuminauralProcessor extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    return [
      { name: 'harmonics', defaultValue: 28, minValue: 0, maxValue: 100, automationRate: 'k-rate' },
      { name: 'listen', defaultValue: 0, minValue: 0, maxValue: 1, automationRate: 'k-rate' },
      { name: 'bypass', defaultValue: 0, minValue: 0, maxValue: 1, automationRate: 'k-rate' },
    ];
  }

  // processorOptions: { module (the compiled WebAssembly.Module), channels
  // (the file's Float32Arrays, at this context's rate), playing }.
  constructor(options) {
    super();
    const { module, channels, playing } = options.processorOptions;
    this.channels = channels;
    this.frames = channels[0].length;
    this.stereo = channels.length === 2;
    this.stream = new Stream(instantiate(module), sampleRate);
    this.latency = this.stereo ? this.stream.latency : 0;  // other shapes pass undelayed
    // The input's delay line for outputs 1 and 2: latency frames per channel.
    this.delay = channels.map(() => new Float32Array(this.latency + kQuantum));
    this.position = 0;
    this.playing = !!playing;
    this.harmonics = -1;  // no controls applied yet
    this.reportEvery = Math.round(sampleRate / 10);
    this.sinceReport = 0;
    this.port.onmessage = ({ data }) => this.message(data);
  }

  message(data) {
    if (data.type === 'play') {
      if (this.position >= this.frames) this.seek(0);
      this.playing = true;
    } else if (data.type === 'pause') {
      this.playing = false;
    } else if (data.type === 'seek') {
      this.seek(Math.max(0, Math.min(this.frames, Math.floor(data.frame))));
    }
  }

  seek(frame) {
    this.position = frame;
    this.stream.restart();
    for (const d of this.delay) d.fill(0);
    this.port.postMessage({ type: 'position', frame });
  }

  applyControls(parameters) {
    const harmonics = Math.round(parameters.harmonics[0]);
    const listen = parameters.listen[0] > 0;
    const bypass = parameters.bypass[0] > 0;
    if (harmonics === this.harmonics && listen === this.listenOn && bypass === this.bypassOn) return;
    this.harmonics = harmonics;
    this.listenOn = listen;
    this.bypassOn = bypass;
    this.stream.setControls(harmonics, listen, bypass);
    this.listen = listen && !bypass;
  }

  // Nothing here allocates: a quantum copies between arrays that live as
  // long as the file, so the garbage collector has nothing to do.
  process(inputs, outputs, parameters) {
    const out = outputs[0], dry = outputs[1], added = outputs[2];
    this.applyControls(parameters);
    if (!this.playing || this.position >= this.frames) return true;  // silence
    const n = Math.min(kQuantum, out[0].length, this.frames - this.position);
    const at = this.position;
    const s = this.stream;
    if (this.stereo) {
      const left = this.channels[0], right = this.channels[1], l = s.left, r = s.right;
      for (let i = 0; i < n; ++i) {
        l[i] = left[at + i];
        r[i] = right[at + i];
      }
      s.processFloat(n);
    }
    const latency = this.latency;
    for (let c = 0; c < out.length; ++c) {
      const source = this.channels[c];
      const o = out[c];
      const result = this.stereo ? (c === 0 ? s.left : s.right) : null;
      // The input as the output stands for it: latency frames earlier.
      const d = this.delay[c];
      d.copyWithin(0, n, latency + n);
      for (let i = 0; i < n; ++i) {
        const x = source[at + i];
        o[i] = result ? result[i] : x;
        d[latency + i] = x;
      }
      if (dry?.[c]) {
        const y = dry[c];
        for (let i = 0; i < n; ++i) y[i] = d[i];
      }
      if (added?.[c]) {
        const a = added[c];
        for (let i = 0; i < n; ++i) a[i] = this.listen ? o[i] : o[i] - d[i];
      }
    }
    this.position += n;
    this.sinceReport += n;
    if (this.position >= this.frames) {
      this.playing = false;
      this.port.postMessage({ type: 'ended', frame: this.position });
    } else if (this.sinceReport >= this.reportEvery) {
      this.sinceReport = 0;
      this.port.postMessage({ type: 'position', frame: this.position });
    }
    return true;
  }
}

registerProcessor('luminaural', LuminauralProcessor);
