// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes the VST3 plug-in through the test hosts' own loading code, the way
// a host drives it: the input is a sequence of a host's calls. The plug-in
// binary is the one the fuzz build makes, with the same sanitizers and
// coverage, so the fuzzer sees inside it.
//
// Every output frame must equal an EnhancerStream driven the same way:
// changes take effect at their sample offsets (also in calls of no frames),
// the host's song position jumps about, stops and goes unreported, and the
// stream restarts on activation and wherever a playing transport is not at
// the song frame the stream expects. Values the plug-in maps in ways of its
// own (states made of the fuzzer's bytes) are read back from it after the
// block and must be in range; the model then takes them. Instances are made (and activated
// again) at any of the usual rates, and the stream's latency there is the
// one the plug-in reports.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "fuzz/daw_harness.h"
#include "fuzz/fuzz_input.h"

#include "hosts/daw/vst3_adapter.h"

[[noreturn]] void luminaural::fuzz::harnessFailed(const std::string& what) {
  fail("vst3_fuzz", what.c_str());
}

namespace {

using luminaural::EnhancerStream;
using luminaural::StreamControls;
using luminaural::dawhost::Instance;
using luminaural::dawhost::kMaxBlock;
using luminaural::fuzz::Bytes;
using luminaural::fuzz::Channel;
using luminaural::fuzz::channel;
using luminaural::fuzz::checkControls;
using luminaural::fuzz::fillChannels;
using luminaural::fuzz::readBack;
using luminaural::fuzz::withinInput;

[[noreturn]] void fail(const std::string& what) {
  luminaural::fuzz::harnessFailed(what);
}

// Loaded once, before the fuzzing starts, so its coverage counts.
luminaural::dawhost::Vst3Module& plugin() {
  static luminaural::dawhost::Vst3Module module(LUMINAURAL_DAW_BINARY);
  if (!module.error().empty()) fail(module.error());
  return module;
}

// Values a host might send, beyond the plain ones.
constexpr double kSpecials[] = {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                -1,
                                101,
                                1e30,
                                0.5,
                                100.5,
                                27.5,
                                -0.0,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min(),
                                0.4999999,
                                1e-300};

struct Change {
  uint32_t index;
  double value;
  bool plain;      // on the parameter's own grid: the model knows its effect
  uint32_t frame;  // VST3: the offset in the next block
};

// The rates a host sets up; the op byte's part above the operation picks
// one where an instance is made or activated again.
using luminaural::fuzz::kRates;

// What the plug-in should do, kept beside it.
struct Model {
  EnhancerStream stream;
  StreamControls controls;  // as the plug-in holds them after the last block
  bool restartPending = true;
  luminaural::dawhost::Transport transport;  // VST3: the host's, for the next block
  luminaural::fuzz::DelayedInput source;     // the inputs the outputs are built on

  void fresh(double sampleRate) {
    stream = EnhancerStream();
    stream.setSampleRate(sampleRate);
    source.reset(stream.latency());
    controls = {};
    restartPending = true;
    transport = {};
  }
};

// The control a host's value gives: the adapter sends Harmonics / 100 as
// the normalised value, which the plug-in spans the levels with; its
// switches are on above one half.
void apply(StreamControls& c, const Change& change) {
  const double normalised = change.index == luminaural::dawhost::kHarmonics ? change.value / 100 : change.value;
  switch (change.index) {
    case luminaural::dawhost::kHarmonics:
      c.harmonicLevel = luminaural::harmonicLevelFrom(normalised * luminaural::kMaxHarmonicLevel);
      break;
    case luminaural::dawhost::kListen:
      c.listen = normalised > 0.5;
      break;
    default:
      c.bypass = normalised > 0.5;
      break;
  }
}

double parameterValue(Bytes& in, uint32_t index, bool& plain) {
  const uint8_t how = in.byte();
  plain = false;
  switch (how % 4) {
    case 0:
      plain = true;
      return index == luminaural::dawhost::kHarmonics ? in.byte() % 101 : in.byte() & 1;
    case 1:
      return in.doubleBits();
    case 2:
      return static_cast<double>(in.floatBits());
    default:
      return kSpecials[in.byte() % std::size(kSpecials)];
  }
}

// The outputs against the model's, and each within the input it is built on.
void compare(Model& model, const float* l, const float* r, const float* wantLeft, const float* wantRight,
             const float* inLeft, const float* inRight, uint32_t frames) {
  std::vector<float> sourceLeft(inLeft, inLeft + frames), sourceRight(inRight, inRight + frames);
  model.source.push(sourceLeft.data(), sourceRight.data(), frames);
  for (uint32_t i = 0; i < frames; ++i) {
    for (auto [got, want, x] :
         {std::tuple{l[i], wantLeft[i], sourceLeft[i]}, std::tuple{r[i], wantRight[i], sourceRight[i]}}) {
      if (!withinInput(got, x)) fail("an output sample beyond full scale and its input");
      if (got != want) {
        fail("frame " + std::to_string(i) + " of " + std::to_string(frames) + " is " + std::to_string(got * 32768) +
             " / 32768, the stream gives " + std::to_string(want * 32768));
      }
    }
  }
}

// A VST3 block: the transport the fuzzer chose (flags 4: a new one follows),
// changes at their offsets, the stream split there.
void processTimed(Bytes& in, Instance& instance, Model& model, std::vector<Change>& pending, uint8_t flags,
                  uint32_t frames, float* l, float* r, float* modelLeft, float* modelRight, const float* inLeft,
                  const float* inRight) {
  luminaural::dawhost::Transport& t = model.transport;
  t.playing = flags & 2;
  if (flags & 4) {
    const uint8_t how = in.byte();
    t.known = (how & 1) == 0;
    switch ((how >> 1) % 4) {
      case 0:  // the song's start
        t.songFrame = 0;
        break;
      case 1:  // where it was
        break;
      case 2:  // a step back or forward
        t.songFrame += static_cast<int16_t>(in.word());
        break;
      default:  // anywhere
        t.songFrame = static_cast<int64_t>(in.dword()) - (int64_t{1} << 31);
        break;
    }
  }
  instance.setTransport(t);
  if (!instance.process(inLeft, inRight, l, r, frames, t.playing)) fail("process refused a block");

  std::stable_sort(pending.begin(), pending.end(),
                   [](const Change& a, const Change& b) { return a.frame < b.frame; });
  if (model.restartPending) model.stream.restart();
  model.restartPending = false;
  uint32_t done = 0;
  auto runTo = [&](uint32_t end) {
    if (end <= done) return;
    if (t.known) model.stream.followTransport(t.playing, t.songFrame + done);
    model.stream.setControls(model.controls);
    model.stream.processFloat(modelLeft + done, modelRight + done, modelLeft + done, modelRight + done, end - done);
    done = end;
  };
  for (const Change& c : pending) {
    runTo(std::min(c.frame, frames));
    apply(model.controls, c);
  }
  runTo(frames);
  pending.clear();
  if (t.playing) t.songFrame += frames;
  checkControls(instance, model.controls, "after a block");
  compare(model, l, r, modelLeft, modelRight, inLeft, inRight, frames);
  if (frames > 0) luminaural::fuzz::Reach::reached("block");
}

void processBlock(Bytes& in, Instance& instance, Model& model, std::vector<Change>& pending) {
  const uint32_t frames = in.word() % (kMaxBlock + 1);
  const uint8_t flags = in.byte();
  const bool inPlace = flags & 1;
  Channel inLeft = channel(frames), inRight = channel(frames);
  fillChannels(in, inLeft.get(), inRight.get(), frames);
  Channel modelLeft = channel(frames), modelRight = channel(frames);
  std::copy_n(inLeft.get(), frames, modelLeft.get());
  std::copy_n(inRight.get(), frames, modelRight.get());

  Channel outLeft, outRight;
  if (!inPlace) {
    outLeft = channel(frames);
    outRight = channel(frames);
    // Whatever a host's buffers held before.
    std::fill_n(outLeft.get(), frames, std::numeric_limits<float>::quiet_NaN());
    std::fill_n(outRight.get(), frames, 1e30f);
  }
  float* l = inPlace ? inLeft.get() : outLeft.get();
  float* r = inPlace ? inRight.get() : outRight.get();
  // The inputs as they were: in place, the plug-in overwrites them.
  const std::vector<float> sourceLeft(inLeft.get(), inLeft.get() + frames);
  const std::vector<float> sourceRight(inRight.get(), inRight.get() + frames);
  processTimed(in, instance, model, pending, flags, frames, l, r, modelLeft.get(), modelRight.get(),
               sourceLeft.data(), sourceRight.data());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  luminaural::fuzz::Reach::nextInput();
  Bytes in(data, size);
  std::unique_ptr<Instance> instance;
  Model model;
  std::vector<Change> pending;
  std::vector<uint8_t> saved;
  StreamControls savedControls;
  bool haveSaved = false;

  // The first instance at 44.1 kHz; each later one at the rate its
  // destruction picked.
  double rate = kRates[0];
  auto create = [&] {
    instance = plugin().createAt(rate);
    if (!instance) fail("the plug-in does not instantiate and activate");
    model.fresh(rate);
    luminaural::fuzz::checkLatency(instance->latency(), model.stream);
    pending.clear();
  };
  create();
  for (int op = 0; op < 256 && !in.empty(); ++op) {
    if (!instance) {
      create();
      continue;
    }
    const uint8_t choice = in.byte();
    switch (choice % 8) {
      case 0:
      case 1:
        processBlock(in, *instance, model, pending);
        break;
      case 2: {
        const uint32_t index = in.byte() % 3;
        bool plain = false;
        const double value = parameterValue(in, index, plain);
        // The adapters hold 8 changes a block, as many as a host's fixed
        // event list would.
        const uint32_t frame = in.word() % (kMaxBlock + 1);
        if (pending.size() < 8) {
          instance->queueParameterAt(index, value, frame);
          pending.push_back({index, value, plain, frame});
        }
        break;
      }
      case 3:
        if (!instance->saveState(saved)) fail("saving the state");
        savedControls = model.controls;
        haveSaved = true;
        break;
      case 4:
        if (!haveSaved) break;
        if (!instance->loadState(saved)) fail("loading a state the plug-in saved");
        model.controls = savedControls;
        checkControls(*instance, model.controls, "after loading a saved state");
        break;
      case 5: {
        // Any bytes as a state: refused or taken, never undefined.
        std::vector<uint8_t> state(in.word() % 1024);
        if (!state.empty()) in.fill(state.data(), state.size());
        instance->loadState(state);
        model.controls = readBack(*instance);
        break;
      }
      case 6:
        // At the rate it has, or (choice / 8 from 1) at another.
        if (choice / 8 == 0) {
          if (!instance->reactivate()) fail("reactivation");
        } else {
          const double to = kRates[(choice / 8 - 1) % std::size(kRates)];
          if (!instance->reactivateAt(to)) fail("reactivation at another rate");
          model.stream.setSampleRate(to);
          model.source.reset(model.stream.latency());
        }
        model.restartPending = true;
        luminaural::fuzz::checkLatency(instance->latency(), model.stream);
        break;
      default:
        instance.reset();
        rate = kRates[(choice / 8) % std::size(kRates)];
        break;
    }
  }
  return 0;
}
