// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// What the harnesses share: the input read from the front as the choices
// of a host, a failure that libFuzzer keeps as a reproducer, and the count
// of what the inputs reached.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace luminaural::fuzz {

// Reads the input from the front; past its end it reads zeros.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Little-endian; the low part is read first (the seeds script relies on
  // it, and the order of operands of | is not fixed).
  uint16_t word() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
  }
  uint32_t dword() {
    const uint32_t low = word();
    return low | (static_cast<uint32_t>(word()) << 16);
  }
  uint64_t qword() {
    const uint64_t low = dword();
    return low | (static_cast<uint64_t>(dword()) << 32);
  }
  float floatBits() {
    const uint32_t bits = dword();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  double doubleBits() {
    const uint64_t bits = qword();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Copies up to n bytes into out, zero-filling the rest. With n == 0, out
  // may be null (an empty vector's data()).
  void fill(void* out, size_t n) {
    if (n == 0) return;
    auto* to = static_cast<uint8_t*>(out);
    const size_t take = at_ < size_ ? std::min(n, size_ - at_) : 0;
    if (take) std::memcpy(to, data_ + at_, take);
    std::memset(to + take, 0, n - take);
    at_ += take;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

[[noreturn]] inline void fail(const char* harness, const char* what) {
  std::fprintf(stderr, "%s: %s\n", harness, what);
  std::abort();
}

// What the inputs completed, so that a run over a harness's seeds shows
// they still reach the code it fuzzes: a change that makes the harness
// return early, or that refuses its inputs before the code under test, then
// shows as a step no input reached. Each step (a name without spaces)
// counts the inputs that completed it at least once. At exit the counts go
// to stderr as "reached: STEP INPUTS" lines, which fuzz/seed_reach.sh
// reads. libFuzzer runs one input at a time, on one thread.
class Reach {
 public:
  // At the start of each input.
  static void nextInput() {
    if (state().inputs++ == 0) std::atexit(print);
  }
  // The input now running completed `step`.
  static void reached(const char* step) {
    State& s = state();
    Step* at = s.steps;
    while (at < s.steps + s.count && std::strcmp(at->name, step) != 0) ++at;
    if (at == s.steps + s.count) {
      if (s.count == kMaxSteps) fail("reach", "too many steps");
      *at = Step{step, 0, 0};
      ++s.count;
    }
    if (at->lastInput != s.inputs) {
      at->lastInput = s.inputs;
      ++at->inputs;
    }
  }

 private:
  static constexpr size_t kMaxSteps = 16;
  struct Step {
    const char* name;
    uint64_t inputs;
    uint64_t lastInput;  // the input that last completed it (from 1)
  };
  struct State {
    Step steps[kMaxSteps];
    size_t count = 0;
    uint64_t inputs = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void print() {
    const State& s = state();
    std::fprintf(stderr, "reached: inputs %llu\n", static_cast<unsigned long long>(s.inputs));
    for (size_t i = 0; i < s.count; ++i) {
      std::fprintf(stderr, "reached: %s %llu\n", s.steps[i].name, static_cast<unsigned long long>(s.steps[i].inputs));
    }
  }
};

// What the 16-bit view drops passes through to a float output, so an
// output may go beyond full scale: by the up to half a step the view
// rounded away (a chain output at full scale plus that remainder), or as
// far as its own input reaches, but never further.
inline constexpr float kFullScaleAndHalfAStep = 1.0f + 0.5f / 32768.0f;
inline bool withinInput(float output, float input) {
  const float bound = std::isfinite(input) ? std::max(kFullScaleAndHalfAStep, std::fabs(input)) : 1.0f;
  return std::isfinite(output) && std::fabs(output) <= bound;
}

// The input each output sample is built on. Above 50 kHz the stream delays
// its source by its latency, so an output goes with the input that many
// frames before it, or with silence where the stream started afresh since:
// either way a 16-bit value, and within full scale or its magnitude, when
// that input is. So the line keeps inputs across blocks and restarts alike;
// a new rate (which restarts the stream) sets its length.
class DelayedInput {
 public:
  void reset(int32_t latency) {
    line_.assign(2 * static_cast<size_t>(std::max(latency, 0)), 0.0f);
    at_ = 0;
  }
  // Takes in one frame and gives the one `latency` frames before it.
  void push(float& left, float& right) {
    if (line_.empty()) return;
    std::swap(left, line_[at_]);
    std::swap(right, line_[at_ + 1]);
    at_ = at_ + 2 == line_.size() ? 0 : at_ + 2;
  }
  // The same over two channels of `frames`, in place.
  void push(float* left, float* right, size_t frames) {
    for (size_t i = 0; i < frames; ++i) push(left[i], right[i]);
  }

 private:
  std::vector<float> line_;
  size_t at_ = 0;
};

// Where a host puts a float block's outputs: over its inputs, in buffers
// apart, or the left over its input and the right apart.
enum class Layout { kInPlace, kApart, kLeftInPlace };

// One host block of `frames` stereo float frames in buffers of exactly that
// size, so an overread shows. The inputs come from `sample`, left then right
// for each frame; outputs apart start as NaN, so a sample left unwritten
// shows too. `inLeft`/`inRight` keep copies of the inputs.
struct FloatBlock {
  template <typename Sample>
  FloatBlock(uint32_t frames, Layout layout, Sample sample)
      : left(new float[frames]), right(new float[frames]), layout(layout) {
    for (uint32_t i = 0; i < frames; ++i) {
      left[i] = sample();
      right[i] = sample();
    }
    inLeft.assign(left.get(), left.get() + frames);
    inRight.assign(right.get(), right.get() + frames);
    toLeft = left.get();
    toRight = right.get();
    if (layout != Layout::kInPlace) {
      outRight.reset(new float[frames]);
      std::fill(outRight.get(), outRight.get() + frames, NAN);
      toRight = outRight.get();
    }
    if (layout == Layout::kApart) {
      outLeft.reset(new float[frames]);
      std::fill(outLeft.get(), outLeft.get() + frames, NAN);
      toLeft = outLeft.get();
    }
  }
  // Whether the host's inputs of frame i are as they were, where the
  // outputs are apart from them.
  bool inputsKept(uint32_t i, bool (*same)(float, float)) const {
    return !(layout == Layout::kApart && !same(left[i], inLeft[i])) &&
           !(layout != Layout::kInPlace && !same(right[i], inRight[i]));
  }

  std::unique_ptr<float[]> left, right, outLeft, outRight;
  std::vector<float> inLeft, inRight;
  float* toLeft = nullptr;
  float* toRight = nullptr;
  Layout layout;
};

}  // namespace luminaural::fuzz
