// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The effect's WebAssembly module as JavaScript sees it: one Stream per
// handle of the module's C interface, its block buffers as typed arrays
// over the module's memory. Used by the AudioWorklet (on the audio thread)
// and by the download Worker; each instantiates the compiled module itself.

// What the module imports of the C runtime's system interface: the
// environment, which the chain's start-up reads (for a kernel choice that
// WebAssembly does not have) and which is empty here, and the exit, which
// nothing reaches but a broken invariant: an error rather than a silent
// stop. `memory` is bound once the instance exists.
function systemInterface() {
  let memory = null;
  const imports = {
    wasi_snapshot_preview1: {
      environ_sizes_get(countAt, bytesAt) {
        const view = new DataView(memory.buffer);
        view.setUint32(countAt, 0, true);
        view.setUint32(bytesAt, 0, true);
        return 0;
      },
      environ_get() {
        return 0;
      },
      proc_exit(code) {
        throw new Error(`the effect's module stopped (${code})`);
      },
    },
  };
  return { imports, bind: (exports) => { memory = exports.memory; } };
}

// A compiled WebAssembly.Module to an instance, synchronously (the worklet
// must have it before its first render quantum).
export function instantiate(module) {
  const system = systemInterface();
  const instance = new WebAssembly.Instance(module, system.imports);
  system.bind(instance.exports);
  instance.exports._initialize();
  return instance.exports;
}

// The frames a stream's buffers hold; longer blocks are the caller's to split.
export function blockFrames(exports) {
  return exports.luminaural_block_frames();
}

export class Stream {
  // `nativeRate`: keep the chain at the source's rate above 50 kHz.
  constructor(exports, sampleRate, nativeRate = false) {
    this.x = exports;
    this.handle = exports.luminaural_new(sampleRate, nativeRate ? 1 : 0);
    if (this.handle === 0) throw new Error('out of memory for the effect');
    const memory = exports.memory.buffer;
    const frames = exports.luminaural_block_frames();
    this.capacity = frames;
    this.left = new Float32Array(memory, exports.luminaural_left(this.handle), frames);
    this.right = new Float32Array(memory, exports.luminaural_right(this.handle), frames);
    this.samples = new Int16Array(memory, exports.luminaural_samples(this.handle), 2 * frames);
    this.pcm = new Int32Array(memory, exports.luminaural_pcm(this.handle), 2 * frames);
  }
  free() {
    this.x.luminaural_delete(this.handle);
    this.handle = 0;
  }
  setControls(harmonics, listen, bypass) {
    this.x.luminaural_set_controls(this.handle, harmonics | 0, listen ? 1 : 0, bypass ? 1 : 0);
  }
  restart() {
    this.x.luminaural_restart(this.handle);
  }
  get latency() {
    return this.x.luminaural_latency(this.handle);
  }
  get viewStages() {
    return this.x.luminaural_view_stages(this.handle);
  }
  // One block each, in place in the buffers above; each checks that the
  // module did the frames asked for.
  views(frames) {
    this.check(this.x.luminaural_views(this.handle, frames), frames);
  }
  process(frames) {
    this.check(this.x.luminaural_process(this.handle, frames), frames);
  }
  processFloat(frames) {
    this.check(this.x.luminaural_process_float(this.handle, frames), frames);
  }
  processPcm(frames, bits) {
    this.check(this.x.luminaural_process_pcm(this.handle, frames, bits), frames);
  }
  check(done, frames) {
    if (done !== frames) throw new Error(`the effect refused a block of ${frames} frames`);
  }
}
