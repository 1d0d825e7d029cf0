// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "hosts/daw/vst2_adapter.h"

#include <cmath>
#include <cstring>

namespace luminaural::dawhost {
namespace {

using namespace luminaural::vst2;

// Wraps one VST2 effect behind the shared Instance interface and answers the effect's calls back
// to the host. createVst2 gets the effect from the module's entry, wraps it, and open() sends the
// setup opcodes. From then on queued parameters wait for the next block, which hands them over
// before the audio. The static callback finds its instance through the effect's host_internal
// pointer, so the rate, time and I/O change count it works with are the ones the block and rate
// calls keep.
class Vst2Effect : public Vst2Instance {
 public:
  Vst2Effect(vst_effect* effect, double sampleRate) : effect_(effect), sampleRate_(sampleRate) {
    // Set before open() sends its first opcode, so calls the effect makes while opening already
    // reach this instance.
    effect_->host_internal = this;
    time_ = {};
    time_.sampleRate = sampleRate;
    time_.tempo = 120;
    time_.timeSigNumerator = 4;
    time_.timeSigDenominator = 4;
  }
  ~Vst2Effect() override {
    // Switched off only if it was left on, and closed last, as the effect is gone after kClose.
    // dispatch() goes through the virtual effect(), which still resolves here but would not in the
    // base class's destructor.
    if (on_) dispatch(kMainsChanged, 0, 0);
    dispatch(kClose);
  }
  bool open(bool switchOn) {
    dispatch(kOpen);
    dispatch(kSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate_));
    // Rate and block size go out before the switch-on, when an effect prepares its buffers for
    // them.
    dispatch(kSetBlockSize, 0, kMaxBlock);
    if (switchOn) dispatch(kMainsChanged, 0, 1);
    on_ = switchOn;
    return true;
  }

  vst_effect* effect() override { return effect_; }

  void queueParameter(uint32_t index, double value) override {
    // Hosts hand VST2 effects values in 0..1: Harmonics 0..100 as a
    // hundredth of the level.
    const double normalised = index == kHarmonics ? value / 100.0 : value;
    pending_[pendingCount_++] = {index, static_cast<float>(normalised)};
  }

  bool drivesTransport() const override { return true; }
  void setTransport(const Transport& transport) override { transport_.set(transport); }
  bool process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
               bool playing) override {
    const Transport& now = transport_.before(playing);
    time_.samplePos = static_cast<double>(now.songFrame);
    time_.flags = now.playing ? kTransportPlaying : 0;
    // When the transport is not known the effect gets no time at all, instead of a position it
    // might believe.
    const bool ok = processTime(inLeft, inRight, outLeft, outRight, frames, now.known ? &time_ : nullptr);
    transport_.after(frames);
    return ok;
  }
  bool processTime(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
                   const TimeInfo* time) override {
    // Applied in queue order, so of two values for one parameter the later one holds for this
    // block.
    for (uint32_t i = 0; i < pendingCount_; ++i) effect_->set_parameter(effect_, pending_[i].index, pending_[i].value);
    pendingCount_ = 0;
    // The time is on offer only while the effect processes. Cleared afterwards, as the caller's
    // pointer may not outlive the call; kHostGetTime then answers 0.
    answer_ = time;
    const float* inputs[2] = {inLeft, inRight};
    float* outputs[2] = {outLeft, outRight};
    effect_->process_float(effect_, inputs, outputs, static_cast<int32_t>(frames));
    answer_ = nullptr;
    return true;
  }

  bool saveState(std::vector<uint8_t>& state) override {
    void* chunk = nullptr;
    // The effect writes the address of its own memory into chunk and returns the size; the bytes
    // stay the effect's, so they are copied out.
    const intptr_t size = dispatch(kGetChunk, 0, 0, &chunk);
    if (size <= 0 || !chunk) return false;
    const auto* bytes = static_cast<const uint8_t*>(chunk);
    state.assign(bytes, bytes + size);
    return true;
  }
  bool loadState(const std::vector<uint8_t>& state) override {
    // A copy the effect may read only within its size.
    std::vector<uint8_t> chunk(state);
    return dispatch(kSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data()) != 0;
  }
  // The plain value: the level as the host's value times 100 where that is
  // an integer within float precision, else the raw product (which then
  // compares unequal to any level).
  double parameterValue(uint32_t index) override {
    // Example: 0.28f times 100 is about 28.0000001 and gives 28, while 0.285 gives about 28.5 and
    // stays unrounded.
    const double v = effect_->get_parameter(effect_, index);
    if (index != kHarmonics) return v;
    const double level = v * 100.0;
    return std::fabs(level - std::round(level)) < 1e-4 ? std::round(level) : level;
  }
  bool reactivate() override {
    dispatch(kMainsChanged, 0, 0);
    dispatch(kMainsChanged, 0, 1);
    on_ = true;
    return true;
  }
  bool reactivateAt(double sampleRate) override {
    dispatch(kMainsChanged, 0, 0);
    // Sent between off and on, so the effect restarts at the new rate.
    setSampleRate(sampleRate);
    dispatch(kMainsChanged, 0, 1);
    on_ = true;
    return true;
  }
  uint32_t latency() override { return effect_->delay > 0 ? static_cast<uint32_t>(effect_->delay) : 0; }
  void setSampleRate(double sampleRate) override {
    // Both copies change before the opcode goes out, so an effect that asks for the rate while
    // handling it hears the new one.
    sampleRate_ = sampleRate;
    time_.sampleRate = sampleRate;
    dispatch(kSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  }
  void acceptIoChanges(bool accept) override { acceptIoChanges_ = accept; }
  int ioChanges() const override { return ioChanges_; }

  static intptr_t VST_FUNCTION_INTERFACE host(vst_effect* effect, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    // Calls made while the effect is being made have no instance yet.
    auto* self = effect ? static_cast<Vst2Effect*>(effect->host_internal) : nullptr;
    switch (opcode) {
      case kHostVersion:
        return 2400;
      case kHostGetSampleRate:
        return static_cast<intptr_t>(self ? self->sampleRate_ : kVst2SampleRate);
      case kHostGetBlockSize:
        return kMaxBlock;
      case kHostGetTime:
        return self ? reinterpret_cast<intptr_t>(self->answer_) : 0;
      case kHostCanDo:
        return self && self->acceptIoChanges_ && ptr &&
                       std::strcmp(static_cast<const char*>(ptr), "acceptIOChanges") == 0
                   ? 1
                   : 0;
      case kHostIoChanged:
        if (!self) return 0;
        // Counted even when acceptIoChanges_ is false, so an announcement to a host that declined
        // them still shows.
        ++self->ioChanges_;
        return 1;
      default:
        return 0;
    }
  }

 private:
  struct Pending {
    uint32_t index;
    float value;
  };
  vst_effect* effect_;
  double sampleRate_;
  bool acceptIoChanges_ = true;
  int ioChanges_ = 0;
  bool on_ = false;
  Pending pending_[8];
  uint32_t pendingCount_ = 0;
  TimeInfo time_;
  const TimeInfo* answer_ = nullptr;  // what the time call returns
  HostTransport transport_;
};

}  // namespace

std::string Vst2Instance::display(uint32_t index) {
  // Hosts give 8 characters and more; a wider buffer shows an overrun.
  char text[64] = {};
  dispatch(kGetParamDisplay, static_cast<int32_t>(index), 0, text);
  text[sizeof text - 1] = 0;
  return text;
}

Vst2Module::Vst2Module(const std::string& path) : module_(path) {
  if (!module_.loaded()) {
    error_ = path + " does not load";
    return;
  }
  entry_ = reinterpret_cast<Entry>(module_.symbol("VSTPluginMain"));
  // Older VST2 binaries export their entry as main. error_ stays empty if either name is found.
  if (!entry_) entry_ = reinterpret_cast<Entry>(module_.symbol("main"));
  if (!entry_) error_ = path + " is no VST2 plug-in (no VSTPluginMain or main)";
}

std::unique_ptr<Vst2Instance> Vst2Module::createVst2(bool withCallback, bool switchOn, double sampleRate) {
  if (!entry_) return nullptr;
  vst_effect* effect = entry_(withCallback ? &Vst2Effect::host : nullptr);
  if (!effect || effect->magic_number != kMagic) return nullptr;
  auto instance = std::make_unique<Vst2Effect>(effect, sampleRate);
  if (!instance->open(switchOn)) return nullptr;
  return instance;
}

}  // namespace luminaural::dawhost
