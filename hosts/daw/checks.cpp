// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "hosts/daw/checks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

#include "enhancer/enhancer_stream.h"
#include "hosts/daw/host_model.h"
#include "tests/test_signals.h"

namespace luminaural::dawhost {

bool fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  return false;
}

namespace {

using signals::Samples;

constexpr uint32_t kFrames = 24000;

// A second thread and a yield. This MinGW's C++ library has no std::thread
// (win32 thread model), so Windows uses its own calls.
#if defined(_WIN32)
template <class F>
class Thread {
 public:
  explicit Thread(F f) : f_(std::move(f)) { handle_ = CreateThread(nullptr, 0, run, this, 0, nullptr); }
  void join() {
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
  }

 private:
  static DWORD WINAPI run(void* self) {
    static_cast<Thread*>(self)->f_();
    return 0;
  }
  F f_;
  HANDLE handle_;
};
void yieldThread() {
  SwitchToThread();
}
#else
class Thread : public std::thread {
 public:
  using std::thread::thread;
};
void yieldThread() {
  std::this_thread::yield();
}
#endif

// Deinterleaved float channels of a 16-bit stereo stream, as a DAW hands
// them over.
struct Channels {
  std::vector<float> left, right;
  explicit Channels(size_t frames = 0) : left(frames), right(frames) {}
  static Channels from(const Samples& s) {
    Channels c(s.size() / 2);
    for (size_t i = 0; i < c.left.size(); ++i) {
      c.left[i] = floatFromSample(s[2 * i]);
      c.right[i] = floatFromSample(s[2 * i + 1]);
    }
    return c;
  }
  size_t frames() const { return left.size(); }
};

std::string describe(const StreamControls& c) {
  return "harmonics " + std::to_string(c.harmonicLevel) + (c.listen ? ", listen" : "") + (c.bypass ? ", bypassed" : "");
}

void queueControls(Instance& instance, const StreamControls& c) {
  instance.queueParameter(kHarmonics, c.harmonicLevel);
  instance.queueParameter(kListen, c.listen ? 1.0 : 0.0);
  instance.queueParameter(kBypass, c.bypass ? 1.0 : 0.0);
}

// The output must be the 16-bit reference exactly, times 1/32768.
bool sameAs(const Channels& out, const Samples& reference, size_t firstFrame, const std::string& what) {
  for (size_t i = 0; i < out.frames(); ++i) {
    const size_t r = 2 * (firstFrame + i);
    if (out.left[i] * 32768.0f != static_cast<float>(reference[r]) ||
        out.right[i] * 32768.0f != static_cast<float>(reference[r + 1])) {
      return fail(what + ": frame " + std::to_string(i) + " is (" + std::to_string(out.left[i] * 32768.0f) + ", " +
                  std::to_string(out.right[i] * 32768.0f) + "), the stream gives (" + std::to_string(reference[r]) +
                  ", " + std::to_string(reference[r + 1]) + ")");
    }
  }
  return true;
}

Samples referenceOf(const Samples& input, const StreamControls& c, double sampleRate = kDefaultSampleRate) {
  Samples out = input;
  EnhancerStream stream(c);
  stream.setSampleRate(sampleRate);
  stream.process(out.data(), static_cast<int32_t>(out.size() / 2));
  return out;
}

// Runs `in` through the instance in blocks of the sizes `nextBlock` gives;
// guarded, so heap or lock use inside process is counted.
template <class NextBlock>
bool run(Instance& instance, const Channels& in, Channels& out, bool inPlace, bool playing, NextBlock nextBlock) {
  out = Channels(in.frames());
  if (inPlace) out = in;
  for (size_t done = 0; done < in.frames();) {
    const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(nextBlock(), in.frames() - done));
    const float* l = inPlace ? &out.left[done] : &in.left[done];
    const float* r = inPlace ? &out.right[done] : &in.right[done];
    guard::enter();
    const bool ok = instance.process(l, r, &out.left[done], &out.right[done], frames, playing);
    guard::leave();
    if (!ok) return fail("process refused a block of " + std::to_string(frames));
    done += frames;
  }
  return true;
}

bool runFixed(Instance& instance, const Channels& in, Channels& out, uint32_t block, bool playing = false) {
  return run(instance, in, out, false, playing, [block] { return block; });
}

const StreamControls kCases[] = {
    {0, false, false}, {28, false, false}, {100, false, false},
    {28, true, false}, {100, true, false}, {28, false, true},
};

bool checkExactness(Format& format, const Samples& input) {
  const Channels in = Channels::from(input);
  const uint32_t blocks[] = {1, 2, 63, 576, 1024, kMaxBlock, 0 /* random sizes */};
  bool ok = true;
  for (const StreamControls& c : kCases) {
    const Samples reference = referenceOf(input, c);
    for (uint32_t block : blocks) {
      for (bool inPlace : {false, true}) {
        const std::string what = describe(c) + ", blocks of " + (block ? std::to_string(block) : "random size") +
                                 (inPlace ? ", in place" : ", out of place");
        auto instance = format.create();
        if (!instance) return fail("no instance");
        queueControls(*instance, c);
        Channels out;
        signals::Noise sizes(block + 7);
        auto next = [&] { return block ? block : sizes.between(1, kMaxBlock); };
        ok = run(*instance, in, out, inPlace, false, next) && sameAs(out, reference, 0, what) && ok;
      }
    }
  }
  return ok;
}

bool checkState(Format& format, const Samples& input) {
  const StreamControls saved{73, true, false};
  auto first = format.create();
  if (!first) return fail("no instance");
  queueControls(*first, saved);
  Channels in = Channels::from(input), out;
  if (!runFixed(*first, in, out, 512)) return false;
  std::vector<uint8_t> state;
  if (!first->saveState(state)) return fail("saving the state");

  auto second = format.create();
  if (!second || !second->loadState(state)) return fail("loading the state");
  bool ok = true;
  const double values[] = {73, 1, 0};
  for (uint32_t p = 0; p < 3; ++p) {
    if (second->parameterValue(p) != values[p]) {
      ok = fail("after loading, parameter " + std::to_string(p) + " is " + std::to_string(second->parameterValue(p)) +
                ", saved was " + std::to_string(values[p]));
    }
  }
  return runFixed(*second, in, out, 512) && sameAs(out, referenceOf(input, saved), 0, "after loading the state") && ok;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> bytesOf(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A state in the layout given: symbol and value pairs, closed or not.
std::vector<uint8_t> stateOf(const StateLayout& layout, const Pairs& pairs, bool closed = true) {
  std::string s = layout.open;
  for (const auto& [symbol, value] : pairs) {
    s += symbol;
    s.push_back('\0');
    s += value;
    s.push_back('\0');
  }
  if (closed) s += layout.close;
  return bytesOf(s);
}

Pairs pairsOf(const std::string& level, const std::string& listen, const std::string& bypass) {
  return {{"harmonics", level}, {"listen", listen}, {"dpf_bypass", bypass}};
}

// Controls unlike any case below, set through the host's parameters (a call
// of no frames hands them over), that a refused state must leave as they are.
const StreamControls kBeforeLoad{12, false, true};

std::unique_ptr<Instance> instanceWithControlsBeforeLoad(Format& format) {
  auto instance = format.create();
  if (!instance) return nullptr;
  queueControls(*instance, kBeforeLoad);
  if (!instance->process(nullptr, nullptr, nullptr, nullptr, 0, false)) return nullptr;
  return instance;
}

StreamControls shownControls(Instance& instance) {
  return {static_cast<int32_t>(instance.parameterValue(kHarmonics)), instance.parameterValue(kListen) == 1,
          instance.parameterValue(kBypass) == 1};
}

// One state handed to a fresh instance: taken with exactly `expected`
// (reported, heard, and saved again as the layout's bytes for them), or,
// with no `expected`, refused with the controls as they were.
bool checkOneState(Format& format, const Samples& input, const std::vector<uint8_t>& state,
                   const StreamControls* expected, const std::string& what) {
  auto instance = instanceWithControlsBeforeLoad(format);
  if (!instance) return fail("no instance");
  const bool taken = instance->loadState(state);
  const StreamControls shown = shownControls(*instance);
  if (!expected) {
    if (taken) return fail(what + ": taken, should be refused");
    if (!(shown == kBeforeLoad)) return fail(what + ": refused, but the controls became " + describe(shown));
    return true;
  }
  if (!taken) return fail(what + ": refused, should be taken");
  if (!(shown == *expected)) return fail(what + ": " + describe(shown) + ", expected " + describe(*expected));
  std::vector<uint8_t> again;
  const Pairs canonical =
      pairsOf(std::to_string(expected->harmonicLevel), expected->listen ? "1" : "0", expected->bypass ? "1" : "0");
  if (!instance->saveState(again) || again != stateOf(format.stateLayout(), canonical)) {
    return fail(what + ": not saved again as the layout's bytes for its controls");
  }
  const Channels in = Channels::from(input);
  Channels out;
  return runFixed(*instance, in, out, 512) && sameAs(out, referenceOf(input, *expected), 0, what);
}

// The saved-state rule, the same in every format: values are taken as a
// host's plain values (fractions rounded, switches on above one half, out
// of range clamped), unknown symbols passed over; a state that does not
// name all three controls (another plug-in's), one cut short anywhere, one
// of the other layout and malformed shapes are refused, the controls
// unchanged.
bool checkStateRule(Format& format, const Samples& input) {
  const StateLayout& layout = format.stateLayout();
  const StateLayout& other = &layout == &kTextLayout ? kChunkLayout : kTextLayout;
  struct Case {
    const char* name;
    std::vector<uint8_t> state;
    std::optional<StreamControls> expected;
  };
  const std::vector<Case> cases = {
      {"a valid state", stateOf(layout, pairsOf("73", "1", "0")), StreamControls{73, true, false}},
      {"fractional values", stateOf(layout, pairsOf("50.7", "0.6", "0.3")), StreamControls{51, true, false}},
      {"values at halves", stateOf(layout, pairsOf("50.5", "0.5", "0.50001")), StreamControls{51, false, true}},
      {"fractions below", stateOf(layout, pairsOf("49.49", "0.49", "-0.7")), StreamControls{49, false, false}},
      {"values out of range", stateOf(layout, pairsOf("150", "-1", "2")), StreamControls{100, false, true}},
      {"a level below range, signs", stateOf(layout, pairsOf("-20", "+1", "+0")), StreamControls{0, true, false}},
      {"unknown symbols passed over, the order free",
       stateOf(layout, {{"gain", "0.5"}, {"listen", "1"}, {"dpf_bypass", "1"}, {"harmonics", "5"}}),
       StreamControls{5, true, true}},
      {"another plug-in's state", stateOf(layout, {{"gain", "0.5"}, {"mix", "1"}}), std::nullopt},
      {"a control missing", stateOf(layout, {{"harmonics", "73"}, {"listen", "1"}}), std::nullopt},
      {"the other layout's state", stateOf(other, pairsOf("73", "1", "0")), std::nullopt},
      {"the parameters never closed", stateOf(layout, pairsOf("73", "1", "0"), false), std::nullopt},
      {"a symbol without its value", stateOf(layout, {{"harmonics", "73"}, {"listen", "1"}, {"dpf_bypass", ""}}),
       std::nullopt},
      {"a value that is no number", stateOf(layout, pairsOf("7x", "1", "0")), std::nullopt},
      {"an exponent", stateOf(layout, pairsOf("1e2", "1", "0")), std::nullopt},
      {"nan", stateOf(layout, pairsOf("nan", "1", "0")), std::nullopt},
      {"a space in a value", stateOf(layout, pairsOf(" 28", "1", "0")), std::nullopt},
      {"nothing", {}, std::nullopt},
      {"one stray byte", {0xff}, std::nullopt},
      {"zeros", std::vector<uint8_t>(300, 0), std::nullopt},
  };
  bool ok = true;
  for (const Case& c : cases) {
    ok = checkOneState(format, input, c.state, c.expected ? &*c.expected : nullptr, c.name) && ok;
  }
  // Every prefix of a state the plug-in saved: refused until it is whole.
  std::vector<uint8_t> saved;
  {
    auto source = format.create();
    if (!source) return fail("no instance");
    queueControls(*source, {73, true, false});
    if (!source->process(nullptr, nullptr, nullptr, nullptr, 0, false) || !source->saveState(saved)) {
      return fail("saving a state");
    }
  }
  if (saved != stateOf(layout, pairsOf("73", "1", "0"))) return fail("a saved state is not in the format's layout");
  const StreamControls whole{73, true, false};
  for (size_t n = 0; n <= saved.size(); ++n) {
    const std::vector<uint8_t> prefix(saved.begin(), saved.begin() + static_cast<long>(n));
    const bool taken = n + layout.optionalTail >= saved.size();
    ok = checkOneState(
             format, input, prefix, taken ? &whole : nullptr,
             "the saved state cut to " + std::to_string(n) + " of " + std::to_string(saved.size()) + " bytes") &&
         ok;
  }
  return ok;
}

// A host's values, the same in every format: a level is rounded to nearest
// and clamped; a switch is on above one half.
bool checkHostValues(Format& format, const Samples& input) {
  const struct {
    double level, listen, bypass;
    StreamControls expected;
  } cases[] = {
      {50.4, 0, 0, {50, false, false}},  {50.6, 0.3, 0, {51, false, false}}, {-3, 0.5, 0, {0, false, false}},
      {250, 0.7, 0, {100, true, false}}, {28, 1, 0, {28, true, false}},      {28, 0, 0.3, {28, false, false}},
      {28, 0, 0.5, {28, false, false}},  {28, 0, 0.7, {28, false, true}},    {28, 0, 1, {28, false, true}},
  };
  bool ok = true;
  const Channels in = Channels::from(input);
  for (const auto& c : cases) {
    const std::string what =
        "host values " + std::to_string(c.level) + ", " + std::to_string(c.listen) + ", " + std::to_string(c.bypass);
    auto instance = format.create();
    if (!instance) return fail("no instance");
    instance->queueParameter(kHarmonics, c.level);
    instance->queueParameter(kListen, c.listen);
    instance->queueParameter(kBypass, c.bypass);
    Channels out;
    if (!runFixed(*instance, in, out, 512)) return false;
    if (!(shownControls(*instance) == c.expected)) {
      ok = fail(what + ": " + describe(shownControls(*instance)) + ", expected " + describe(c.expected));
    }
    ok = sameAs(out, referenceOf(input, c.expected), 0, what) && ok;
  }
  return ok;
}

// A state load on this thread while another runs audio: each new control
// takes effect at a block start between the load's start and its end.
bool checkOtherThread(Format& format, const Samples& input) {
  const StreamControls before{28, false, false}, after{90, true, false};
  std::vector<uint8_t> state;
  {
    auto source = format.create();
    if (!source) return fail("no instance");
    queueControls(*source, after);
    Channels in(64), out;
    if (!runFixed(*source, in, out, 64) || !source->saveState(state)) return fail("saving a state to load");
  }
  auto instance = format.create();
  if (!instance) return fail("no instance");
  const Channels in = Channels::from(input);
  Channels out(in.frames());
  constexpr uint32_t kBlock = 128;
  const uint32_t blockCount = static_cast<uint32_t>(in.frames() / kBlock);
  std::atomic<uint32_t> blocksDone{0};
  std::atomic<bool> loaded{false};
  uint32_t firstLoadedBlock = blockCount;
  bool audioOk = true;

  Thread audio([&] {
    for (uint32_t b = 0; b < blockCount; ++b) {
      // However slowly the load runs (a loaded machine, a sanitizer), the
      // audio waits for it before its last quarter, so the load always ends
      // while audio still runs.
      if (b == blockCount * 3 / 4) {
        while (!loaded.load(std::memory_order_acquire)) yieldThread();
      }
      if (loaded.load(std::memory_order_acquire) && firstLoadedBlock == blockCount) firstLoadedBlock = b;
      const size_t at = size_t{b} * kBlock;
      guard::enter();
      audioOk = instance->process(&in.left[at], &in.right[at], &out.left[at], &out.right[at], kBlock, false) && audioOk;
      guard::leave();
      blocksDone.store(b + 1, std::memory_order_release);
      // Leave the other thread room to run while audio goes on.
      if (b % 8 == 0) yieldThread();
    }
  });
  while (blocksDone.load(std::memory_order_acquire) < blockCount / 4) yieldThread();
  const uint32_t loadStart = blocksDone.load(std::memory_order_acquire);
  const bool loadOk = instance->loadState(state);
  loaded.store(true, std::memory_order_release);
  audio.join();
  if (!audioOk || !loadOk) return fail("processing or loading failed");
  if (instance->parameterValue(kHarmonics) != after.harmonicLevel) return fail("the loaded level is not reported");

  // A state load sets the parameters one after another, so Harmonics and
  // Listen may each change at a block start of their own within the load.
  EnhancerStream common(before);
  Samples prefix(input.data(), input.data() + 2 * size_t{loadStart} * kBlock);
  common.process(prefix.data(), static_cast<int32_t>(loadStart * kBlock));
  const auto matches = [&](uint32_t harmonicsFrom, uint32_t listenFrom) {
    EnhancerStream stream = common;
    Samples block(2 * kBlock);
    for (uint32_t b = loadStart; b < blockCount; ++b) {
      stream.setControls({b >= harmonicsFrom ? after.harmonicLevel : before.harmonicLevel, b >= listenFrom, false});
      std::copy_n(input.data() + 2 * size_t{b} * kBlock, 2 * kBlock, block.data());
      stream.process(block.data(), kBlock);
      for (size_t i = 0; i < kBlock; ++i) {
        const size_t at = size_t{b} * kBlock + i;
        if (out.left[at] * 32768.0f != block[2 * i] || out.right[at] * 32768.0f != block[2 * i + 1]) return false;
      }
    }
    return true;
  };
  for (size_t i = 0; i < size_t{loadStart} * kBlock; ++i) {
    if (out.left[i] * 32768.0f != prefix[2 * i] || out.right[i] * 32768.0f != prefix[2 * i + 1]) {
      return fail("the output changed before the load started");
    }
  }
  for (uint32_t h = loadStart; h <= firstLoadedBlock; ++h) {
    for (uint32_t l = loadStart; l <= firstLoadedBlock; ++l) {
      if (matches(h, l)) {
        std::printf("       (the load took effect at blocks %u and %u; it ran over blocks %u to %u)\n", h, l, loadStart,
                    firstLoadedBlock);
        return true;
      }
    }
  }
  return fail("the output matches no changes at block starts between blocks " + std::to_string(loadStart) + " and " +
              std::to_string(firstLoadedBlock));
}

bool checkRestarts(Format& format, const Samples& input) {
  const Channels in = Channels::from(input);
  const Samples reference = referenceOf(input, {});
  // Idle silence before the signal changes a stream that is not restarted,
  // so the check below can see a missing restart.
  {
    Samples idled(2 * 1000, 0);
    idled.insert(idled.end(), input.begin(), input.end());
    const Samples idledOut = referenceOf(idled, {});
    if (Samples(idledOut.begin() + 2000, idledOut.end()) == reference) {
      return fail("idle silence leaves the stream unchanged: the signal cannot show a restart");
    }
  }
  auto instance = format.create();
  if (!instance) return fail("no instance");
  bool ok = true;
  // Two exports of one project: idle time of different lengths before each.
  const uint32_t idle[] = {1000, 777};
  for (int take = 0; take < 2; ++take) {
    Channels silence(idle[take]), out;
    ok = runFixed(*instance, silence, out, 256, false) && ok;
    ok = runFixed(*instance, in, out, 256, true) &&
         sameAs(out, reference, 0, "export " + std::to_string(take + 1) + " after a transport start") && ok;
  }
  // Activation starts afresh too.
  Channels out;
  ok = runFixed(*instance, in, out, 333, false) && instance->reactivate() && ok;
  ok = runFixed(*instance, in, out, 333, false) && sameAs(out, reference, 0, "after reactivation") && ok;
  return ok;
}

// A host flushing parameters with a call of no frames (and no buffers):
// the change is the plug-in's from then on, reported and heard.
bool checkZeroFrameChange(Format& format, const Samples& input) {
  auto instance = format.create();
  if (!instance) return fail("no instance");
  instance->queueParameter(kBypass, 1);
  if (!instance->process(nullptr, nullptr, nullptr, nullptr, 0, false)) return fail("a call of no frames refused");
  if (instance->parameterValue(kBypass) != 1) return fail("Bypass set in a call of no frames is not reported");
  const Channels in = Channels::from(input);
  Channels out;
  return runFixed(*instance, in, out, 512) &&
         sameAs(out, referenceOf(input, {28, false, true}), 0, "after Bypass set in a call of no frames");
}

// Changes inside a block take effect at their frames: the block is split
// there.
bool checkChangesInsideBlocks(Format& format, const Samples& input) {
  auto instance = format.create();
  if (!instance) return fail("no instance");
  const Channels in = Channels::from(input);
  Channels out(in.frames());
  struct At {
    uint32_t frame, index;
    double value;
  };
  // Per block of 1000: Harmonics 73 at 400, Listen at 700 and off again at
  // 999, Harmonics 5 at 0 of the third block.
  const At changes[] = {{400, kHarmonics, 73}, {700, kListen, 1}, {999, kListen, 0}, {2000, kHarmonics, 5}};
  constexpr uint32_t kBlock = 1000;
  EnhancerStream stream;
  Samples expected = input;
  uint32_t done = 0;
  StreamControls c;
  for (uint32_t b = 0; b * kBlock < 3 * kBlock; ++b) {
    for (const At& at : changes) {
      if (at.frame / kBlock == b) instance->queueParameterAt(at.index, at.value, at.frame % kBlock);
    }
    const size_t from = size_t{b} * kBlock;
    if (!instance->process(&in.left[from], &in.right[from], &out.left[from], &out.right[from], kBlock, false)) {
      return fail("process refused a block");
    }
    for (const At& at : changes) {
      if (at.frame / kBlock != b) continue;
      stream.process(&expected[2 * size_t{done}], static_cast<int32_t>(at.frame - done));
      done = at.frame;
      if (at.index == kHarmonics) c.harmonicLevel = static_cast<int32_t>(at.value);
      if (at.index == kListen) c.listen = at.value == 1;
      stream.setControls(c);
    }
  }
  stream.process(&expected[2 * size_t{done}], static_cast<int32_t>(3 * kBlock - done));
  out.left.resize(3 * kBlock);
  out.right.resize(3 * kBlock);
  return sameAs(out, expected, 0, "changes inside blocks");
}

// Restarts by song position, in the sequences hosts make: the stream starts
// again where a playing transport is not where the stream expects it, and
// only there.
bool checkSongPosition(Format& format, const Samples& input) {
  const Channels in = Channels::from(input);
  const Samples fresh = referenceOf(input, {});
  constexpr uint32_t kBlock = 500;
  struct Sequence {
    const char* name;
    // Blocks before the one whose output must be the fresh stream's from
    // the input's start (or, with `continuous`, one block of the input
    // without transport and then the rest, playing, all one stream).
    std::vector<Transport> before;
    Transport from;
    bool continuous;
  };
  const Sequence sequences[] = {
      {"stopped, then playing", {{true, false, 0}, {true, false, 0}, {true, false, 0}}, {true, true, 0}, false},
      {"playing from 0 again after the end",
       {{true, true, 0}, {true, true, 500}, {true, true, 1000}},
       {true, true, 0},
       false},
      {"a loop jump back", {{true, true, 44100}, {true, true, 44600}}, {true, true, 30000}, false},
      {"a locate forward while playing", {{true, true, 0}, {true, true, 500}}, {true, true, 90000}, false},
      {"no transport, then playing contiguously", {{false, false, 0}}, {true, true, kBlock}, true},
  };
  bool ok = true;
  for (const Sequence& q : sequences) {
    auto instance = format.create();
    if (!instance) return fail("no instance");
    Channels out(kBlock);
    size_t at = 0;
    for (const Transport& t : q.before) {
      instance->setTransport(t);
      if (!instance->process(&in.left[at], &in.right[at], &out.left[0], &out.right[0], kBlock, t.playing)) {
        return fail("process refused a block");
      }
      at = q.continuous ? at + kBlock : 0;
    }
    // Then the input from its start (or on), playing, in blocks.
    instance->setTransport(q.from);
    Channels played(in.frames() - at);
    for (size_t done = 0; done < played.frames(); done += kBlock) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, played.frames() - done));
      if (!instance->process(&in.left[at + done], &in.right[at + done], &played.left[done], &played.right[done], n,
                             true)) {
        return fail("process refused a block");
      }
    }
    ok = sameAs(played, fresh, at, q.name) && ok;
  }
  return ok;
}

bool checkHostsAsTheyPlay(Format& format, const Samples& signal) {
  constexpr uint32_t kBlock = 512;
  auto probe = format.create();
  const bool statesLoops = probe && probe->statesLoops();
  probe.reset();
  bool ok = true;
  for (const double rate : kHostRates) {
    auto sizer = format.createAt(rate);
    if (!sizer) return fail("no instance at " + std::to_string(rate) + " Hz");
    const size_t latency = sizer->latency();
    sizer.reset();
    for (const HostScenario& sc : hostScenarios(latency, signal.size() / 2 - latency, kBlock, statesLoops)) {
      const Samples fed = sc.fed(signal);
      for (const StreamControls& c : {StreamControls{}, StreamControls{28, false, true}}) {
        auto instance = format.createAt(rate);
        if (!instance) return fail("no instance");
        queueControls(*instance, c);
        const Channels in = Channels::from(fed);
        Channels out(in.frames());
        size_t at = 0;
        for (const HostPhase& ph : sc.phases) {
          instance->setTransport(ph.transport);
          for (size_t done = 0; done < ph.frames; done += kBlock) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, ph.frames - done));
            if (!instance->process(&in.left[at], &in.right[at], &out.left[at], &out.right[at], n,
                                   ph.transport.playing)) {
              return fail("process refused a block");
            }
            at += n;
          }
        }
        const std::string what = sc.name + " at " + std::to_string(static_cast<int>(rate)) + " Hz, " + describe(c);
        ok = sameAs(out, playedStream(fed, rate, c, sc.restarts), 0, what) && ok;
        // Bypassed, that is the input delayed by the latency, whatever the
        // restarts: no frame fed is lost.
        if (c.bypass) ok = sameAs(out, delayedBy(fed, latency), 0, what + ": the input delayed by the latency") && ok;
      }
    }
  }
  return ok;
}

// A state handed over a few bytes a read, as some hosts do.
bool checkStateInPieces(Format& format, const Samples& input) {
  const StreamControls saved{73, true, false};
  std::vector<uint8_t> state;
  {
    auto source = format.create();
    if (!source) return fail("no instance");
    queueControls(*source, saved);
    Channels in(64), out;
    if (!runFixed(*source, in, out, 64) || !source->saveState(state)) return fail("saving a state");
  }
  bool ok = true;
  const Channels in = Channels::from(input);
  for (size_t bytes : {size_t{1}, size_t{17}}) {
    auto instance = format.create();
    if (!instance) return fail("no instance");
    const std::string what = "a state read " + std::to_string(bytes) + " bytes at a time";
    if (!instance->loadStateInPieces(state, bytes)) {
      ok = fail(what + " is refused");
      continue;
    }
    if (instance->parameterValue(kHarmonics) != 73 || instance->parameterValue(kListen) != 1) {
      ok = fail(what + " does not give the saved controls");
    }
    Channels out;
    ok = runFixed(*instance, in, out, 512) && sameAs(out, referenceOf(input, saved), 0, what) && ok;
  }
  return ok;
}

// The latency at each rate: what the plug-in reports is the delay a host
// measures with Bypass on, where the output is the source delayed (an
// impulse comes out that many frames later, bit for bit, and nothing else
// does); none at 44.1 and 48 kHz. Enhanced and in Listen the output is the
// stream's at that rate.
bool checkSampleRates(Format& format, const Samples& input) {
  bool ok = true;
  const Channels in = Channels::from(input);
  const Samples native = referenceOf(input, {});
  for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    const std::string at = std::to_string(static_cast<int>(rate)) + " Hz";
    EnhancerStream model;
    model.setSampleRate(rate);
    const auto latency = static_cast<uint32_t>(model.latency());
    if (rate <= 48000 && latency != 0) return fail("the stream has a latency at " + at);

    auto instance = format.createAt(rate);
    if (!instance) return fail("no instance at " + at);
    if (instance->latency() != latency) {
      ok = fail(at + ": the plug-in reports a latency of " + std::to_string(instance->latency()) +
                ", the stream's is " + std::to_string(latency));
    }
    // An impulse, off the 16-bit grid and unlike on each side, through
    // blocks shorter than the delay.
    instance->queueParameter(kBypass, 1);
    constexpr uint32_t kImpulseAt = 37;
    Channels impulse(2048), out;
    impulse.left[kImpulseAt] = 0.7f;
    impulse.right[kImpulseAt] = -0.3f;
    if (!runFixed(*instance, impulse, out, 100)) return false;
    size_t first = out.frames();
    for (size_t i = 0; i < out.frames() && first == out.frames(); ++i) {
      if (out.left[i] != 0 || out.right[i] != 0) first = i;
    }
    if (first == out.frames()) {
      ok = fail(at + ", bypassed: the impulse never comes out");
    } else if (first != kImpulseAt + latency) {
      const long late = static_cast<long>(first) - long{kImpulseAt};
      ok = fail(at + ", bypassed: the impulse comes out " + std::to_string(late) + " frames late, the latency is " +
                std::to_string(latency));
    } else {
      Channels delayed(impulse.frames());
      delayed.left[first] = impulse.left[kImpulseAt];
      delayed.right[first] = impulse.right[kImpulseAt];
      if (out.left != delayed.left || out.right != delayed.right) {
        ok = fail(at + ", bypassed: the output is not the impulse alone, unchanged");
      }
    }

    for (const StreamControls& c : {StreamControls{}, StreamControls{73, true, false}}) {
      const Samples reference = referenceOf(input, c, rate);
      if (rate > 48000 && c == StreamControls{} && reference == native) {
        return fail("the signal sounds the same at " + at + " as at 44.1 kHz: it cannot show the rate");
      }
      auto enhanced = format.createAt(rate);
      if (!enhanced) return fail("no instance at " + at);
      queueControls(*enhanced, c);
      Channels result;
      ok = runFixed(*enhanced, in, result, 577) && sameAs(result, reference, 0, at + ", " + describe(c)) && ok;
    }
  }
  return ok;
}

// A host changing the project's rate: deactivated, set up at the new rate
// and activated again, the plug-in reports the new latency and the stream
// starts afresh at that rate (and again at the same rate).
bool checkRateChanges(Format& format, const Samples& input) {
  auto instance = format.create();
  if (!instance) return fail("no instance");
  const Channels in = Channels::from(input);
  Channels out;
  bool ok = runFixed(*instance, in, out, 512);
  for (const double rate : {96000.0, 48000.0, 192000.0, 192000.0, 88200.0, 44100.0}) {
    const std::string at = "activated again at " + std::to_string(static_cast<int>(rate)) + " Hz";
    if (!instance->reactivateAt(rate)) return fail(at + ": refused");
    EnhancerStream model;
    model.setSampleRate(rate);
    if (instance->latency() != static_cast<uint32_t>(model.latency())) {
      ok = fail(at + ": the plug-in reports a latency of " + std::to_string(instance->latency()) +
                ", the stream's is " + std::to_string(model.latency()));
    }
    ok = runFixed(*instance, in, out, 512) && sameAs(out, referenceOf(input, {}, rate), 0, at) && ok;
  }
  return ok;
}

bool checkGuardSeesAllocation() {
  guard::reset();
  guard::enter();
  void* volatile p = std::malloc(16);
  guard::leave();
  std::free(p);
  const bool ok = guard::violations() > 0;
  guard::reset();
  return ok ? true : fail("the heap guard does not see a malloc");
}

}  // namespace

int runChecks(Format& format) {
  const Samples input = signals::worstCaseStream(kFrames, 3);
  int failed = 0;
  auto report = [&](const char* name, bool ok) {
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", name);
    if (!ok) ++failed;
  };
  const bool guarded = guard::available();
  if (guarded) report("heap guard sees malloc", checkGuardSeesAllocation());
  report("output equals the stream's, every control case and block size", checkExactness(format, input));
  report("state saved and loaded", checkState(format, input));
  report("saved states: fractions, ranges and halves taken as host values; cut, foreign and malformed ones refused",
         checkStateRule(format, input));
  report("host values: levels rounded and clamped, switches on above one half", checkHostValues(format, input));
  report("state loaded from another thread while audio runs", checkOtherThread(format, input));
  report("restart on transport start and on activation", checkRestarts(format, input));
  report("a change in a call of no frames", checkZeroFrameChange(format, input));
  report("latency at 44.1 to 192 kHz is the bypassed delay; the output is the stream's at the rate",
         checkSampleRates(format, input));
  report("activated again at another rate: its latency, the stream afresh at it", checkRateChanges(format, input));
  auto probe = format.create();
  if (probe && probe->timed()) {
    report("changes inside a block take effect at their frames", checkChangesInsideBlocks(format, input));
  } else {
    std::printf("skip: this adapter places no changes inside a block\n");
  }
  if (probe && probe->drivesTransport()) {
    report("restarts by song position: start, replay, loop, locate, no transport", checkSongPosition(format, input));
    report("hosts as they play: latency pre-roll, a frozen position, loops wrapping inside blocks; 44.1 to 192 kHz",
           checkHostsAsTheyPlay(format, input));
  } else {
    std::printf("skip: this adapter drives no song position\n");
  }
  if (probe && probe->canLoadStateInPieces()) {
    report("state read 1 and 17 bytes at a time", checkStateInPieces(format, input));
  } else {
    std::printf("skip: this adapter hands states over whole\n");
  }
  probe.reset();
  if (guarded) {
    const long v = guard::violations();
    report(("no heap or lock call inside process (" + std::to_string(v) + " seen)").c_str(), v == 0);
  } else {
    std::printf("skip: heap and lock calls cannot be observed in this build\n");
  }
  return failed;
}

}  // namespace luminaural::dawhost
