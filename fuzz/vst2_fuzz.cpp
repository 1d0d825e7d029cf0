// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes the VST2 plug-in through the test host's loading code, the way a
// host drives it: the input is a sequence of a host's calls, with the
// host's 0..1 values, time information (playing or stopped, contiguous or
// jumping, positions no frame can be), chunks of any bytes, switching off
// and on, and hosts without a callback. The plug-in binary is the one the
// fuzz build makes, with the same sanitizers and coverage.
//
// Every output frame must equal an EnhancerStream driven the same way: the
// host's values mapped to the controls, a restart when switched on, and
// followTransport with the reported position before each block. A chunk
// the plug-in refuses leaves the controls as they were; one it takes
// leaves them in range. Effects are opened (and switched on again) at any
// of the usual rates, the stream restarting at a new one at the next
// block, and the stream's latency there is the effect's initial delay.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "fuzz/daw_harness.h"
#include "fuzz/fuzz_input.h"
#include "hosts/daw/vst2_adapter.h"

[[noreturn]] void luminaural::fuzz::harnessFailed(const std::string& what) {
  fail("vst2_fuzz", what.c_str());
}

namespace {

using luminaural::EnhancerStream;
using luminaural::StreamControls;
using luminaural::dawhost::kBypass;
using luminaural::dawhost::kHarmonics;
using luminaural::dawhost::kListen;
using luminaural::dawhost::kMaxBlock;
using luminaural::dawhost::Vst2Instance;
using luminaural::dawhost::Vst2Module;
using luminaural::fuzz::Bytes;
using luminaural::fuzz::withinInput;
using luminaural::vst2::TimeInfo;

[[noreturn]] void fail(const std::string& what) {
  luminaural::fuzz::harnessFailed(what);
}

// Loaded once, before the fuzzing starts, so its coverage counts.
Vst2Module& plugin() {
  static Vst2Module module(LUMINAURAL_DAW_BINARY);
  if (!module.error().empty()) fail(module.error());
  return module;
}

constexpr float kSpecialValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    -1.0f,
                                    0.5f,
                                    0.505f,
                                    0.995f,
                                    0.28f,
                                    0.73f,
                                    1.0f,
                                    1e30f,
                                    std::numeric_limits<float>::denorm_min(),
                                    -0.0f};
constexpr double kSpecialPositions[] = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        -1.0,
                                        0.5,
                                        1.5,
                                        1e300,
                                        -9.3e18,
                                        9.2e18,
                                        4096.4999};

// The rates a host sets; a byte's spare part picks one where an effect is
// opened or switched on again.
using luminaural::fuzz::kRates;

// What the plug-in should do, kept beside it.
struct Model {
  EnhancerStream stream;
  StreamControls controls;
  bool restartPending = false;
  bool hasCallback = true;
  int64_t hostSongFrame = 0;  // where a contiguous playing block is
  luminaural::fuzz::DelayedInput source;  // the inputs the outputs are built on
};

// The plug-in's own report of its controls; each must be in range.
StreamControls readBack(Vst2Instance& instance) {
  const float level = instance.normalised(kHarmonics) * 100.0f;
  const float listen = instance.normalised(kListen), bypass = instance.normalised(kBypass);
  const float rounded = std::nearbyint(level);
  if (!(rounded >= 0 && rounded <= 100 && std::fabs(level - rounded) < 1e-3f)) {
    fail("a level off the grid: " + std::to_string(level));
  }
  if (!(listen == 0 || listen == 1) || !(bypass == 0 || bypass == 1)) fail("a switch neither off nor on");
  return {static_cast<int32_t>(rounded), listen == 1, bypass == 1};
}

// The host reads the latency as the effect's initial delay.
void checkLatency(Vst2Instance& instance, const Model& model) {
  luminaural::fuzz::checkLatency(instance.effect()->delay, model.stream);
}

void checkControls(Vst2Instance& instance, const StreamControls& expected, const char* when) {
  luminaural::fuzz::checkSameControls(readBack(instance), expected, when);
  // What the host shows.
  if (instance.display(kHarmonics) != std::to_string(expected.harmonicLevel) ||
      instance.display(kListen) != (expected.listen ? "On" : "Off") ||
      instance.display(kBypass) != (expected.bypass ? "On" : "Off")) {
    fail(std::string("the texts ") + when + " do not show the controls");
  }
}

using luminaural::fuzz::Channel;

void fillChannel(Bytes& in, uint8_t encoding, float* c, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) c[i] = luminaural::fuzz::hostSample(in, encoding);
}

void processBlock(Bytes& in, Vst2Instance& instance, Model& model) {
  const uint32_t frames = in.word() % (kMaxBlock + 1);
  const uint8_t flags = in.byte();
  const bool inPlace = flags & 1;
  // The time information: none, stopped, playing on from the last block,
  // or playing at a position of the input's own.
  TimeInfo time = {};
  const TimeInfo* answer = &time;
  switch ((flags >> 1) & 3) {
    case 0:
      answer = nullptr;
      break;
    case 1:
      time.samplePos = static_cast<double>(model.hostSongFrame);
      break;
    case 2:
      time.samplePos = static_cast<double>(model.hostSongFrame);
      time.flags = luminaural::vst2::kTransportPlaying;
      break;
    default: {
      const uint8_t how = in.byte();
      time.samplePos = how & 0x80 ? kSpecialPositions[how % std::size(kSpecialPositions)]
                                  : static_cast<double>(static_cast<int32_t>(in.dword()));
      time.flags = (how & 0x40 ? luminaural::vst2::kTransportPlaying : 0) | (how & 0x20 ? 0x7ffffffd : 0);
      break;
    }
  }
  const uint8_t encoding = in.byte() % 3;
  Channel left(new float[frames]), right(new float[frames]);
  fillChannel(in, encoding, left.get(), frames);
  fillChannel(in, encoding, right.get(), frames);
  Channel modelLeft(new float[frames]), modelRight(new float[frames]);
  std::copy_n(left.get(), frames, modelLeft.get());
  std::copy_n(right.get(), frames, modelRight.get());
  // The inputs as they were (in place, the plug-in overwrites them), as
  // the outputs are built on them.
  std::vector<float> sourceLeft(modelLeft.get(), modelLeft.get() + frames);
  std::vector<float> sourceRight(modelRight.get(), modelRight.get() + frames);
  model.source.push(sourceLeft.data(), sourceRight.data(), frames);
  Channel outLeft, outRight;
  if (!inPlace) {
    outLeft.reset(new float[frames]);
    outRight.reset(new float[frames]);
    std::fill_n(outLeft.get(), frames, std::numeric_limits<float>::quiet_NaN());
    std::fill_n(outRight.get(), frames, 1e30f);
  }
  float* l = inPlace ? left.get() : outLeft.get();
  float* r = inPlace ? right.get() : outRight.get();
  if (!instance.processTime(left.get(), right.get(), l, r, frames, answer)) fail("process refused a block");

  // Blocks without frames do nothing at all.
  if (frames == 0) return;
  if (model.restartPending) model.stream.restart();
  model.restartPending = false;
  const double position = answer ? std::nearbyint(time.samplePos) : 0.0;
  if (model.hasCallback && answer && position >= -9.0e18 && position <= 9.0e18) {
    model.stream.followTransport((time.flags & luminaural::vst2::kTransportPlaying) != 0,
                                 static_cast<int64_t>(position));
  }
  // The host's own position for the next contiguous block.
  if (answer && position >= -1e15 && position <= 1e15) model.hostSongFrame = static_cast<int64_t>(position);
  model.hostSongFrame += frames;
  model.stream.setControls(model.controls);
  model.stream.processFloat(modelLeft.get(), modelRight.get(), modelLeft.get(), modelRight.get(), frames);
  for (uint32_t i = 0; i < frames; ++i) {
    for (auto [got, want, x] :
         {std::tuple{l[i], modelLeft[i], sourceLeft[i]}, std::tuple{r[i], modelRight[i], sourceRight[i]}}) {
      if (!withinInput(got, x)) fail("an output sample beyond full scale and its input");
      if (got != want) {
        fail("frame " + std::to_string(i) + " of " + std::to_string(frames) + " is " + std::to_string(got * 32768) +
             " / 32768, the stream gives " + std::to_string(want * 32768));
      }
    }
  }
  luminaural::fuzz::Reach::reached("block");
}

// A host's value: on the grid, any float, or one of the specials.
float hostValue(Bytes& in, uint32_t index) {
  const uint8_t how = in.byte();
  switch (how % 3) {
    case 0:
      return index == kHarmonics ? static_cast<float>(in.byte() % 101) / 100.0f : static_cast<float>(in.byte() & 1);
    case 1:
      return in.floatBits();
    default:
      return kSpecialValues[in.byte() % std::size(kSpecialValues)];
  }
}

void setParameter(Bytes& in, Vst2Instance& instance, Model& model) {
  const uint32_t index = in.byte() % 4;  // 3: no such parameter
  const float value = hostValue(in, index);
  instance.setNormalised(index, value);
  switch (index) {
    case kHarmonics:
      model.controls.harmonicLevel = luminaural::harmonicLevelFrom(static_cast<double>(value) * 100.0);
      break;
    case kListen:
      model.controls.listen = value > 0.5f;
      break;
    case kBypass:
      model.controls.bypass = value > 0.5f;
      break;
    default:
      break;
  }
  checkControls(instance, model.controls, "after a host value");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  luminaural::fuzz::Reach::nextInput();
  Bytes in(data, size);
  std::unique_ptr<Vst2Instance> instance;
  Model model;
  std::vector<uint8_t> saved;
  StreamControls savedControls;
  bool haveSaved = false;

  auto create = [&](uint8_t how) {
    const bool withCallback = !(how & 1), switchOn = !(how & 2);
    const double rate = kRates[(how >> 2) % std::size(kRates)];
    instance = plugin().createVst2(withCallback, switchOn, rate);
    if (!instance) fail("the plug-in does not open");
    model = Model();
    model.stream.setSampleRate(rate);
    model.source.reset(model.stream.latency());
    model.hasCallback = withCallback;
    model.restartPending = switchOn;
    checkLatency(*instance, model);
  };
  create(0);
  for (int op = 0; op < 256 && !in.empty(); ++op) {
    if (!instance) {
      create(in.byte());
      continue;
    }
    const uint8_t choice = in.byte();
    switch (choice % 9) {
      case 0:
      case 1:
        processBlock(in, *instance, model);
        break;
      case 2:
        setParameter(in, *instance, model);
        break;
      case 3:
        if (!instance->saveState(saved)) fail("saving the chunk");
        savedControls = model.controls;
        haveSaved = true;
        break;
      case 4:
        if (!haveSaved) break;
        if (!instance->loadState(saved)) fail("loading a chunk the plug-in saved");
        model.controls = savedControls;
        checkControls(*instance, model.controls, "after loading a saved chunk");
        break;
      case 5: {
        // Any bytes as a chunk: refused with nothing changed, or taken.
        std::vector<uint8_t> chunk(in.word() % 1024);
        in.fill(chunk.data(), chunk.size());
        if (instance->loadState(chunk)) {
          model.controls = readBack(*instance);
        } else {
          checkControls(*instance, model.controls, "after a refused chunk");
        }
        break;
      }
      case 6:
        // At the rate it has, or (choice / 9 from 1) at another set while off.
        if (choice / 9 == 0) {
          if (!instance->reactivate()) fail("switching off and on");
        } else {
          const double to = kRates[(choice / 9 - 1) % std::size(kRates)];
          if (!instance->reactivateAt(to)) fail("switching off and on at another rate");
          model.stream.setSampleRate(to);
          model.source.reset(model.stream.latency());
        }
        model.restartPending = true;
        checkLatency(*instance, model);
        break;
      case 7:
        checkControls(*instance, model.controls, "when asked");
        break;
      default:
        instance.reset();
        break;
    }
  }
  return 0;
}
