// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes a DAW format of the plug-in (CLAP or VST3, chosen when this file is
// built) through the test hosts' own loading code, the way a host drives
// it: the input is a sequence of a host's calls. The plug-in binary is the
// one the fuzz build makes, with the same sanitizers and coverage, so the
// fuzzer sees inside it and inside the framework's wrapper.
//
// Every output frame must equal an EnhancerStream driven the same way.
// CLAP: parameter changes take effect at the start of the block they arrive
// with, and the stream restarts on activation and when the transport starts
// playing. VST3: changes take effect at their sample offsets (also in calls
// of no frames), the host's song position jumps about, stops and goes
// unreported, and the stream restarts on activation and wherever a playing
// transport is not at the song frame the stream expects. Values a format
// maps in ways of its own (CLAP's values off the grid, states made of the
// fuzzer's bytes) are read back from the plug-in after the block and must
// be in range; the model then takes them. Instances are made (and activated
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
#include "fuzz/fuzz_input.h"

#if defined(LUMINAURAL_FUZZ_VST3)
#include "hosts/daw/vst3_adapter.h"
using LoadedModule = luminaural::dawhost::Vst3Module;
constexpr bool kVst3 = true;
constexpr char kHarness[] = "vst3_fuzz";
#else
#include "hosts/daw/clap_adapter.h"
using LoadedModule = luminaural::dawhost::ClapModule;
constexpr bool kVst3 = false;
constexpr char kHarness[] = "clap_fuzz";
#endif

namespace {

using luminaural::EnhancerStream;
using luminaural::StreamControls;
using luminaural::dawhost::Instance;
using luminaural::dawhost::kMaxBlock;
using luminaural::fuzz::Bytes;
using luminaural::fuzz::withinInput;

[[noreturn]] void fail(const std::string& what) {
  luminaural::fuzz::fail(kHarness, what.c_str());
}

// Loaded once, before the fuzzing starts, so its coverage counts.
LoadedModule& plugin() {
  static LoadedModule module(LUMINAURAL_DAW_BINARY);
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
constexpr double kRates[] = {44100, 48000, 96000, 192000, 384000};

// What the plug-in should do, kept beside it.
struct Model {
  EnhancerStream stream;
  StreamControls controls;  // as the plug-in holds them after the last block
  bool restartPending = true;
  bool wasPlaying = false;
  luminaural::dawhost::Transport transport;  // VST3: the host's, for the next block
  luminaural::fuzz::DelayedInput source;     // the inputs the outputs are built on

  void fresh(double sampleRate) {
    stream = EnhancerStream();
    stream.setSampleRate(sampleRate);
    source.reset(stream.latency());
    controls = {};
    restartPending = true;
    wasPlaying = false;
    transport = {};
  }
};

// The control a value gives, as each format maps it (CLAP hands values
// over as floats, VST3 as normalised doubles).
void apply(StreamControls& c, const Change& change) {
  if (kVst3) {
    // The host's normalised value (the adapter sends Harmonics / 100); the
    // plug-in spans the levels with it, and its switches are on above one
    // half.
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
    return;
  }
  const double v = static_cast<double>(static_cast<float>(change.value));
  switch (change.index) {
    case luminaural::dawhost::kHarmonics:
      c.harmonicLevel = luminaural::harmonicLevelFrom(v);
      break;
    case luminaural::dawhost::kListen:
      c.listen = luminaural::switchFrom(v);
      break;
    default:
      // The framework's bypass is on above one half.
      c.bypass = static_cast<float>(v) > 0.5f;
      break;
  }
}

// The plug-in's own report of its controls; each must be in range.
StreamControls readBack(Instance& instance) {
  const double level = instance.parameterValue(luminaural::dawhost::kHarmonics);
  const double listen = instance.parameterValue(luminaural::dawhost::kListen);
  const double bypass = instance.parameterValue(luminaural::dawhost::kBypass);
  if (!(level >= 0 && level <= 100 && level == std::floor(level)))
    fail("a level out of range: " + std::to_string(level));
  if (!(listen == 0 || listen == 1) || !(bypass == 0 || bypass == 1)) fail("a switch neither off nor on");
  return {static_cast<int32_t>(level), listen == 1, bypass == 1};
}

void checkLatency(Instance& instance, const Model& model) {
  if (instance.latency() != static_cast<uint32_t>(model.stream.latency())) {
    fail("the plug-in reports a latency of " + std::to_string(instance.latency()) + ", the stream's is " +
         std::to_string(model.stream.latency()));
  }
}

void checkControls(Instance& instance, const StreamControls& expected, const char* when) {
  const StreamControls got = readBack(instance);
  if (!(got == expected)) {
    fail(std::string("the controls ") + when + " are " + std::to_string(got.harmonicLevel) + "/" +
         std::to_string(got.listen) + "/" + std::to_string(got.bypass) + ", expected " +
         std::to_string(expected.harmonicLevel) + "/" + std::to_string(expected.listen) + "/" +
         std::to_string(expected.bypass));
  }
}

// A channel of exactly `frames` samples on the heap, so any access past it
// is caught.
using Channel = std::unique_ptr<float[]>;

Channel channel(uint32_t frames) {
  return Channel(new float[frames]);
}

void fillChannels(Bytes& in, float* left, float* right, uint32_t frames) {
  const uint8_t encoding = in.byte() % 3;
  for (uint32_t i = 0; i < frames; ++i) {
    for (float* c : {left, right}) {
      if (encoding == 0) {
        // A 16-bit sample as a host hands it over.
        c[i] = luminaural::floatFromSample(static_cast<int16_t>(in.word()));
      } else if (encoding == 1) {
        c[i] = in.floatBits();
      } else {
        // A 16-bit sample off the grid by a fraction, for the rounding.
        c[i] =
            (static_cast<float>(static_cast<int16_t>(in.word())) + static_cast<float>(in.byte()) / 256.0f) / 32768.0f;
      }
    }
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
}

void processBlock(Bytes& in, Instance& instance, Model& model, std::vector<Change>& pending) {
  const uint32_t frames = in.word() % (kMaxBlock + 1);
  const uint8_t flags = in.byte();
  const bool inPlace = flags & 1, playing = flags & 2;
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
  if (kVst3) {
    // The inputs as they were: in place, the plug-in overwrites them.
    const std::vector<float> sourceLeft(inLeft.get(), inLeft.get() + frames);
    const std::vector<float> sourceRight(inRight.get(), inRight.get() + frames);
    processTimed(in, instance, model, pending, flags, frames, l, r, modelLeft.get(), modelRight.get(),
                 sourceLeft.data(), sourceRight.data());
    return;
  }
  if (!instance.process(inLeft.get(), inRight.get(), l, r, frames, playing)) fail("process refused a block");

  for (const Change& c : pending) apply(model.controls, c);
  pending.clear();
  checkControls(instance, model.controls, "after a block");

  // The plug-in's work happens only in blocks with frames.
  if (frames == 0) return;
  if (model.restartPending || (playing && !model.wasPlaying)) model.stream.restart();
  model.restartPending = false;
  model.wasPlaying = playing;
  model.stream.setControls(model.controls);
  const std::vector<float> modelInLeft(modelLeft.get(), modelLeft.get() + frames);
  const std::vector<float> modelInRight(modelRight.get(), modelRight.get() + frames);
  model.stream.processFloat(modelLeft.get(), modelRight.get(), modelLeft.get(), modelRight.get(), frames);
  compare(model, l, r, modelLeft.get(), modelRight.get(), modelInLeft.data(), modelInRight.data(), frames);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    checkLatency(*instance, model);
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
        const uint32_t frame = kVst3 ? in.word() % (kMaxBlock + 1) : 0;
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
        checkLatency(*instance, model);
        break;
      default:
        instance.reset();
        rate = kRates[(choice / 8) % std::size(kRates)];
        break;
    }
  }
  return 0;
}
