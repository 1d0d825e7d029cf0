// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes the CLAP, VST3 and VST2 plug-ins through the test hosts' own
// loading code, the way a host drives each: the input's first byte picks
// the format, the rest is a sequence of that host's calls. The binaries are
// the ones the fuzz build makes, with the same sanitizers and coverage, so
// the fuzzer sees inside them.
//
// Every output frame must equal an EnhancerStream driven as the format
// says, and lie within the input it is built on:
//   - CLAP: events take effect at their frame (the block in pieces), only
//     the core namespace's; the process call's transport and transport
//     events at their frame are followed; params.flush between process
//     calls sets the controls for the next; states go through chunks of
//     any size.
//   - VST3: changes take effect at their sample offsets (also in calls of
//     no frames); the song position jumps about, stops and goes unreported.
//   - VST2: the host's 0..1 values, shown as the texts hosts read; time
//     information stopped, playing on or at any position (NaN, infinite,
//     beyond any frame count) before each block; hosts without a callback
//     or that process before switching the plug-in on.
// Every format restarts the stream on activation and where a playing
// transport is not at the song frame it expects. A state made of the
// fuzzer's bytes is refused with the controls as they were, or taken with
// controls in range, which the model then takes. Instances are made (and
// activated again) at any of the usual rates, where the plug-in reports
// the stream's latency.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "clap/clap_transport.h"
#include "daw_core/host_block.h"
#include "enhancer/enhancer_stream.h"
#include "fuzz/daw_harness.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/restart_model.h"
#include "hosts/daw/clap_adapter.h"
#include "hosts/daw/vst2_adapter.h"
#include "hosts/daw/vst3_adapter.h"

[[noreturn]] void luminaural::fuzz::harnessFailed(const std::string& what) {
  fail("daw_fuzz", what.c_str());
}

namespace {

using luminaural::EnhancerStream;
using luminaural::StreamControls;
using luminaural::dawhost::ClapInstance;
using luminaural::dawhost::ClapModule;
using luminaural::dawhost::ClapTransport;
using luminaural::dawhost::Instance;
using luminaural::dawhost::kBypass;
using luminaural::dawhost::kHarmonics;
using luminaural::dawhost::kListen;
using luminaural::dawhost::kMaxBlock;
using luminaural::dawhost::Vst2Instance;
using luminaural::dawhost::Vst2Module;
using luminaural::dawhost::Vst3Module;
using luminaural::fuzz::Bytes;
using luminaural::fuzz::Channel;
using luminaural::fuzz::channel;
using luminaural::fuzz::kRates;
using luminaural::fuzz::readBack;
using luminaural::fuzz::withinInput;
using luminaural::vst2::TimeInfo;

[[noreturn]] void fail(const std::string& what) {
  luminaural::fuzz::harnessFailed(what);
}

// The format an input drives, by its first byte.
enum class Format : uint8_t { kClap = 0, kVst3 = 1, kVst2 = 2 };
constexpr const char* kBlockStep[] = {"clap-block", "vst3-block", "vst2-block"};
constexpr const char* kInputStep[] = {"clap", "vst3", "vst2"};

// Loaded once, before the fuzzing starts, so their coverage counts.
ClapModule& clapModule() {
  static ClapModule module(LUMINAURAL_CLAP_BINARY);
  if (!module.error().empty()) fail(module.error());
  return module;
}
Vst3Module& vst3Module() {
  static Vst3Module module(LUMINAURAL_VST3_BINARY);
  if (!module.error().empty()) fail(module.error());
  return module;
}
Vst2Module& vst2Module() {
  static Vst2Module module(LUMINAURAL_VST2_BINARY);
  if (!module.error().empty()) fail(module.error());
  return module;
}

// Values a host might send, beyond the plain ones: CLAP's and VST3's as
// doubles, VST2's 0..1 floats, and VST2 positions no frame can be.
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

// What each operation byte means, per format: the byte modulo the
// format's count picks it, the quotient picks a rate where one is made.
enum class Op {
  kBlock,
  kParameter,
  kSave,
  kLoadSaved,
  kBytes,
  kReactivate,
  kDestroy,
  kAsk,
  kParameterAt,
  kTransport,
  kFlush,
  kChunks
};
struct Grammar {
  uint8_t count;
  Op ops[12];
};
constexpr Grammar kGrammars[] = {
    {12,
     {Op::kBlock, Op::kBlock, Op::kParameter, Op::kSave, Op::kLoadSaved, Op::kBytes, Op::kReactivate, Op::kDestroy,
      Op::kParameterAt, Op::kTransport, Op::kFlush, Op::kChunks}},
    {8, {Op::kBlock, Op::kBlock, Op::kParameter, Op::kSave, Op::kLoadSaved, Op::kBytes, Op::kReactivate, Op::kDestroy}},
    {9,
     {Op::kBlock, Op::kBlock, Op::kParameter, Op::kSave, Op::kLoadSaved, Op::kBytes, Op::kReactivate, Op::kAsk,
      Op::kDestroy}},
};

// A change or transport queued for the next block, as the model needs it.
struct Pending {
  uint32_t time;
  bool core;       // CLAP: in the core namespace
  bool transport;  // else a parameter
  uint32_t index;
  double value;
  bool playing;
  int64_t songFrame;
  // CLAP: how the host told the position (beats, and which way rounded).
  bool beats = false;
  int rounding = 0;
};

// What the plug-in should do, kept beside it.
struct Model {
  luminaural::fuzz::RestartModel rule;
  double sampleRate = 44100;
  StreamControls controls;  // as the plug-in holds them
  bool restartPending = true;
  int64_t hostSongFrame = 0;                 // CLAP, VST2: where the host's transport is
  luminaural::dawhost::Transport transport;  // VST3: the host's, for the next block
  bool hasCallback = true;                   // VST2: the host gave one
  luminaural::fuzz::DelayedInput source;     // the inputs the outputs are built on

  void fresh(double rate) {
    *this = Model();
    rule.setSampleRate(rate);
    sampleRate = rate;
    source.reset(rule.latency());
  }
};

// One input's host: the instance, typed where the format has calls of its
// own, and its model.
struct Host {
  Format format;
  std::unique_ptr<Instance> instance;
  ClapInstance* clap = nullptr;
  Vst2Instance* vst2 = nullptr;
  Model model;
  std::vector<Pending> pending;
};

// The controls the plug-in reports (in range), and for VST2 also the texts
// it shows for them.
void checkControls(Host& h, const StreamControls& expected, const char* when) {
  luminaural::fuzz::checkControls(*h.instance, expected, when);
  if (!h.vst2) return;
  if (h.vst2->display(kHarmonics) != std::to_string(expected.harmonicLevel) ||
      h.vst2->display(kListen) != (expected.listen ? "On" : "Off") ||
      h.vst2->display(kBypass) != (expected.bypass ? "On" : "Off")) {
    fail(std::string("the texts ") + when + " do not show the controls");
  }
}

// A host's value for CLAP (plain) and VST3 (plain, which the adapter
// normalises): on the grid, any double, any float, or a special.
double parameterValue(Bytes& in, uint32_t index) {
  switch (in.byte() % 4) {
    case 0:
      return index == kHarmonics ? in.byte() % 101 : in.byte() & 1;
    case 1:
      return in.doubleBits();
    case 2:
      return static_cast<double>(in.floatBits());
    default:
      return kSpecials[in.byte() % std::size(kSpecials)];
  }
}

// The control a host's value gives, as each format's adapter hands it
// over: CLAP plain; VST3 Harmonics / 100 as the normalised value, which the
// plug-in spans the levels with; VST2 the host's float. Switches are on
// above one half.
void apply(Format format, StreamControls& c, uint32_t index, double v) {
  if (format == Format::kVst3 && index == kHarmonics) v = v / 100 * luminaural::kMaxHarmonicLevel;
  if (format == Format::kVst2 && index == kHarmonics) v = v * 100.0;
  switch (index) {
    case kHarmonics:
      c.harmonicLevel = luminaural::harmonicLevelFrom(v);
      break;
    case kListen:
      c.listen = v > 0.5;
      break;
    case kBypass:
      c.bypass = v > 0.5;
      break;
    default:
      break;
  }
}

// An event's namespace: mostly the core one.
uint16_t space(Bytes& in) {
  const uint8_t s = in.byte();
  if (s < 192) return CLAP_CORE_EVENT_SPACE_ID;
  return s & 1 ? uint16_t{0xb33f} : static_cast<uint16_t>(s);
}

// A song frame a jump lands on: near the start, or anywhere within what
// CLAP's fixed point holds exactly on both timelines.
int64_t jumpTarget(Bytes& in) {
  const uint32_t d = in.dword();
  return (d & 1) ? (d >> 1) % 65536 : (d >> 1) % (uint32_t{1} << 30);
}

// A block's channels as a host hands them over: the inputs, the outputs
// over them or apart (holding what a host's buffers held before), the
// model's copy, and the inputs as they were, which the outputs are built on.
struct Block {
  uint32_t frames;
  Channel in[2], out[2], model[2];
  float* to[2];
  std::vector<float> source[2];

  Block(uint32_t n, bool inPlace) : frames(n) {
    for (int c = 0; c < 2; ++c) in[c] = channel(n);
    if (!inPlace) {
      out[0] = channel(n);
      out[1] = channel(n);
      std::fill_n(out[0].get(), n, std::numeric_limits<float>::quiet_NaN());
      std::fill_n(out[1].get(), n, 1e30f);
    }
    to[0] = inPlace ? in[0].get() : out[0].get();
    to[1] = inPlace ? in[1].get() : out[1].get();
  }
  // After the inputs are filled.
  void keepInputs() {
    for (int c = 0; c < 2; ++c) {
      model[c] = channel(frames);
      std::copy_n(in[c].get(), frames, model[c].get());
      source[c].assign(in[c].get(), in[c].get() + frames);
    }
  }
  // The plug-in's outputs against the model's.
  void compare(Model& m, Format format) {
    m.source.push(source[0].data(), source[1].data(), frames);
    for (uint32_t i = 0; i < frames; ++i) {
      for (auto [got, want, x] :
           {std::tuple{to[0][i], model[0][i], source[0][i]}, std::tuple{to[1][i], model[1][i], source[1][i]}}) {
        if (!withinInput(got, x)) fail("an output sample beyond full scale and its input");
        if (got != want) {
          fail("frame " + std::to_string(i) + " of " + std::to_string(frames) + " is " + std::to_string(got * 32768) +
               " / 32768, the stream gives " + std::to_string(want * 32768));
        }
      }
    }
    if (frames > 0) luminaural::fuzz::Reach::reached(kBlockStep[static_cast<int>(format)]);
  }
  void runModel(Model& m, uint32_t from, uint32_t end) {
    m.rule.setControls(m.controls);
    m.rule.processFloat(model[0].get() + from, model[1].get() + from, end - from);
  }
};

// After the model has run a block with the changes queued for it.
void finishBlock(Host& h, Block& b) {
  h.pending.clear();
  checkControls(h, h.model.controls, "after a block");
  b.compare(h.model, h.format);
}

// CLAP: the process call's transport (flags 4: none; 8: a jump; 16:
// beats; top bits 7: a loop stated), then the events queued, the model in
// pieces at each one's frame.
void clapBlock(Bytes& in, Host& h) {
  Model& model = h.model;
  const uint32_t frames = in.word() % (kMaxBlock + 1);
  const uint8_t flags = in.byte();
  const bool playing = flags & 2, haveTransport = !(flags & 4);
  ClapTransport transport{playing, model.hostSongFrame, (flags & 16) != 0, ((flags >> 5) % 3) - 1};
  if (flags & 8) transport.songFrame = jumpTarget(in);
  if ((flags >> 5) == 7) {
    transport.loop = true;
    transport.loopStart = transport.songFrame - in.word() % 4096;
    transport.loopEnd = transport.loopStart + 1 + in.word() % 8192;
  }
  Block b(frames, flags & 1);
  luminaural::fuzz::fillChannels(in, b.in[0].get(), b.in[1].get(), frames);
  b.keepInputs();
  if (!h.clap->processClap(b.in[0].get(), b.in[1].get(), b.to[0], b.to[1], frames,
                           haveTransport ? &transport : nullptr)) {
    fail("process refused a block");
  }

  if (model.restartPending) model.rule.restart();
  model.restartPending = false;
  model.rule.beginBlock();
  bool follow = haveTransport;
  ClapTransport followed = transport;
  uint32_t done = 0;
  auto upTo = [&](uint32_t end) {
    if (end <= done) return;
    if (follow) {
      // The position and loop as the plug-in reads them from the host's
      // seconds or beats; a restart replays with the controls of now.
      const clap_event_transport_t e = clapTransport(followed, model.sampleRate);
      double position = 0, loopStart = 0, loopEnd = 0;
      luminaural::clap::transportPosition(e, model.sampleRate, position);
      const bool loop = luminaural::clap::transportLoop(e, model.sampleRate, loopStart, loopEnd);
      model.rule.setControls(model.controls);
      model.rule.follow(luminaural::clap::transportPlaying(e), position, loop, loopStart, loopEnd);
    }
    follow = false;
    b.runModel(model, done, end);
    done = end;
  };
  // Where the host's transport is after the block: on from the last one it
  // reported.
  int64_t lastFrame = haveTransport ? transport.songFrame : model.hostSongFrame;
  uint32_t lastAt = 0;
  bool lastPlaying = haveTransport && transport.playing;
  for (const Pending& p : h.pending) {
    upTo(std::min(p.time, frames));
    if (!p.core) continue;
    if (p.transport) {
      follow = true;
      followed = ClapTransport{p.playing, p.songFrame, p.beats, p.rounding};
      lastFrame = p.songFrame;
      lastAt = std::min(p.time, frames);
      lastPlaying = p.playing;
    } else {
      apply(Format::kClap, model.controls, p.index, p.value);
    }
  }
  upTo(frames);
  model.hostSongFrame = lastFrame + (lastPlaying ? frames - lastAt : 0);
  finishBlock(h, b);
}

// VST3: the transport the fuzzer chose (flags 4: a new one follows the
// samples), changes at their offsets, the model split there.
void vst3Block(Bytes& in, Host& h) {
  Model& model = h.model;
  const uint32_t frames = in.word() % (kMaxBlock + 1);
  const uint8_t flags = in.byte();
  Block b(frames, flags & 1);
  luminaural::fuzz::fillChannels(in, b.in[0].get(), b.in[1].get(), frames);
  b.keepInputs();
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
  h.instance->setTransport(t);
  // In place, the plug-in overwrites the inputs: it reads its own copy.
  if (!h.instance->process(b.source[0].data(), b.source[1].data(), b.to[0], b.to[1], frames, t.playing)) {
    fail("process refused a block");
  }

  std::stable_sort(h.pending.begin(), h.pending.end(),
                   [](const Pending& x, const Pending& y) { return x.time < y.time; });
  if (model.restartPending) model.rule.restart();
  model.restartPending = false;
  model.rule.beginBlock();
  // The transport tells the block's first frame, followed where the first
  // frames run.
  bool follow = t.known;
  uint32_t done = 0;
  auto upTo = [&](uint32_t end) {
    if (end <= done) return;
    if (follow) {
      model.rule.setControls(model.controls);
      model.rule.follow(t.playing, static_cast<double>(t.songFrame));
    }
    follow = false;
    b.runModel(model, done, end);
    done = end;
  };
  for (const Pending& p : h.pending) {
    upTo(std::min(p.time, frames));
    apply(Format::kVst3, model.controls, p.index, p.value);
  }
  upTo(frames);
  if (t.playing) t.songFrame += frames;
  finishBlock(h, b);
}

// VST2: the time information (flags bits 1-2: none, stopped, playing on,
// or at a position of the input's own), then the samples, left then right.
void vst2Block(Bytes& in, Host& h) {
  Model& model = h.model;
  const uint32_t frames = in.word() % (kMaxBlock + 1);
  const uint8_t flags = in.byte();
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
  Block b(frames, flags & 1);
  const uint8_t encoding = in.byte() % 3;
  for (int c = 0; c < 2; ++c) {
    for (uint32_t i = 0; i < frames; ++i) b.in[c][i] = luminaural::fuzz::hostSample(in, encoding);
  }
  b.keepInputs();
  if (!h.vst2->processTime(b.in[0].get(), b.in[1].get(), b.to[0], b.to[1], frames, answer)) {
    fail("process refused a block");
  }

  // Blocks without frames do nothing at all.
  if (frames == 0) return;
  if (model.restartPending) model.rule.restart();
  model.restartPending = false;
  model.rule.beginBlock();
  // A position within half a frame of the expected one is that one,
  // another the nearest frame; one beyond any song is none.
  if (model.hasCallback && answer) {
    model.rule.setControls(model.controls);
    model.rule.follow((time.flags & luminaural::vst2::kTransportPlaying) != 0, time.samplePos);
  }
  // The host's own position for the next contiguous block.
  const double position = answer ? std::nearbyint(time.samplePos) : 0.0;
  if (answer && position >= -1e15 && position <= 1e15) model.hostSongFrame = static_cast<int64_t>(position);
  model.hostSongFrame += frames;
  b.runModel(model, 0, frames);
  b.compare(model, Format::kVst2);
}

// A host's parameter, as each format's host sets one: CLAP at the block's
// first frame, VST3 at a frame of the next block, VST2 at once as 0..1.
void setParameter(Bytes& in, Host& h) {
  if (h.format == Format::kVst2) {
    const uint32_t index = in.byte() % 4;  // 3: no such parameter
    const uint8_t how = in.byte();
    float value = 0;
    switch (how % 3) {
      case 0:
        value = index == kHarmonics ? static_cast<float>(in.byte() % 101) / 100.0f : static_cast<float>(in.byte() & 1);
        break;
      case 1:
        value = in.floatBits();
        break;
      default:
        value = kSpecialValues[in.byte() % std::size(kSpecialValues)];
        break;
    }
    h.vst2->setNormalised(index, value);
    apply(Format::kVst2, h.model.controls, index, static_cast<double>(value));
    checkControls(h, h.model.controls, "after a host value");
    return;
  }
  const uint32_t index = in.byte() % 3;
  const double value = parameterValue(in, index);
  if (h.format == Format::kClap) {
    // The host's event list holds 16 events a block.
    if (h.pending.size() < 16) {
      h.instance->queueParameter(index, value);
      h.pending.push_back({0, true, false, index, value, false, 0});
    }
    return;
  }
  // The adapters hold 8 changes a block, as many as a host's fixed event
  // list would.
  const uint32_t frame = in.word() % (kMaxBlock + 1);
  if (h.pending.size() < 8) {
    h.instance->queueParameterAt(index, value, frame);
    h.pending.push_back({frame, true, false, index, value, false, 0});
  }
}

// A state of the fuzzer's bytes (CLAP: handed over `chunk` bytes a read):
// refused with nothing changed, or taken with controls in range.
void loadBytes(Host& h, const std::vector<uint8_t>& state, size_t chunk) {
  const bool taken = chunk ? h.clap->loadStateChunked(state, chunk) : h.instance->loadState(state);
  if (taken) {
    h.model.controls = readBack(*h.instance);
  } else {
    checkControls(h, h.model.controls, "after a refused state");
  }
}

std::vector<uint8_t> bytesOf(Bytes& in) {
  std::vector<uint8_t> state(in.word() % 1024);
  if (!state.empty()) in.fill(state.data(), state.size());
  return state;
}

// CLAP's own calls.
void clapCall(Bytes& in, Host& h, Op op) {
  auto room = [&] { return h.pending.size() < 16; };
  switch (op) {
    case Op::kParameterAt: {
      // A parameter at any frame, perhaps in another namespace.
      const uint32_t time = in.word() % (kMaxBlock + 64);
      const uint16_t s = space(in);
      const uint32_t index = in.byte() % 4;  // 3 is no parameter at all
      const double value = parameterValue(in, index);
      if (room()) {
        h.clap->queueParameterInSpace(index, value, time, s);
        h.pending.push_back({time, s == CLAP_CORE_EVENT_SPACE_ID, false, index, value, false, 0});
      }
      break;
    }
    case Op::kTransport: {
      // A transport event at any frame: playing on from the last position
      // (given the block starts where the host is), stopped, or a jump.
      const uint32_t time = in.word() % (kMaxBlock + 64);
      const uint16_t s = space(in);
      const uint8_t kind = in.byte();
      ClapTransport t{(kind & 1) != 0, h.model.hostSongFrame + time, (kind & 2) != 0, ((kind >> 2) % 3) - 1};
      if (kind & 16) t.songFrame = jumpTarget(in);
      if (room()) {
        h.clap->queueTransportAt(t, time, s);
        h.pending.push_back(
            {time, s == CLAP_CORE_EVENT_SPACE_ID, true, 0, 0, t.playing, t.songFrame, t.beats, t.rounding});
      }
      break;
    }
    case Op::kFlush:
      // params.flush with the queued events while processing is stopped:
      // the parameters take effect for the next block, nothing else does.
      h.clap->stopProcessing();
      h.clap->flush();
      for (const Pending& p : h.pending) {
        if (p.core && !p.transport) apply(Format::kClap, h.model.controls, p.index, p.value);
      }
      h.pending.clear();
      checkControls(h, h.model.controls, "after params.flush");
      if (!h.clap->startProcessing()) fail("processing does not start again");
      break;
    default: {
      const uint8_t how = in.byte();
      const size_t chunk = 1 + how % 32;
      if (how & 0x80) {
        loadBytes(h, bytesOf(in), chunk);
        break;
      }
      // The state saved and loaded back through chunks of a few bytes.
      std::vector<uint8_t> state, whole;
      if (!h.clap->saveStateChunked(state, chunk) || !h.clap->saveState(whole)) fail("saving in chunks");
      if (state != whole) fail("a state saved in chunks differs from one saved whole");
      if (!h.clap->loadStateChunked(state, chunk)) fail("loading a state in chunks");
      checkControls(h, h.model.controls, "after a state in chunks");
      break;
    }
  }
}

// A new instance at `rate`; VST2's `how` also says whether the host gives
// a callback (1: none) and switches the effect on (2: not).
void create(Host& h, double rate, uint8_t how) {
  h.instance.reset();
  h.clap = nullptr;
  h.vst2 = nullptr;
  h.model.fresh(rate);
  h.pending.clear();
  switch (h.format) {
    case Format::kClap: {
      auto clap = clapModule().createClap(rate);
      h.clap = clap.get();
      h.instance = std::move(clap);
      break;
    }
    case Format::kVst3:
      h.instance = vst3Module().createAt(rate);
      break;
    case Format::kVst2: {
      const bool withCallback = !(how & 1), switchOn = !(how & 2);
      auto vst2 = vst2Module().createVst2(withCallback, switchOn, rate);
      h.vst2 = vst2.get();
      h.instance = std::move(vst2);
      h.model.hasCallback = withCallback;
      h.model.restartPending = switchOn;
      break;
    }
  }
  if (!h.instance) fail("the plug-in does not instantiate and activate");
  luminaural::fuzz::checkLatency(h.instance->latency(), h.model.rule.stream());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  clapModule();
  vst3Module();
  vst2Module();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  luminaural::fuzz::Reach::nextInput();
  Bytes in(data, size);
  Host h;
  h.format = static_cast<Format>(in.byte() % 3);
  luminaural::fuzz::Reach::reached(kInputStep[static_cast<int>(h.format)]);
  const Grammar& grammar = kGrammars[static_cast<int>(h.format)];
  std::vector<uint8_t> saved;
  StreamControls savedControls;
  bool haveSaved = false;

  // The first instance at 44.1 kHz; each later one at the rate its
  // destruction picked (VST2: the byte after it).
  double rate = kRates[0];
  create(h, rate, 0);
  for (int op = 0; op < 256 && !in.empty(); ++op) {
    if (!h.instance) {
      if (h.format == Format::kVst2) {
        const uint8_t how = in.byte();
        rate = kRates[(how >> 2) % std::size(kRates)];
        create(h, rate, how);
      } else {
        create(h, rate, 0);
      }
      continue;
    }
    const uint8_t choice = in.byte();
    const uint32_t rateChoice = choice / grammar.count;
    const Op what = grammar.ops[choice % grammar.count];
    switch (what) {
      case Op::kBlock:
        if (h.format == Format::kClap) clapBlock(in, h);
        if (h.format == Format::kVst3) vst3Block(in, h);
        if (h.format == Format::kVst2) vst2Block(in, h);
        break;
      case Op::kParameter:
        setParameter(in, h);
        break;
      case Op::kSave:
        if (!h.instance->saveState(saved)) fail("saving the state");
        savedControls = h.model.controls;
        haveSaved = true;
        break;
      case Op::kLoadSaved:
        if (!haveSaved) break;
        if (!h.instance->loadState(saved)) fail("loading a state the plug-in saved");
        h.model.controls = savedControls;
        checkControls(h, h.model.controls, "after loading a saved state");
        break;
      case Op::kBytes:
        loadBytes(h, bytesOf(in), 0);
        break;
      case Op::kReactivate:
        // At the rate it has, or (the quotient from 1) at another.
        if (rateChoice == 0) {
          if (!h.instance->reactivate()) fail("reactivation");
        } else {
          const double to = kRates[(rateChoice - 1) % std::size(kRates)];
          if (!h.instance->reactivateAt(to)) fail("reactivation at another rate");
          h.model.rule.setSampleRate(to);
          h.model.sampleRate = to;
          h.model.source.reset(h.model.rule.latency());
        }
        h.model.restartPending = true;
        if (h.format == Format::kClap) h.model.hostSongFrame = 0;
        luminaural::fuzz::checkLatency(h.instance->latency(), h.model.rule.stream());
        break;
      case Op::kAsk:
        checkControls(h, h.model.controls, "when asked");
        break;
      case Op::kDestroy:
        h.instance.reset();
        h.clap = nullptr;
        h.vst2 = nullptr;
        rate = kRates[rateChoice % std::size(kRates)];
        break;
      default:
        clapCall(in, h, what);
        break;
    }
  }
  return 0;
}
