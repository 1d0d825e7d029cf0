// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes the stream type with arbitrary sequences of a host's calls: blocks
// of 0 to 8192 frames (16-bit in place; float in place, apart or half and
// half, from any float bits; interleaved float and 24/32-bit PCM in place), counts of 0 or less, levels from any
// integer and from any host value, Listen and Bypass from any host value, and restarts. Every output sample must equal
// what a plain model of the stream's documented behaviour computes from the per-frame reference: the enhanced or
// added-only output, the bypass copy, and between modes the crossfade a + ((b - a) * (i + 1)) / kCrossfadeFrames, where
// a switch asked for during a fade waits for the first block after that fade; and for wide samples the chain's output
// on the 16-bit views plus the residual they dropped, weighted by the mode, compared sample by sample. Above 50 kHz the
// model runs all of that on the 44.1/48 kHz view the half-band stages make, its fades counted in view frames, and
// builds the output on the source (views, kept samples and weights) delayed by the latency, plus what the chain added
// interpolated back. Buffers are allocated to the exact size of each block, so AddressSanitizer sees any access past
// them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "enhancer/frame_processor.h"
#include "enhancer/kernel_dispatch.h"
#include "enhancer/rate_view.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace luminaural;
using fuzz::Bytes;
using fuzz::FloatBlock;
using fuzz::Layout;

[[noreturn]] void fail(const char* what) {
  fuzz::fail("stream_fuzz", what);
}

constexpr int32_t kMaxFrames = 8192;

// A host's level value: NaN is the default; otherwise clamped to [0, 100]
// and rounded to nearest with halves away from zero.
int32_t modelLevelFrom(double value) {
  if (value != value) return kDefaultHarmonicLevel;
  if (value <= 0.0) return 0;
  if (value >= 100.0) return 100;
  const double whole = std::floor(value);
  return static_cast<int32_t>(whole) + (value - whole >= 0.5 ? 1 : 0);
}

int32_t modelClamp(int64_t level) {
  return level < 0 ? 0 : (level > 100 ? 100 : static_cast<int32_t>(level));
}

// An exact value to nearest (ties to even), clipped to 16 bits.
int16_t modelRounded(double scaled) {
  if (scaled >= 32767.0) return INT16_MAX;
  if (scaled <= -32768.0) return INT16_MIN;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  auto n = static_cast<int32_t>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && (n & 1) != 0)) ++n;
  return static_cast<int16_t>(n);
}

// x * 32768 to nearest (ties to even, the processor's rounding), clipped to
// 16 bits; NaN is silence. The product is exact in double.
int16_t modelSampleFrom(float x) {
  if (x != x) return 0;
  return modelRounded(static_cast<double>(x) * 32768.0);
}

// A `bits`-bit integer's view: x / 2^(bits - 16) to nearest, ties to even,
// clipped. The quotient is exact in double.
int16_t modelPcmView(int32_t x, int32_t bits) {
  return modelRounded(std::ldexp(static_cast<double>(x), 16 - bits));
}

// The stream as its documentation describes it, one frame at a time.
struct Model {
  enum Mode { kEnhanced, kListen, kBypass };

  EnhancerState state;  // the chain always runs on the input
  StreamControls requested;
  bool fresh = true;  // no block since the start or the last restart
  Mode mode = kEnhanced;
  Mode from = kEnhanced;              // the fade's old mode
  int32_t fadeAt = kCrossfadeFrames;  // frames of the fade written; all of them when none runs

  bool fading() const { return fadeAt < kCrossfadeFrames; }

  void restart() {
    state = EnhancerState{};
    fresh = true;
    fadeAt = kCrossfadeFrames;
  }

  void block(int16_t* samples, int32_t frames) {
    if (frames <= 0) return;
    begin();
    run(samples, frames);
  }

  // What a block of frames does first, whether or not any frame reaches
  // the chain (above 50 kHz a block may give the view none).
  void begin() {
    const Mode wanted = requested.bypass ? kBypass : (requested.listen ? kListen : kEnhanced);
    if (fresh) {
      mode = wanted;  // the controls as they are apply from the first frame
      fresh = false;
    } else if (wanted != mode && !fading()) {
      from = mode;
      mode = wanted;
      fadeAt = 0;
    }
  }

  // The chain over `frames` frames (0 too), after begin().
  void run(int16_t* samples, int32_t frames) {
    const EffectSettings settings = effectSettingsFor(requested.harmonicLevel);
    const size_t n = 2 * static_cast<size_t>(frames);
    outputs[kBypass].assign(samples, samples + n);
    outputs[kEnhanced] = outputs[kBypass];
    outputs[kListen] = outputs[kBypass];
    EnhancerState listenState = state;
    enhanceFramesReference(state, settings, outputs[kEnhanced].data(), frames, MixOutput::kEnhanced);
    enhanceFramesReference(listenState, settings, outputs[kListen].data(), frames, MixOutput::kAddedOnly);
    if (!(listenState == state)) fail("the reference's state depends on its output mode");
    weights.resize(static_cast<size_t>(frames));
    for (int32_t f = 0; f < frames; ++f) {
      // The residual's weight: 0 in Listen, full otherwise, faded as the samples are.
      const int32_t wb = mode == kListen ? 0 : kResidualFull;
      weights[static_cast<size_t>(f)] = wb;
      for (size_t ch = 0; ch < 2; ++ch) {
        const size_t j = 2 * static_cast<size_t>(f) + ch;
        const int32_t b = outputs[mode][j];
        if (fading()) {
          const int32_t a = outputs[from][j];
          samples[j] = static_cast<int16_t>(a + (b - a) * (fadeAt + 1) / kCrossfadeFrames);
        } else {
          samples[j] = static_cast<int16_t>(b);
        }
      }
      if (fading()) {
        const int32_t wa = from == kListen ? 0 : kResidualFull;
        weights[static_cast<size_t>(f)] = wa + (wb - wa) * (fadeAt + 1) / kCrossfadeFrames;
        ++fadeAt;
      }
    }
  }

  std::vector<int16_t> outputs[3];
  std::vector<int32_t> weights;  // per frame of the last block
};

// The halvings to the view for a rate: none at 50 kHz and below, else the
// fewest that bring it to 50 kHz or below, at most three; and the frames the
// round trip delays by.
int32_t modelStagesFor(double rate) {
  int32_t stages = 0;
  for (double r = rate; r > 50000.0 && stages < 3; r /= 2) ++stages;
  return stages;
}
constexpr int32_t kModelLatency[] = {0, 122, 270, 558};

// What a block's outputs are built from, per sample: the chain's 16-bit
// output y, the view q it goes with and that sample's kept input (a float
// or a PCM sample); and per frame the residual's weight.
struct Expected {
  std::vector<int16_t> y, q;
  std::vector<float> keptFloat;
  std::vector<int32_t> keptPcm;
  std::vector<int32_t> weights;
};

// The path above 50 kHz, as documented: the source frames' views go down
// the half-band stages to the view, the chain (the Model) runs there with
// its fades in view frames, and what it adds (its output less the dry view
// at the frame's weight) comes back up. The output is then the source
// delayed by the latency, at the weight of its own (delayed) view frame,
// plus the added part: y = clip16(w * q / 128 + added).
struct ViewModel {
  struct Frame {
    int16_t q[2] = {0, 0};
    float keptFloat[2] = {0.0f, 0.0f};
    int32_t keptPcm[2] = {0, 0};
    int32_t weight = kResidualFull;
    int32_t kind = 0;  // the block it came in: 0 16-bit, 1 float, else the PCM's bits
  };
  int32_t stages = 0;
  HalfBandDecimator down[kMaxViewStages];
  HalfBandInterpolator up[kMaxViewStages];
  std::deque<Frame> delay;  // the last `latency` source frames, oldest first
  int64_t frame = 0;        // source frames since the restart
  int32_t weight = kResidualFull;

  void restart(int32_t withStages) {
    stages = withStages;
    for (int32_t j = 0; j < kMaxViewStages; ++j) {
      down[j] = HalfBandDecimator{};
      up[j] = HalfBandInterpolator{};
    }
    // Before its start the source is silence at full weight.
    delay.assign(static_cast<size_t>(kModelLatency[stages]), Frame{});
    frame = 0;
    weight = kResidualFull;
  }

  void block(Model& model, const std::vector<int16_t>& views, const float* keptFloat, const int32_t* keptPcm,
             int32_t kind, int32_t frames, Expected& e) {
    model.begin();
    std::vector<int16_t> level = views;
    std::vector<int32_t> counts = {frames};
    for (int32_t j = 0; j < stages; ++j) {
      std::vector<int16_t> next(2 * static_cast<size_t>(counts.back() / 2 + 1));
      counts.push_back(decimate(down[j], halfBandFor(stages, j), level.data(), counts.back(), next.data()));
      next.resize(2 * static_cast<size_t>(counts.back()));
      level = next;
    }
    std::vector<int16_t> chain = level;
    model.run(chain.data(), counts.back());
    std::vector<int32_t> added(chain.size());
    for (size_t i = 0; i < chain.size(); ++i) added[i] = chain[i] - model.weights[i / 2] * level[i] / kResidualFull;
    for (int32_t j = stages - 1; j >= 0; --j) {
      std::vector<int32_t> wide(2 * static_cast<size_t>(counts[static_cast<size_t>(j)]));
      interpolate(up[j], halfBandFor(stages, j), added.data(), counts[static_cast<size_t>(j) + 1], wide.data(),
                  counts[static_cast<size_t>(j)]);
      added = wide;
    }
    const size_t n = 2 * static_cast<size_t>(frames);
    e.y.resize(n);
    e.q.resize(n);
    e.keptFloat.assign(n, 0.0f);
    e.keptPcm.assign(n, 0);
    e.weights.resize(static_cast<size_t>(frames));
    size_t viewFrame = 0;
    for (int32_t i = 0; i < frames; ++i, ++frame) {
      // View frame m is made from source frame m * 2^stages on; it and
      // the frames up to the next share its weight.
      if (frame % (int64_t{1} << stages) == 0) weight = model.weights[viewFrame++];
      Frame now;
      for (size_t ch = 0; ch < 2; ++ch) {
        const size_t j = 2 * static_cast<size_t>(i) + ch;
        now.q[ch] = views[j];
        now.keptFloat[ch] = keptFloat ? keptFloat[j] : 0.0f;
        now.keptPcm[ch] = keptPcm ? keptPcm[j] : 0;
      }
      now.weight = weight;
      now.kind = kind;
      delay.push_back(now);
      const Frame then = delay.front();
      delay.pop_front();
      e.weights[static_cast<size_t>(i)] = then.weight;
      for (size_t ch = 0; ch < 2; ++ch) {
        const size_t j = 2 * static_cast<size_t>(i) + ch;
        const int32_t v = then.weight * then.q[ch] / kResidualFull + added[j];
        e.y[j] = static_cast<int16_t>(std::clamp(v, int32_t{INT16_MIN}, int32_t{INT16_MAX}));
        e.q[j] = then.q[ch];
        // A frame that came in another kind of block leaves as its view.
        const bool same = then.kind == kind;
        e.keptFloat[j] = same ? then.keptFloat[ch] : static_cast<float>(then.q[ch]) / 32768.0f;
        e.keptPcm[j] = same ? then.keptPcm[ch] : kind > 1 ? then.q[ch] * (int32_t{1} << (kind - 16)) : 0;
      }
    }
  }
};

// The stream and its model side by side; every call goes to both.
struct Pair {
  EnhancerStream stream;
  Model model;
  ViewModel view;
  double rate = 44100;
  bool native = false;

  void restart() {
    stream.restart();
    model.restart();
    view.restart(view.stages);
  }
  // As setSampleRate and setNativeRate: the stream starts afresh.
  void setRate(double r, bool nativeRate) {
    rate = r;
    native = nativeRate;
    stream.setNativeRate(native);
    stream.setSampleRate(rate);
    model.restart();
    view.restart(native ? 0 : modelStagesFor(rate));
    if (stream.viewStages() != view.stages || stream.latency() != kModelLatency[view.stages]) {
      fail("the stream's halvings or latency for the rate differ from the model's");
    }
  }
  // A block of `frames` through the edge `kind` matched the model; with
  // the rate view's halvings in the way, it counts for them too.
  void reached(const char* kind, int32_t frames) const {
    if (frames <= 0) return;
    fuzz::Reach::reached(kind);
    if (view.stages > 0) fuzz::Reach::reached("halved");
  }
  // The model's block: `views` the block's 16-bit views, with its kept
  // wide samples (or none) and their kind (Frame::kind).
  void expect(const std::vector<int16_t>& views, const float* keptFloat, const int32_t* keptPcm, int32_t kind,
              int32_t frames, Expected& e) {
    if (frames <= 0) return;
    if (view.stages > 0) {
      view.block(model, views, keptFloat, keptPcm, kind, frames, e);
      return;
    }
    const size_t n = 2 * static_cast<size_t>(frames);
    e.y = views;
    model.block(e.y.data(), frames);
    e.q = views;
    e.keptFloat.assign(n, 0.0f);
    e.keptPcm.assign(n, 0);
    if (keptFloat) std::copy_n(keptFloat, n, e.keptFloat.begin());
    if (keptPcm) std::copy_n(keptPcm, n, e.keptPcm.begin());
    e.weights = model.weights;
  }

  void check() const {
    if (!(stream.controls() == model.requested)) fail("the controls differ from the model's");
    if (!(stream.settings() == effectSettingsFor(model.requested.harmonicLevel))) fail("the settings differ");
    if (stream.fading() != model.fading()) fail("fading() differs from the model's");
    if (!(stream.state() == model.state)) fail("the state differs from the model's");
    // Where this fails the kernels would quietly hand every block to the
    // per-frame code: the bytes would stay right and the speed would go.
    if (!stateFitsKernels(stream.state(), stream.settings())) fail("the state left the kernels' preconditions");
  }

  void setLevel(int32_t level, int32_t expected) {
    stream.setHarmonicLevel(level);
    model.requested.harmonicLevel = expected;
  }
};

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A float output as documented: the chain's y, the view q and the input x
// (a non-finite x read as q / 32768), each step one float operation.
float modelFloatOutput(int16_t y, int16_t q, float x, int32_t weight) {
  const float kept = std::isfinite(x) ? x : static_cast<float>(q) / 32768.0f;
  if (weight == kResidualFull) return kept + static_cast<float>(y - q) / 32768.0f;
  const float chain = static_cast<float>(y) / 32768.0f;
  if (weight == 0) return chain;
  const float residual = kept - static_cast<float>(q) / 32768.0f;
  const float weighted = residual * (static_cast<float>(weight) / 128.0f);
  return chain + weighted;
}

// An integer PCM output: 2^(bits - 16) * y plus the weighted residual
// (truncated toward zero), clamped to `bits` bits.
int32_t modelPcmOutput(int16_t y, int16_t q, int32_t x, int32_t bits, int32_t weight) {
  const int64_t step = int64_t{1} << (bits - 16), top = (int64_t{1} << (bits - 1)) - 1;
  const int64_t v = step * y + (x - step * q) * weight / kResidualFull;
  return static_cast<int32_t>(v > top ? top : (v < -top - 1 ? -top - 1 : v));
}

// A 16-bit block in place, of exactly `frames` frames.
void sixteenBitBlock(Pair& p, Bytes& in, int32_t frames) {
  const size_t n = 2 * static_cast<size_t>(frames);
  std::unique_ptr<int16_t[]> samples(new int16_t[n]);
  in.fill(samples.get(), sizeof(int16_t) * n);
  const std::vector<int16_t> input(samples.get(), samples.get() + n);
  p.stream.process(samples.get(), frames);
  Expected e;
  p.expect(input, nullptr, nullptr, 0, frames, e);
  if (!std::equal(e.y.begin(), e.y.end(), samples.get())) fail("a 16-bit block differs from the model");
  p.reached("16-bit", frames);
}

// One float input sample, in one of the block's encodings.
float floatSample(Bytes& in, uint8_t encoding) {
  switch (encoding & 3) {
    case 0:  // what a 16-bit source gives a float host
      return floatFromSample(static_cast<int16_t>(in.word()));
    case 1:  // near n / 32768, with halves (rounding ties) among them
      return (static_cast<float>(static_cast<int16_t>(in.word())) + static_cast<float>(in.byte()) / 256.0f) / 32768.0f;
    default:  // any bits: NaN, infinities, huge, subnormal
      return in.floatBits();
  }
}

void floatBlock(Pair& p, Bytes& in, uint32_t frames, Layout layout) {
  const uint8_t encoding = in.byte();
  FloatBlock b(frames, layout, [&] { return floatSample(in, encoding); });
  p.stream.processFloat(b.left.get(), b.right.get(), b.toLeft, b.toRight, frames);

  std::vector<int16_t> views(2 * static_cast<size_t>(frames));
  std::vector<float> kept(views.size());
  for (uint32_t i = 0; i < frames; ++i) {
    views[2 * i] = modelSampleFrom(b.inLeft[i]);
    views[2 * i + 1] = modelSampleFrom(b.inRight[i]);
    kept[2 * i] = b.inLeft[i];
    kept[2 * i + 1] = b.inRight[i];
  }
  Expected e;
  p.expect(views, kept.data(), nullptr, 1, static_cast<int32_t>(frames), e);
  for (uint32_t i = 0; i < frames; ++i) {
    const int32_t w = e.weights[i];
    if (!sameBits(b.toLeft[i], modelFloatOutput(e.y[2 * i], e.q[2 * i], e.keptFloat[2 * i], w)) ||
        !sameBits(b.toRight[i], modelFloatOutput(e.y[2 * i + 1], e.q[2 * i + 1], e.keptFloat[2 * i + 1], w))) {
      fail("a float block differs from the model");
    }
    if (!b.inputsKept(i, sameBits)) fail("an input buffer apart from its output was written");
  }
  p.reached("float", static_cast<int32_t>(frames));
}

// Interleaved float or 24/32-bit PCM frames in place (the renderer's wide
// edges), sample by sample against the model.
void interleavedBlock(Pair& p, Bytes& in, int32_t frames, uint8_t kind) {
  const size_t n = 2 * static_cast<size_t>(frames);
  std::vector<int16_t> views(n);
  Expected e;
  if ((kind & 3) == 0) {
    const uint8_t encoding = in.byte();
    std::unique_ptr<float[]> x(new float[n]);
    for (size_t i = 0; i < n; ++i) x[i] = floatSample(in, encoding);
    const std::vector<float> input(x.get(), x.get() + n);
    p.stream.processFloat(x.get(), frames);
    for (size_t i = 0; i < n; ++i) views[i] = modelSampleFrom(input[i]);
    p.expect(views, input.data(), nullptr, 1, frames, e);
    for (size_t i = 0; i < n; ++i) {
      if (!sameBits(x[i], modelFloatOutput(e.y[i], e.q[i], e.keptFloat[i], e.weights[i / 2]))) {
        fail("an interleaved float block differs from the model");
      }
    }
    p.reached("interleaved-float", frames);
    return;
  }
  const int32_t bits = (kind & 1) ? 24 : 32;
  std::unique_ptr<int32_t[]> x(new int32_t[n]);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t word = in.dword();
    // 24 bits: the low three bytes, sign-extended.
    x[i] = bits == 32 ? static_cast<int32_t>(word)
                      : static_cast<int32_t>(word & 0xffffff) - static_cast<int32_t>((word & 0x800000) << 1);
  }
  const std::vector<int32_t> input(x.get(), x.get() + n);
  p.stream.processPcm(x.get(), frames, bits);
  for (size_t i = 0; i < n; ++i) views[i] = modelPcmView(input[i], bits);
  p.expect(views, nullptr, input.data(), bits, frames, e);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != modelPcmOutput(e.y[i], e.q[i], e.keptPcm[i], bits, e.weights[i / 2])) {
      fail("a PCM block differs from the model");
    }
  }
  p.reached(bits == 24 ? "24-bit" : "32-bit", frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reach::nextInput();
  Bytes in(data, size);
  Pair p;
  // The first byte may start the stream with other controls than the
  // defaults, as a renderer's options do.
  const uint8_t start = in.byte();
  if (start & 0x80) {
    const StreamControls controls{static_cast<int32_t>(start & 0x7f) - 10, (start & 1) != 0, (start & 2) != 0};
    p.stream = EnhancerStream(controls);
    p.model.requested = {modelClamp(controls.harmonicLevel), controls.listen, controls.bypass};
  }
  p.check();
  while (!in.empty()) {
    const uint8_t op = in.byte();
    switch (op & 15) {
      case 0:
        if ((op & 0x30) == 0x30) {  // wide interleaved samples
          interleavedBlock(p, in, static_cast<int32_t>(in.word() % (kMaxFrames + 1)), static_cast<uint8_t>(op >> 6));
        } else {
          sixteenBitBlock(p, in, static_cast<int32_t>(in.word() % (kMaxFrames + 1)));
        }
        break;
      case 1:  // short blocks are cheap: many of them cross fades' ends
        sixteenBitBlock(p, in, in.byte() >> 1);
        break;
      case 2: {  // a count of 0 or less does nothing, whatever the pointer
        const uint32_t magnitude = in.dword();
        const int32_t frames = magnitude == 0xffffffffu ? INT32_MIN : -static_cast<int32_t>(magnitude & 0x7fffffff);
        p.stream.process(nullptr, frames);
        p.model.block(nullptr, frames);
        break;
      }
      case 3:
        floatBlock(p, in, in.word() % (kMaxFrames + 1), Layout::kInPlace);
        break;
      case 4:
        floatBlock(p, in, in.word() % (kMaxFrames + 1), Layout::kApart);
        break;
      case 5:
        floatBlock(p, in, in.byte() >> 1, Layout::kLeftInPlace);
        break;
      case 6: {
        const auto level = static_cast<int32_t>(in.dword());
        p.setLevel(level, modelClamp(level));
        break;
      }
      case 7:
      case 8: {  // a host's double, or the float of an LV2 port
        const double value = (op & 15) == 7 ? in.doubleBits() : static_cast<double>(in.floatBits());
        const int32_t level = harmonicLevelFrom(value);
        if (level != modelLevelFrom(value)) fail("harmonicLevelFrom differs from the model");
        p.setLevel(level, level);
        break;
      }
      case 9: {  // levels around the range, cheaply
        const int32_t level = static_cast<int32_t>(in.byte()) - 20;
        p.setLevel(level, modelClamp(level));
        break;
      }
      case 10:
      case 11: {
        const float value = in.floatBits();
        const bool on = switchFrom(value);
        if (on != (value > 0.0f)) fail("switchFrom differs from the model");
        if ((op & 15) == 10) {
          p.stream.setListen(on);
          p.model.requested.listen = on;
        } else {
          p.stream.setBypass(on);
          p.model.requested.bypass = on;
        }
        break;
      }
      case 12:
        p.model.requested.listen = !p.model.requested.listen;
        p.stream.setListen(p.model.requested.listen);
        break;
      case 13:
        p.model.requested.bypass = !p.model.requested.bypass;
        p.stream.setBypass(p.model.requested.bypass);
        break;
      case 14:
        if ((op >> 4) == 0) {
          p.restart();
        } else {
          // A rate (or the native rate on or off): the stream afresh.
          static const double kRates[] = {44100,  48000,  88200, 96000, 176400, 192000, 352800,
                                          384000, 768000, 8000,  50000, 50001,  100000};
          const size_t k = (op >> 4) - 1u;
          if (k < std::size(kRates)) {
            p.setRate(kRates[k], p.native);
          } else {
            p.setRate(p.rate, k == std::size(kRates));
          }
        }
        break;
      default: {
        const StreamControls controls{static_cast<int32_t>(in.dword()), (op & 0x10) != 0, (op & 0x20) != 0};
        p.stream.setControls(controls);
        p.model.requested = {modelClamp(controls.harmonicLevel), controls.listen, controls.bypass};
        break;
      }
    }
    p.check();
  }
  return 0;
}
