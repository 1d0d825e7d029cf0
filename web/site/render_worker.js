// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The download's thread: renders the file (render.js) off the page's and
// the audio's threads, reporting progress, and hands back the WAV file as
// a Blob. The page cancels a download by terminating this worker.
import { instantiate } from './engine.js';
import { renderWav } from './render.js';

self.onmessage = ({ data }) => {
  try {
    const exports = instantiate(data.module);
    const frames = data.channels[0].length;
    let reported = 0;
    const parts = renderWav({
      exports,
      channels: data.channels,
      rate: data.rate,
      depth: data.depth,
      controls: data.controls,
      onProgress(done) {
        // About a hundred reports per file.
        if (done - reported >= frames / 100 || done === frames) {
          reported = done;
          self.postMessage({ type: 'progress', done, frames });
        }
      },
    });
    self.postMessage({ type: 'done', blob: new Blob(parts, { type: 'audio/wav' }) });
  } catch (error) {
    self.postMessage({ type: 'failed', message: String(error?.message ?? error) });
  }
};
