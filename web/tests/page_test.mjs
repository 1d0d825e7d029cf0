// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The page in headless Chromium, compared with the native renderer:
//   1. the download of a 16-bit WAV has exactly luminaural's samples at
//      Harmonics 0, 28, 73 and 100 and with Listen;
//   2. the worklet in an OfflineAudioContext gives the stream's bytes with
//      Bypass, Listen and the level switched at quantum boundaries: each
//      stretch is the renderer's output in that mode, each switch the
//      crossfade between two of them; and a seek restarts the effect;
//   3. a 96 kHz 24-bit file downloads as luminaural writes it (24 bits,
//      through the 48 kHz view, lined up with the input);
//   4. a damaged FLAC and a text file named .flac get the page's message,
//      and the open file stays as it was;
//   5. screenshots of the page playing the built-in example, desktop and
//      phone sized.
// Every request the page makes must go to the page's own server.
//
//   node page_test.mjs --site DIR --modules NODE_MODULES --chromium PATH --luminaural PATH --out DIR
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { staticHandler } = await import(path.join(here, '..', 'serve.mjs'));

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const need of ['site', 'modules', 'chromium', 'luminaural', 'out']) {
  if (!args[need]) throw new Error(`missing --${need}`);
}
if (!fs.existsSync(args.luminaural)) {
  console.log(`FAILED: no renderer at ${args.luminaural} to compare with: build the default preset first`);
  process.exit(1);
}
const puppeteer = createRequire(path.join(args.modules, 'x.js'))('puppeteer-core');

const out = args.out;
fs.rmSync(out, { recursive: true, force: true });
const inputs = path.join(out, 'inputs');
fs.mkdirSync(inputs, { recursive: true });

let failures = 0, passes = 0;
function check(ok, what) {
  if (ok) {
    ++passes;
    console.log(`ok: ${what}`);
  } else {
    ++failures;
    console.log(`FAILED: ${what}`);
  }
}

// ---- Test signals: music-like, with the parts the effect reacts to.

// A small deterministic generator, so every run has the same files.
function noise(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 31 - 1;
  };
}

// Stereo frames in [-1, 1): a chord, bright noise hits on a beat with a
// first-difference high-pass, and a last stretch driven hard into the
// limits (the effect's clipping).
function music(rate, seconds) {
  const frames = Math.round(rate * seconds);
  const left = new Float64Array(frames), right = new Float64Array(frames);
  const random = noise(12345);
  let last = 0;
  for (let i = 0; i < frames; ++i) {
    const t = i / rate;
    const beat = t % 0.25;
    const hit = Math.exp(-beat * 30);
    const n = random();
    const bright = (n - last) * 0.5;
    last = n;
    const chord = 0.25 * Math.sin(2 * Math.PI * 220 * t) + 0.18 * Math.sin(2 * Math.PI * 277.18 * t) +
      0.15 * Math.sin(2 * Math.PI * 329.63 * t + 0.3) + 0.05 * Math.sin(2 * Math.PI * 3520 * t);
    const kick = 0.5 * Math.exp(-beat * 12) * Math.sin(2 * Math.PI * (60 + 90 * Math.exp(-beat * 20)) * t);
    const hot = t > seconds * 0.8 ? 2.2 : 1;
    left[i] = hot * (0.6 * chord + kick + 0.5 * hit * bright);
    right[i] = hot * (0.5 * chord + kick * 0.8 + 0.3 * hit * bright * (i % 3 ? 1 : -1));
  }
  return { left, right, frames };
}

function wav(channels, rate, bits, frames, sampleAt) {
  const bytes = bits / 8;
  const data = Buffer.alloc(frames * channels * bytes);
  for (let i = 0; i < frames; ++i) {
    for (let c = 0; c < channels; ++c) {
      const at = (i * channels + c) * bytes;
      const v = sampleAt(i, c);
      if (bits === 16) data.writeInt16LE(v, at);
      else data.writeIntLE(v, at, 3);
    }
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels * bytes, 28);
  header.writeUInt16LE(channels * bytes, 32);
  header.writeUInt16LE(bits, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

function quantise(x, top) {
  return Math.max(-top, Math.min(top - 1, Math.round(x * top)));
}

// The data chunk of a PCM WAV file, and its format.
function readWav(file) {
  const b = fs.readFileSync(file);
  let at = 12, format = null;
  while (at + 8 <= b.length) {
    const id = b.toString('latin1', at, at + 4), size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') format = { channels: b.readUInt16LE(at + 10), rate: b.readUInt32LE(at + 12), bits: b.readUInt16LE(at + 22) };
    if (id === 'data') return { ...format, data: b.subarray(at + 8, at + 8 + size) };
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// Where two WAV files' samples first differ ('' when they are the same).
function sameSamples(file, reference) {
  const a = readWav(file), b = readWav(reference);
  if (a.channels !== b.channels || a.rate !== b.rate || a.bits !== b.bits) {
    return `format ${a.channels}/${a.rate}/${a.bits} against ${b.channels}/${b.rate}/${b.bits}`;
  }
  if (a.data.length !== b.data.length) return `${a.data.length} data bytes against ${b.data.length}`;
  const frameBytes = a.channels * (a.bits / 8);
  for (let i = 0; i < a.data.length; ++i) {
    if (a.data[i] !== b.data[i]) {
      const frame = Math.floor(i / frameBytes), channel = Math.floor((i % frameBytes) / (a.bits / 8));
      let count = 0;
      for (let f = 0; f < a.data.length; f += frameBytes) if (!a.data.subarray(f, f + frameBytes).equals(b.data.subarray(f, f + frameBytes))) ++count;
      return `first difference at frame ${frame}, channel ${channel}; ${count} frames differ`;
    }
  }
  return '';
}

function luminaural(input, output, options = []) {
  execFileSync(args.luminaural, ['-q', '-y', '--no-tags', ...options, input, output], { stdio: 'inherit' });
}

const rate16 = 44100;
const m16 = music(rate16, 4);
const in16 = path.join(inputs, 'song.wav');
fs.writeFileSync(in16, wav(2, rate16, 16, m16.frames, (i, c) => quantise((c ? m16.right : m16.left)[i], 32768)));
const inMono = path.join(inputs, 'mono.wav');
fs.writeFileSync(inMono, wav(1, rate16, 16, m16.frames, (i) => quantise(m16.left[i], 32768)));
const m96 = music(96000, 2);
const in96 = path.join(inputs, 'hires.wav');
// 24 bits with detail below the 16-bit step (a quiet tone at -110 dBFS).
fs.writeFileSync(in96, wav(2, 96000, 24, m96.frames, (i, c) =>
  quantise(0.9 * (c ? m96.right : m96.left)[i] + 3e-6 * Math.sin(i * 0.01 * (c + 1)), 8388608)));
// A FLAC cut short with a garbled stretch, and text with a FLAC name.
const example = fs.readFileSync(path.join(args.site, 'example.flac'));
const damaged = Buffer.from(example.subarray(0, Math.floor(example.length / 2)));
damaged.fill(0x5a, 20000, 20400);
fs.writeFileSync(path.join(inputs, 'damaged.flac'), damaged);
fs.writeFileSync(path.join(inputs, 'notes.flac'), 'These are my notes, not music.\n'.repeat(40));

// ---- The page's server: the site, and the inputs for the offline check.
const site = staticHandler(args.site);
const files = staticHandler(inputs);
const server = http.createServer((request, response) => {
  if (request.url.startsWith('/test-inputs/')) {
    request.url = request.url.slice('/test-inputs'.length);
    files(request, response);
  } else {
    site(request, response);
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'luminaural-chromium-'));
const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
  '--autoplay-policy=no-user-gesture-required'];
// Chromium refuses to start as root with its sandbox; users are not root.
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: args.chromium, headless: true, args: flags,
  defaultViewport: { width: 1100, height: 1000 }, ignoreDefaultArgs: ['--headless=new'] });
const requests = [];
const pageErrors = [];

try {
  const page = await browser.newPage();
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') console.log(`page console: ${m.text()}`); });
  await page.goto(`${origin}/`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.state === 'idle');
  const session = await page.createCDPSession();

  const openFile = async (file) => {
    await page.evaluate(() => { delete document.body.dataset.opened; });
    const input = await page.$('#file');
    await input.uploadFile(file);
    await page.waitForFunction(() => document.body.dataset.state !== 'loading' && document.body.dataset.opened !== undefined);
  };
  const setControls = async ({ harmonics, listen, bypass }) => {
    await page.$eval('#harmonics', (el, v) => { el.value = String(v); el.dispatchEvent(new Event('input', { bubbles: true })); }, harmonics);
    for (const [id, on] of [['listen', listen], ['bypass', bypass]]) {
      const pressed = await page.$eval(`#${id}`, (el) => el.getAttribute('aria-pressed') === 'true');
      if (pressed !== on) await page.click(`#${id}`);
    }
  };
  let downloads = 0;
  const download = async (name) => {
    const dir = path.join(out, `download-${++downloads}`);
    fs.mkdirSync(dir);
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    await page.click('#download');
    const file = path.join(dir, name);
    for (let waited = 0; !fs.existsSync(file); waited += 100) {
      if (waited > 120000) {
        const status = await page.$eval('#download-status', (el) => el.textContent);
        throw new Error(`no download ${name} (the page says: "${status}")`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    await page.waitForFunction(() => document.getElementById('download-progress').hidden);
    return file;
  };

  // 1. The download path against the renderer.
  await openFile(in16);
  check(await page.$eval('#file-name', (el) => el.textContent) === 'song.wav', 'the 16-bit WAV opens');
  for (const c of [
    { harmonics: 0, listen: false }, { harmonics: 28, listen: false }, { harmonics: 73, listen: false },
    { harmonics: 100, listen: false }, { harmonics: 28, listen: true },
  ]) {
    await setControls({ ...c, bypass: false });
    const got = await download('song.wav');
    const reference = path.join(out, `reference-${c.harmonics}${c.listen ? '-listen' : ''}.wav`);
    luminaural(in16, reference, ['--harmonics', String(c.harmonics), ...(c.listen ? ['--listen'] : [])]);
    const diff = sameSamples(got, reference);
    check(diff === '', `download at Harmonics ${c.harmonics}${c.listen ? ' with Listen' : ''} equals luminaural ${diff}`);
  }
  await setControls({ harmonics: 28, listen: false, bypass: false });
  // The built-in example is FLAC, decoded by another of the browser's decoders.
  const exampleFlac = path.join(inputs, 'example.flac');
  fs.copyFileSync(path.join(args.site, 'example.flac'), exampleFlac);
  await openFile(exampleFlac);
  const gotExample = await download('example.wav');
  const referenceExample = path.join(out, 'reference-example.wav');
  luminaural(exampleFlac, referenceExample);
  const diffExample = sameSamples(gotExample, referenceExample);
  check(diffExample === '', `the built-in example (FLAC) downloads as luminaural renders it ${diffExample}`);

  // Mono passes unchanged, as the renderer writes it.
  await openFile(inMono);
  const monoNote = await page.$eval('#fact-note', (el) => (el.hidden ? '' : el.textContent));
  const gotMono = await download('mono.wav');
  const referenceMono = path.join(out, 'reference-mono.wav');
  luminaural(inMono, referenceMono);
  const diffMono = sameSamples(gotMono, referenceMono);
  check(diffMono === '' && /stereo only/.test(monoNote), `a mono file downloads as luminaural writes it, and the page says why ${diffMono}`);

  // 2. The live path: the worklet in an OfflineAudioContext, controls switched
  // at quantum boundaries (the frame each switch takes effect at).
  const switches = [
    { frame: 150 * 128, bypass: 1 }, { frame: 400 * 128, bypass: 0 }, { frame: 650 * 128, listen: 1 },
    { frame: 800 * 128, bypass: 1 }, { frame: 900 * 128, bypass: 0 }, { frame: 1000 * 128, listen: 0 },
    { frame: 1200 * 128, harmonics: 73 },
  ];
  const live = await page.evaluate(async (switches) => {
    const module = await WebAssembly.compileStreaming(fetch('luminaural.wasm'));
    const bytes = await (await fetch('/test-inputs/song.wav')).arrayBuffer();
    const buffer = await new OfflineAudioContext(1, 1, 44100).decodeAudioData(bytes);
    // The page's reading of a 16-bit file's samples.
    const { toPcmGrid } = await import('./audio_file.js');
    if (!toPcmGrid([buffer.getChannelData(0), buffer.getChannelData(1)], 16)) return { error: 'not on the 16-bit grid' };
    const context = new OfflineAudioContext(2, buffer.length, 44100);
    await context.audioWorklet.addModule('worklet.js');
    const node = new AudioWorkletNode(context, 'luminaural', {
      numberOfInputs: 0, numberOfOutputs: 3, outputChannelCount: [2, 2, 2],
      processorOptions: { module, channels: [buffer.getChannelData(0), buffer.getChannelData(1)], playing: true },
    });
    node.connect(context.destination, 0);
    for (const s of switches) {
      // Half a frame early: the quantum starting at s.frame is the first to see it.
      const time = (s.frame - 0.5) / 44100;
      for (const name of ['harmonics', 'listen', 'bypass']) {
        if (name in s) node.parameters.get(name).setValueAtTime(s[name], time);
      }
    }
    const rendered = await context.startRendering();
    const result = [];
    for (let c = 0; c < 2; ++c) {
      const x = rendered.getChannelData(c);
      const ints = new Int16Array(x.length);
      let exact = true;
      for (let i = 0; i < x.length; ++i) {
        const v = x[i] * 32768;
        if (!Number.isInteger(v)) exact = false;
        ints[i] = v;
      }
      if (!exact) return { error: `channel ${c} holds samples that are not n / 32768` };
      const bytes = new Uint8Array(ints.buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
      result.push(btoa(text));
    }
    return { channels: result };
  }, switches).catch((e) => ({ error: String(e) }));
  if (live.error) {
    check(false, `the worklet renders offline: ${live.error}`);
  } else {
    const channels = live.channels.map((b) => new Int16Array(new Uint8Array(Buffer.from(b, 'base64')).buffer));
    const render = (options) => {
      const file = path.join(out, `live-${options.join('') || 'enhanced'}.wav`);
      luminaural(in16, file, options);
      const d = readWav(file).data;
      return new Int16Array(d.buffer.slice(d.byteOffset, d.byteOffset + d.length));
    };
    const outputs = {
      enhanced28: render([]), listen28: render(['--listen']), bypass: render(['--bypass']),
      enhanced73: render(['--harmonics', '73']), listen73: render(['--listen', '--harmonics', '73']),
    };
    // The mode in force from each switch on, and the crossfade into it.
    const modes = [{ frame: 0, state: { harmonics: 28, listen: 0, bypass: 0 } }];
    for (const s of switches) modes.push({ frame: s.frame, state: { ...modes[modes.length - 1].state, ...s } });
    const outputOf = (st, i) => {
      const name = st.bypass ? 'bypass' : `${st.listen ? 'listen' : 'enhanced'}${st.harmonics}`;
      return outputs[name][i];
    };
    let first = -1, differing = 0;
    for (let f = 0; f < channels[0].length; ++f) {
      let m = modes.length - 1;
      while (modes[m].frame > f) --m;
      const now = modes[m].state, before = m > 0 ? modes[m - 1].state : now;
      const since = f - modes[m].frame;
      const modeChanged = m > 0 && (!!now.bypass !== !!before.bypass || (!now.bypass && !!now.listen !== !!before.listen));
      for (let c = 0; c < 2; ++c) {
        const i = 2 * f + c;
        let expected = outputOf(now, i);
        if (modeChanged && since < 128) {
          const a = outputOf(before, i), b = expected;
          expected = a + Math.trunc(((b - a) * (since + 1)) / 128);
        }
        if (channels[c][f] !== expected) {
          if (first < 0) first = f;
          ++differing;
        }
      }
    }
    check(first < 0, `the worklet offline equals the stream with Bypass, Listen and the level switched mid-file` +
      (first < 0 ? '' : ` (first difference at frame ${first}, ${differing} samples)`));
  }

  // A seek restarts the effect on the frame it lands on: while the offline
  // context is suspended the worklet takes the seek (and answers it), so
  // from the suspension on the output is a fresh render of the input from
  // that frame.
  const seekAt = 300 * 128, seekTo = 100000;
  const afterSeek = m16.frames - seekTo;
  const seeked = await page.evaluate(async (seekAt, seekTo, length) => {
    const module = await WebAssembly.compileStreaming(fetch('luminaural.wasm'));
    const bytes = await (await fetch('/test-inputs/song.wav')).arrayBuffer();
    const buffer = await new OfflineAudioContext(1, 1, 44100).decodeAudioData(bytes);
    const { toPcmGrid } = await import('./audio_file.js');
    toPcmGrid([buffer.getChannelData(0), buffer.getChannelData(1)], 16);
    const context = new OfflineAudioContext(2, length, 44100);
    await context.audioWorklet.addModule('worklet.js');
    const node = new AudioWorkletNode(context, 'luminaural', {
      numberOfInputs: 0, numberOfOutputs: 3, outputChannelCount: [2, 2, 2],
      processorOptions: { module, channels: [buffer.getChannelData(0), buffer.getChannelData(1)], playing: true },
    });
    node.connect(context.destination, 0);
    context.suspend(seekAt / 44100).then(() => {
      node.port.onmessage = ({ data }) => {
        if (data.type === 'position' && data.frame === seekTo) context.resume();
      };
      node.port.postMessage({ type: 'seek', frame: seekTo });
    });
    const rendered = await context.startRendering();
    return [0, 1].map((c) => Array.from(rendered.getChannelData(c), (x) => Math.round(x * 32768)));
  }, seekAt, seekTo, seekAt + afterSeek + 256).catch((e) => ({ error: String(e) }));
  if (seeked.error) {
    check(false, `the worklet renders a seek offline: ${seeked.error}`);
  } else {
    const tail = path.join(inputs, 'song-from-seek.wav');
    fs.writeFileSync(tail, wav(2, rate16, 16, afterSeek, (i, c) => quantise((c ? m16.right : m16.left)[seekTo + i], 32768)));
    const fromStart = path.join(out, 'seek-before.wav'), fromSeek = path.join(out, 'seek-after.wav');
    luminaural(in16, fromStart);
    luminaural(tail, fromSeek);
    const before = readWav(fromStart).data, after = readWav(fromSeek).data;
    let first = -1;
    for (let f = 0; f < seeked[0].length && first < 0; ++f) {
      for (let c = 0; c < 2; ++c) {
        const expected = f < seekAt ? before.readInt16LE(4 * f + 2 * c)
          : f < seekAt + afterSeek ? after.readInt16LE(4 * (f - seekAt) + 2 * c) : 0;
        if (seeked[c][f] !== expected) first = f;
      }
    }
    check(first < 0, `a seek restarts the effect on the frame it lands on${first < 0 ? '' : ` (first difference at frame ${first})`}`);
  }

  // 3. 96 kHz 24-bit.
  await openFile(in96);
  const facts = await page.$eval('.facts', (el) => el.textContent);
  check(/96 kHz/.test(facts) && /24-bit/.test(facts), `the 96 kHz 24-bit file's facts (${facts.replace(/\s+/g, ' ').trim()})`);
  const got96 = await download('hires.wav');
  const reference96 = path.join(out, 'reference-hires.wav');
  luminaural(in96, reference96);
  const diff96 = sameSamples(got96, reference96);
  check(diff96 === '', `the 96 kHz 24-bit download equals luminaural's 24-bit render ${diff96}`);

  // 4. Files the browser cannot decode: the message, and the open file stays.
  for (const [name, says] of [['damaged.flac', /damaged|cannot be played/], ['notes.flac', /cannot be played/]]) {
    const errorsBefore = pageErrors.length;
    await openFile(path.join(inputs, name));
    const message = await page.$eval('#message', (el) => (el.hidden ? '' : el.textContent));
    const still = await page.$eval('#file-name', (el) => el.textContent);
    check(says.test(message) && message.includes(name), `${name} gets the page's message ("${message}")`);
    check(still === 'hires.wav' && pageErrors.length === errorsBefore, `${name} leaves the open file as it was`);
  }

  await page.screenshot({ path: path.join(out, 'page-message.png') });

  // A browser without AudioWorklet says so, and offers nothing that needs it.
  const old = await browser.newPage();
  old.on('pageerror', (e) => pageErrors.push(String(e)));
  await old.evaluateOnNewDocument(() => { delete window.AudioWorkletNode; });
  await old.goto(`${origin}/`, { waitUntil: 'load' });
  await old.waitForFunction(() => document.body.dataset.state === 'unsupported');
  const oldMessage = await old.$eval('#message', (el) => (el.hidden ? '' : el.textContent));
  const oldDisabled = await old.$eval('#example', (el) => el.disabled);
  check(/no AudioWorklet/.test(oldMessage) && oldDisabled, `a browser without AudioWorklet gets the page's message ("${oldMessage}")`);
  await old.close();

  // 5. Screenshots of the page playing the built-in example.
  await page.evaluate(() => { delete document.body.dataset.opened; });
  await page.click('#example');
  await page.waitForFunction(() => document.body.dataset.opened !== undefined && document.body.dataset.state === 'ready');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Pause', { timeout: 10000 });
  await new Promise((r) => setTimeout(r, 2500));
  const position = await page.$eval('#time', (el) => el.textContent);
  check(!/^0:00 /.test(position), `the example plays (${position})`);
  await page.screenshot({ path: path.join(out, 'page.png'), fullPage: true });
  const phone = await browser.newPage();
  phone.on('request', (r) => requests.push(r.url()));
  phone.on('pageerror', (e) => pageErrors.push(String(e)));
  await phone.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  await phone.goto(`${origin}/`, { waitUntil: 'load' });
  await phone.click('#example');
  await phone.waitForFunction(() => document.getElementById('play').textContent === 'Pause', { timeout: 10000 });
  await new Promise((r) => setTimeout(r, 2000));
  await phone.screenshot({ path: path.join(out, 'page-phone.png'), fullPage: true });
  check(fs.statSync(path.join(out, 'page.png')).size > 10000, 'the screenshots are kept (page.png, page-phone.png)');

  const foreign = requests.filter((u) => !u.startsWith(`${origin}/`) && !u.startsWith('blob:') && !u.startsWith('data:'));
  check(foreign.length === 0, `every request went to the page's own server (${requests.length} requests${foreign.length ? `; not: ${foreign.join(' ')}` : ''})`);
  check(pageErrors.length === 0, `no uncaught error on the page${pageErrors.length ? `: ${pageErrors.join('; ')}` : ''}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
