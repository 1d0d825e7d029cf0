// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The page: opening a file (picked, dropped, or the built-in example),
// playing it live through the AudioWorklet, the controls, the spectra and
// the meter, and the download through a Worker. Everything runs here; the
// only requests are for the page's own files.
import { Depth, downloadName, kHeaderBytes, readHeader, toPcmGrid } from './audio_file.js';
import { fitsWav } from './render.js';

// What the page holds at most: the decoded samples live three times over
// while a download runs (the page's, the worklet's and the Worker's copy),
// 512 MB each at this size: about 25 minutes of 44.1 kHz stereo.
const kMaxSamples = 2 ** 27;
const kMaxFileBytes = 2 ** 30;
// The rates an AudioContext takes in every current browser.
const kMinRate = 8000;
const kMaxRate = 384000;

const $ = (id) => document.getElementById(id);
const ui = {
  file: $('file'), example: $('example'), message: $('message'), player: $('player'),
  name: $('file-name'), rate: $('fact-rate'), depth: $('fact-depth'), channels: $('fact-channels'),
  length: $('fact-length'), note: $('fact-note'), play: $('play'), seek: $('seek'), time: $('time'),
  bypass: $('bypass'), listen: $('listen'), harmonics: $('harmonics'), harmonicsValue: $('harmonics-value'),
  spectrum: $('spectrum'), meter: $('meter'), meterFill: $('meter-fill'), meterValue: $('meter-value'),
  download: $('download'), progress: $('download-progress'), cancel: $('cancel'), status: $('download-status'),
  overlay: $('drop-overlay'),
};

const controls = { harmonics: 28, listen: false, bypass: false };
let current = null;  // the open file: { name, rate, depth, buffer, context, node, analysers, ... }
let render = null;   // the download under way: { worker }
let opening = 0;     // counts opens, so only the latest one lands

// The effect's module, compiled once and handed to the worklet and the Worker.
const wasm = WebAssembly.compileStreaming
  ? WebAssembly.compileStreaming(fetch('luminaural.wasm'))
  : fetch('luminaural.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
// A failure is reported when a file is opened.
wasm.catch(() => {});

function setState(state) {
  document.body.dataset.state = state;
}

function showMessage(text) {
  ui.message.textContent = text;
  ui.message.hidden = !text;
}

function clock(seconds) {
  const s = Math.max(0, seconds);
  const m = Math.floor(s / 60);
  return `${m}:${String(Math.floor(s % 60)).padStart(2, '0')}`;
}

function rateText(rate) {
  return `${(rate / 1000).toLocaleString('en', { maximumFractionDigits: 3 })} kHz`;
}

function channelsText(n) {
  return n === 1 ? 'mono' : n === 2 ? 'stereo' : `${n} channels`;
}

// Whether this browser can play through the effect at all.
function missingFeature() {
  if (typeof WebAssembly !== 'object') return 'WebAssembly';
  if (typeof AudioWorkletNode === 'undefined' || !window.isSecureContext) return 'AudioWorklet';
  return null;
}

async function open(blob, name) {
  const ticket = ++opening;
  const failed = (text) => {
    if (ticket !== opening) return;
    showMessage(text);
    setState(current ? 'ready' : 'idle');
    document.body.dataset.opened = name;
  };
  showMessage('');
  setState('loading');
  const missing = missingFeature();
  if (missing) {
    return failed(`This browser has no ${missing}, which the page needs to run the effect live. ` +
      'A current Chrome, Edge, Firefox or Safari has it (the page must be served over HTTPS or from this machine).');
  }
  if (blob.size > kMaxFileBytes) {
    return failed(`“${name}” is too long for this page to hold (${Math.round(blob.size / 2 ** 20)} MB). ` +
      'The luminaural renderer takes files of any length.');
  }
  let bytes;
  try {
    bytes = await blob.arrayBuffer();
  } catch {
    return failed(`“${name}” could not be read.`);
  }
  const header = readHeader(new Uint8Array(bytes, 0, Math.min(bytes.byteLength, kHeaderBytes)));
  const rateKnown = header.rate >= kMinRate && header.rate <= kMaxRate;
  const rate = rateKnown ? header.rate : 48000;
  let buffer;
  try {
    // Decoded at the file's own rate, so nothing is resampled before the effect.
    buffer = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
  } catch (error) {
    if (error instanceof RangeError) {
      return failed(`“${name}” is too long for this page to hold. The luminaural renderer takes files of any length.`);
    }
    return failed(`“${name}” cannot be played: this browser cannot decode it. ` +
      'It may be damaged, or in a format the browser does not read.');
  }
  if (buffer.length === 0) return failed(`“${name}” holds no audio.`);
  if (buffer.length * buffer.numberOfChannels > kMaxSamples) {
    return failed(`“${name}” is too long for this page to hold (${clock(buffer.duration)}). ` +
      'The luminaural renderer takes files of any length.');
  }
  if (header.bits) {
    // The file's own integers, as the renderer reads them (see toPcmGrid).
    const channels = [];
    for (let c = 0; c < buffer.numberOfChannels; ++c) channels.push(buffer.getChannelData(c));
    toPcmGrid(channels, header.bits);
  }
  if (header.declaredFrames > 0 && buffer.length < header.declaredFrames) {
    const of = (header.declaredFrames / rate).toFixed(2);
    return failed(`“${name}” is damaged or cut short: ${buffer.duration.toFixed(2)} s of ${of} s decoded.`);
  }
  let module;
  try {
    module = await wasm;
  } catch {
    return failed('The effect could not be loaded (luminaural.wasm). Reload the page to try again.');
  }
  if (ticket !== opening) return;
  await close();
  current = { name, rate, rateKnown, depth: header.depth, buffer, module, frames: buffer.length, position: 0 };
  showFacts(current);
  try {
    await startGraph(current);
  } catch (error) {
    current = null;
    ui.player.hidden = true;
    return failed(`The effect could not start in this browser: ${error.message}`);
  }
  setState('ready');
  // Which open finished last, for the browser test.
  document.body.dataset.opened = name;
}

function showFacts(f) {
  const channels = f.buffer.numberOfChannels;
  ui.player.hidden = false;
  ui.name.textContent = f.name;
  ui.rate.textContent = rateText(f.rate);
  ui.depth.textContent = f.depth;
  ui.channels.textContent = channelsText(channels);
  ui.length.textContent = `${clock(f.buffer.duration)} (${f.frames.toLocaleString('en')} frames)`;
  const notes = [];
  if (!f.rateKnown) notes.push('Its header does not state its rate: the browser decoded it at 48 kHz.');
  if (channels !== 2) {
    notes.push(`The effect works on stereo only: this ${channelsText(channels)} file plays and downloads unchanged.`);
  } else if (f.rate > 50000) {
    notes.push(`Above 50 kHz the effect hears the audio as it would at ${rateText(f.rate >> viewStages(f.rate))}.`);
  }
  ui.note.textContent = notes.join(' ');
  ui.note.hidden = notes.length === 0;
  ui.download.disabled = !fitsWav(f.frames, channels, f.depth);
  ui.status.textContent = ui.download.disabled ? 'Too long for one WAV file.' : '';
  updateTime(0);
}

// Halvings to the 44.1/48 kHz view, as the stream counts them.
function viewStages(rate) {
  let stages = 0;
  while (rate >> stages > 50000 && stages < 3) ++stages;
  return stages;
}

async function startGraph(f) {
  const context = new AudioContext({ sampleRate: f.rate, latencyHint: 'playback' });
  f.context = context;
  await context.audioWorklet.addModule('worklet.js');
  const channels = [];
  for (let c = 0; c < f.buffer.numberOfChannels; ++c) channels.push(f.buffer.getChannelData(c));
  const count = channels.length;
  const node = new AudioWorkletNode(context, 'luminaural', {
    numberOfInputs: 0,
    numberOfOutputs: 3,
    outputChannelCount: [count, count, count],
    processorOptions: { module: f.module, channels, playing: false },
  });
  f.node = node;
  node.port.onmessage = ({ data }) => {
    if (f !== current) return;
    f.position = data.frame;
    if (data.type === 'ended') setPlaying(false);
    if (!seeking) updateTime(f.position);
  };
  node.onprocessorerror = () => {
    if (f !== current) return;
    setPlaying(false);
    showMessage('The effect stopped with an error; open the file again to restart it.');
  };
  const analyser = () => {
    const a = context.createAnalyser();
    a.fftSize = 8192;
    a.smoothingTimeConstant = 0.75;
    a.minDecibels = -130;
    a.maxDecibels = 0;
    return a;
  };
  f.analysers = { output: analyser(), input: analyser(), added: analyser() };
  node.connect(context.destination, 0);
  node.connect(f.analysers.output, 0);
  node.connect(f.analysers.input, 1);
  node.connect(f.analysers.added, 2);
  applyControls();
  setPlaying(false);
  draw();  // the empty grid until it plays
}

async function close() {
  cancelDownload();
  const f = current;
  current = null;
  if (f?.context) await f.context.close().catch(() => {});
}

function setPlaying(playing) {
  if (!current) return;
  current.playing = playing;
  ui.play.textContent = playing ? 'Pause' : 'Play';
}

async function togglePlay() {
  const f = current;
  if (!f) return;
  if (f.playing) {
    f.node.port.postMessage({ type: 'pause' });
    setPlaying(false);
    return;
  }
  await f.context.resume();
  if (f.position >= f.frames) f.position = 0;
  f.node.port.postMessage({ type: 'play' });
  setPlaying(true);
  draw();
}

function updateTime(frame) {
  const f = current;
  if (!f) return;
  ui.seek.value = String(Math.round((frame / f.frames) * 1000));
  const text = `${clock(frame / f.rate)} / ${clock(f.buffer.duration)}`;
  ui.time.textContent = text;
  ui.seek.setAttribute('aria-valuetext', text);
}

let seeking = false;
ui.seek.addEventListener('input', () => {
  const f = current;
  if (!f) return;
  seeking = true;
  const frame = Math.floor((Number(ui.seek.value) / 1000) * f.frames);
  ui.time.textContent = `${clock(frame / f.rate)} / ${clock(f.buffer.duration)}`;
});
ui.seek.addEventListener('change', () => {
  const f = current;
  seeking = false;
  if (!f) return;
  // A seek restarts the effect at the new frame (the worklet does both at once).
  const frame = Math.floor((Number(ui.seek.value) / 1000) * f.frames);
  f.position = frame;
  f.node.port.postMessage({ type: 'seek', frame });
  updateTime(frame);
});

// The controls go to the worklet as parameter values from the next render
// quantum on; the stream crossfades mode changes itself.
function applyControls() {
  ui.harmonicsValue.textContent = String(controls.harmonics);
  ui.bypass.setAttribute('aria-pressed', String(controls.bypass));
  ui.listen.setAttribute('aria-pressed', String(controls.listen));
  const f = current;
  if (!f?.node) return;
  const now = f.context.currentTime;
  f.node.parameters.get('harmonics').setValueAtTime(controls.harmonics, now);
  f.node.parameters.get('listen').setValueAtTime(controls.listen ? 1 : 0, now);
  f.node.parameters.get('bypass').setValueAtTime(controls.bypass ? 1 : 0, now);
}

ui.harmonics.addEventListener('input', () => {
  controls.harmonics = Number(ui.harmonics.value);
  applyControls();
});
ui.bypass.addEventListener('click', () => {
  controls.bypass = !controls.bypass;
  applyControls();
});
ui.listen.addEventListener('click', () => {
  controls.listen = !controls.listen;
  applyControls();
});
ui.play.addEventListener('click', togglePlay);

document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey || !current) return;
  const target = event.target;
  const typing = target instanceof HTMLInputElement || target instanceof HTMLButtonElement;
  if (event.key === ' ' && !typing) {
    event.preventDefault();
    togglePlay();
  } else if ((event.key === 'b' || event.key === 'B') && !(target instanceof HTMLInputElement && target.type === 'file')) {
    ui.bypass.click();
  } else if (event.key === 'l' || event.key === 'L') {
    ui.listen.click();
  }
});

// Opening files.
ui.file.addEventListener('change', () => {
  const file = ui.file.files?.[0];
  if (file) open(file, file.name);
  ui.file.value = '';
});
ui.example.addEventListener('click', async () => {
  let blob;
  try {
    const response = await fetch('example.flac');
    if (!response.ok) throw new Error(String(response.status));
    blob = await response.blob();
  } catch {
    showMessage('The built-in example could not be loaded. Reload the page to try again.');
    return;
  }
  await open(blob, 'example.flac');
  if (current?.name === 'example.flac' && !current.playing) togglePlay();
});

let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  if (!event.dataTransfer?.types.includes('Files')) return;
  event.preventDefault();
  ++dragDepth;
  document.body.classList.add('dragging');
});
document.addEventListener('dragover', (event) => {
  if (event.dataTransfer?.types.includes('Files')) event.preventDefault();
});
document.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    document.body.classList.remove('dragging');
  }
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  const file = event.dataTransfer?.files?.[0];
  if (file) open(file, file.name);
});

// The download, rendered in a Worker.
function cancelDownload() {
  if (!render) return;
  render.worker.terminate();
  render = null;
  ui.progress.hidden = true;
  ui.cancel.hidden = true;
  ui.download.disabled = false;
  ui.status.textContent = 'Download cancelled.';
}

ui.cancel.addEventListener('click', () => {
  cancelDownload();
  ui.download.focus();
});

ui.download.addEventListener('click', () => {
  const f = current;
  if (!f || render) return;
  const worker = new Worker('render_worker.js', { type: 'module' });
  render = { worker };
  const channels = [];
  for (let c = 0; c < f.buffer.numberOfChannels; ++c) channels.push(f.buffer.getChannelData(c));
  const name = downloadName(f.name);
  ui.download.disabled = true;
  ui.progress.hidden = false;
  ui.progress.value = 0;
  ui.cancel.hidden = false;
  ui.status.textContent = `Rendering ${name}…`;
  const finish = () => {
    render = null;
    ui.progress.hidden = true;
    ui.cancel.hidden = true;
    ui.download.disabled = false;
    worker.terminate();
  };
  worker.onmessage = ({ data }) => {
    if (render?.worker !== worker) return;
    if (data.type === 'progress') {
      ui.progress.value = data.done / data.frames;
    } else if (data.type === 'done') {
      finish();
      const url = URL.createObjectURL(data.blob);
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      const mb = (data.blob.size / 2 ** 20).toFixed(1);
      ui.status.textContent = `Saved ${name} (${f.depth === Depth.kFloat ? '32-bit float' : f.depth}, ${mb} MB).`;
    } else {
      finish();
      ui.status.textContent = `The download failed: ${data.message}`;
    }
  };
  worker.onerror = (event) => {
    if (render?.worker !== worker) return;
    finish();
    ui.status.textContent = `The download failed: ${event.message || 'the rendering thread stopped'}.`;
  };
  worker.postMessage({ module: f.module, channels, rate: f.rate, depth: f.depth, controls: { ...controls } });
});

// The spectra and the meter, drawn while the player is shown.
const colours = { input: '#4c8fd6', output: '#e0573f', added: '#3fb56b' };
let drawing = false;
function draw() {
  if (drawing) return;
  drawing = true;
  requestAnimationFrame(frame);
}
let meterShown = 0;
function frame(time) {
  drawing = false;
  const f = current;
  if (!f?.analysers) return;
  const canvas = ui.spectrum;
  const scale = window.devicePixelRatio || 1;
  const width = Math.round(canvas.clientWidth * scale), height = Math.round(canvas.clientHeight * scale);
  if (width && (canvas.width !== width || canvas.height !== height)) {
    canvas.width = width;
    canvas.height = height;
  }
  const g = canvas.getContext('2d');
  const w = canvas.width, h = canvas.height;
  g.clearRect(0, 0, w, h);
  const low = 20, high = Math.min(20000, f.rate / 2);
  const x = (hz) => (Math.log(hz / low) / Math.log(high / low)) * w;
  const top = -10, bottom = -120;
  const y = (db) => ((top - db) / (top - bottom)) * h;
  g.lineWidth = 1;
  g.strokeStyle = 'rgba(255,255,255,0.08)';
  g.fillStyle = 'rgba(255,255,255,0.45)';
  g.font = `${11 * scale}px system-ui, sans-serif`;
  for (const hz of [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]) {
    if (hz > high) continue;
    g.beginPath();
    g.moveTo(x(hz), 0);
    g.lineTo(x(hz), h);
    g.stroke();
    g.fillText(hz >= 1000 ? `${hz / 1000}k` : String(hz), x(hz) + 3 * scale, h - 4 * scale);
  }
  for (let db = -20; db > bottom; db -= 20) {
    g.beginPath();
    g.moveTo(0, y(db));
    g.lineTo(w, y(db));
    g.stroke();
    g.fillText(`${db} dB`, 3 * scale, y(db) - 3 * scale);
  }
  const bins = new Float32Array(f.analysers.input.frequencyBinCount);
  const binHz = f.rate / f.analysers.input.fftSize;
  for (const name of ['input', 'output', 'added']) {
    f.analysers[name].getFloatFrequencyData(bins);
    g.strokeStyle = colours[name];
    g.lineWidth = 2 * scale;
    g.beginPath();
    // One point per pixel column: between bins where they are wider than a
    // column (the lows), the loudest bin under it where they are narrower.
    for (let px = 0; px <= w; px += scale) {
      const from = low * (high / low) ** (px / w) / binHz, to = low * (high / low) ** ((px + scale) / w) / binHz;
      let db;
      if (to - from < 1) {
        const b = Math.min(Math.floor(from), bins.length - 2), t = from - b;
        db = bins[b] * (1 - t) + bins[b + 1] * t;
      } else {
        db = -Infinity;
        for (let b = Math.floor(from); b < Math.ceil(to) && b < bins.length; ++b) db = Math.max(db, bins[b]);
      }
      const py = y(Math.max(bottom, Number.isFinite(db) ? db : bottom));
      if (px === 0) g.moveTo(px, py);
      else g.lineTo(px, py);
    }
    g.stroke();
  }
  // The meter: the RMS of what is added, over the analyser's last 8192 frames.
  const samples = new Float32Array(f.analysers.added.fftSize);
  f.analysers.added.getFloatTimeDomainData(samples);
  let sum = 0;
  for (const s of samples) sum += s * s;
  const db = sum > 0 ? 10 * Math.log10(sum / samples.length) : -Infinity;
  const shown = Math.max(-60, Math.min(0, db));
  ui.meterFill.style.width = `${((shown + 60) / 60) * 100}%`;
  if (time - meterShown > 250) {
    meterShown = time;
    const text = Number.isFinite(db) && db > -100 ? `${db.toFixed(1)} dB` : '–∞ dB';
    ui.meterValue.textContent = text;
    ui.meter.setAttribute('aria-valuenow', String(Math.round(shown)));
    ui.meter.setAttribute('aria-valuetext', Number.isFinite(db) && db > -100 ? `${db.toFixed(0)} dB RMS` : 'silent');
  }
  if (f.playing || sum > 0) draw();
}

window.addEventListener('resize', draw);

const missing = missingFeature();
if (missing) {
  showMessage(`This browser has no ${missing}, which the page needs to run the effect live. ` +
    'A current Chrome, Edge, Firefox or Safari has it (the page must be served over HTTPS or from this machine).');
  ui.file.disabled = true;
  ui.example.disabled = true;
  setState('unsupported');
} else {
  setState('idle');
}
