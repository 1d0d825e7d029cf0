// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes the CLAP plug-in through the test host's own loading code, the way
// a host drives it: the input is a sequence of a host's calls. The plug-in
// binary is the one the fuzz build makes, with the same sanitizers and
// coverage, so the fuzzer sees inside it.
//
// Every output frame must equal an EnhancerStream driven as the format
// says: events take effect at their frame (the block in pieces), only the
// core namespace's; the stream restarts on activation and where a playing
// transport (the process call's, or a transport event's at its frame) is
// not at the song frame the stream expects; params.flush between process
// calls sets the controls for the next; states are read and written
// through chunks of any size. Values a state made of the fuzzer's bytes
// gives are read back from the plug-in and must be in range; the model
// then takes them. Instances are made (and activated again) at any of the
// usual rates, and the stream's latency there is what clap.latency reports.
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
#include "hosts/daw/clap_adapter.h"

[[noreturn]] void luminaural::fuzz::harnessFailed(const std::string& what) {
  fail("clap_fuzz", what.c_str());
}

namespace {

using luminaural::EnhancerStream;
using luminaural::StreamControls;
using luminaural::dawhost::ClapInstance;
using luminaural::dawhost::ClapModule;
using luminaural::dawhost::ClapTransport;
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
ClapModule& plugin() {
  static ClapModule module(LUMINAURAL_DAW_BINARY);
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

// An event queued for the next block, as the model needs it.
struct Pending {
  uint32_t time;
  bool core;
  bool transport;  // else a parameter
  uint32_t index;
  double value;
  bool playing;
  int64_t songFrame;
};

// The rates a host activates at; the op byte's part above the operation
// picks one where an instance is made or activated again.
using luminaural::fuzz::kRates;

// What the plug-in should do, kept beside it.
struct Model {
  EnhancerStream stream;
  StreamControls controls;  // as the plug-in holds them
  bool restartPending = true;
  int64_t hostSongFrame = 0;  // where the host's transport is
  luminaural::fuzz::DelayedInput source;  // the inputs the outputs are built on

  void fresh(double sampleRate) {
    stream = EnhancerStream();
    stream.setSampleRate(sampleRate);
    source.reset(stream.latency());
    controls = {};
    restartPending = true;
    hostSongFrame = 0;
  }
};

void apply(StreamControls& c, uint32_t index, double v) {
  switch (index) {
    case luminaural::dawhost::kHarmonics:
      c.harmonicLevel = luminaural::harmonicLevelFrom(v);
      break;
    case luminaural::dawhost::kListen:
      c.listen = luminaural::switchFrom(v);
      break;
    case luminaural::dawhost::kBypass:
      // The host's bypass is on above one half.
      c.bypass = v > 0.5;
      break;
    default:
      break;
  }
}

double parameterValue(Bytes& in, uint32_t index) {
  switch (in.byte() % 4) {
    case 0:
      return index == luminaural::dawhost::kHarmonics ? in.byte() % 101 : in.byte() & 1;
    case 1:
      return in.doubleBits();
    case 2:
      return static_cast<double>(in.floatBits());
    default:
      return kSpecials[in.byte() % std::size(kSpecials)];
  }
}

// An event's namespace: mostly the core one.
uint16_t space(Bytes& in) {
  const uint8_t s = in.byte();
  if (s < 192) return CLAP_CORE_EVENT_SPACE_ID;
  return s & 1 ? uint16_t{0xb33f} : static_cast<uint16_t>(s);
}

// A song frame a jump lands on: near the start, or anywhere within what the
// host's fixed point holds exactly on both timelines.
int64_t jumpTarget(Bytes& in) {
  const uint32_t d = in.dword();
  return (d & 1) ? (d >> 1) % 65536 : (d >> 1) % (uint32_t{1} << 30);
}

void processBlock(Bytes& in, ClapInstance& instance, Model& model, std::vector<Pending>& pending) {
  const uint32_t frames = in.word() % (kMaxBlock + 1);
  const uint8_t flags = in.byte();
  const bool inPlace = flags & 1, playing = flags & 2, haveTransport = !(flags & 4);
  ClapTransport transport{playing, model.hostSongFrame, (flags & 16) != 0, ((flags >> 5) % 3) - 1};
  if (flags & 8) transport.songFrame = jumpTarget(in);
  Channel inLeft = channel(frames), inRight = channel(frames);
  fillChannels(in, inLeft.get(), inRight.get(), frames);
  Channel modelLeft = channel(frames), modelRight = channel(frames);
  std::copy_n(inLeft.get(), frames, modelLeft.get());
  std::copy_n(inRight.get(), frames, modelRight.get());
  // The inputs as they were (in place, the plug-in overwrites them), as
  // the outputs are built on them.
  std::vector<float> sourceLeft(modelLeft.get(), modelLeft.get() + frames);
  std::vector<float> sourceRight(modelRight.get(), modelRight.get() + frames);
  model.source.push(sourceLeft.data(), sourceRight.data(), frames);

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
  if (!instance.processClap(inLeft.get(), inRight.get(), l, r, frames, haveTransport ? &transport : nullptr)) {
    fail("process refused a block");
  }

  // The model: the block in pieces at each event's frame.
  if (model.restartPending) model.stream.restart();
  model.restartPending = false;
  bool follow = haveTransport;
  bool followPlaying = transport.playing;
  int64_t followFrame = transport.songFrame;
  uint32_t done = 0;
  auto upTo = [&](uint32_t end) {
    if (end <= done) return;
    if (follow) model.stream.followTransport(followPlaying, followFrame);
    follow = false;
    model.stream.setControls(model.controls);
    model.stream.processFloat(modelLeft.get() + done, modelRight.get() + done, modelLeft.get() + done,
                              modelRight.get() + done, end - done);
    done = end;
  };
  // Where the host's transport is after the block: on from the last one it
  // reported.
  int64_t lastFrame = haveTransport ? transport.songFrame : model.hostSongFrame;
  uint32_t lastAt = 0;
  bool lastPlaying = haveTransport && transport.playing;
  for (const Pending& p : pending) {
    upTo(std::min(p.time, frames));
    if (!p.core) continue;
    if (p.transport) {
      follow = true;
      followPlaying = p.playing;
      followFrame = p.songFrame;
      lastFrame = p.songFrame;
      lastAt = std::min(p.time, frames);
      lastPlaying = p.playing;
    } else {
      apply(model.controls, p.index, p.value);
    }
  }
  upTo(frames);
  pending.clear();
  model.hostSongFrame = lastFrame + (lastPlaying ? frames - lastAt : 0);
  checkControls(instance, model.controls, "after a block");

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
  if (frames > 0) luminaural::fuzz::Reach::reached("block");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  luminaural::fuzz::Reach::nextInput();
  Bytes in(data, size);
  std::unique_ptr<ClapInstance> instance;
  Model model;
  std::vector<Pending> pending;
  std::vector<uint8_t> saved;
  StreamControls savedControls;
  bool haveSaved = false;

  // The first instance at 44.1 kHz; each later one at the rate its
  // destruction picked.
  double rate = kRates[0];
  auto create = [&] {
    instance = plugin().createClap(rate);
    if (!instance) fail("the plug-in does not instantiate and activate");
    model.fresh(rate);
    luminaural::fuzz::checkLatency(instance->latency(), model.stream);
    pending.clear();
  };
  // A state of the fuzzer's bytes: refused (and nothing changes) or taken.
  auto loadBytes = [&](const std::vector<uint8_t>& state, size_t chunk) {
    const StreamControls before = model.controls;
    const bool taken = instance->loadStateChunked(state, chunk);
    model.controls = readBack(*instance);
    if (!taken && !(model.controls == before)) fail("a refused state changed the controls");
  };
  // The host's event list holds 16 events a block.
  auto room = [&] { return pending.size() < 16; };
  create();
  for (int op = 0; op < 256 && !in.empty(); ++op) {
    if (!instance) {
      create();
      continue;
    }
    const uint8_t choice = in.byte();
    switch (choice % 12) {
      case 0:
      case 1:
        processBlock(in, *instance, model, pending);
        break;
      case 2: {
        // A parameter at the block's first frame.
        const uint32_t index = in.byte() % 3;
        const double value = parameterValue(in, index);
        if (room()) {
          instance->queueParameter(index, value);
          pending.push_back({0, true, false, index, value, false, 0});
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
        loadBytes(state, 0);
        break;
      }
      case 6:
        // At the rate it has, or (choice / 12 from 1) at another.
        if (choice / 12 == 0) {
          if (!instance->reactivate()) fail("reactivation");
        } else {
          const double to = kRates[(choice / 12 - 1) % std::size(kRates)];
          if (!instance->reactivateAt(to)) fail("reactivation at another rate");
          model.stream.setSampleRate(to);
          model.source.reset(model.stream.latency());
        }
        model.restartPending = true;
        model.hostSongFrame = 0;
        luminaural::fuzz::checkLatency(instance->latency(), model.stream);
        break;
      case 7:
        instance.reset();
        rate = kRates[(choice / 12) % std::size(kRates)];
        break;
      case 8: {
        // A parameter at any frame, perhaps in another namespace.
        const uint32_t time = in.word() % (kMaxBlock + 64);
        const uint16_t s = space(in);
        const uint32_t index = in.byte() % 4;  // 3 is no parameter at all
        const double value = parameterValue(in, index);
        if (room()) {
          instance->queueParameterInSpace(index, value, time, s);
          pending.push_back({time, s == CLAP_CORE_EVENT_SPACE_ID, false, index, value, false, 0});
        }
        break;
      }
      case 9: {
        // A transport event at any frame: playing on from the last
        // position (given the block starts where the host is), stopped, or
        // a jump (a locate, a loop).
        const uint32_t time = in.word() % (kMaxBlock + 64);
        const uint16_t s = space(in);
        const uint8_t kind = in.byte();
        ClapTransport t{(kind & 1) != 0, model.hostSongFrame + time, (kind & 2) != 0, ((kind >> 2) % 3) - 1};
        if (kind & 16) t.songFrame = jumpTarget(in);
        if (room()) {
          instance->queueTransportAt(t, time, s);
          pending.push_back({time, s == CLAP_CORE_EVENT_SPACE_ID, true, 0, 0, t.playing, t.songFrame});
        }
        break;
      }
      case 10: {
        // params.flush with the queued events while processing is stopped:
        // the parameters take effect for the next block, nothing else does.
        instance->stopProcessing();
        instance->flush();
        for (const Pending& p : pending) {
          if (p.core && !p.transport) apply(model.controls, p.index, p.value);
        }
        pending.clear();
        checkControls(*instance, model.controls, "after params.flush");
        if (!instance->startProcessing()) fail("processing does not start again");
        break;
      }
      default: {
        const uint8_t how = in.byte();
        const size_t chunk = 1 + how % 32;
        if (how & 0x80) {
          // Any bytes as a state, handed over a few at a time.
          std::vector<uint8_t> state(in.word() % 1024);
          if (!state.empty()) in.fill(state.data(), state.size());
          loadBytes(state, chunk);
          break;
        }
        // The state saved and loaded back through chunks of a few bytes.
        std::vector<uint8_t> state, whole;
        if (!instance->saveStateChunked(state, chunk) || !instance->saveState(whole)) fail("saving in chunks");
        if (state != whole) fail("a state saved in chunks differs from one saved whole");
        if (!instance->loadStateChunked(state, chunk)) fail("loading a state in chunks");
        checkControls(*instance, model.controls, "after a state in chunks");
        break;
      }
    }
  }
  return 0;
}
