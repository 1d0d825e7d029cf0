// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The VST2 side of a host: a VST2 binary loaded by path, its entry called
// with our host callback, and effects opened, set up and driven through the
// shared Instance interface. The test host, the fuzz harness and the
// state saver use it. The format comes from vst2/vst2_format.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hosts/daw/checks.h"
#include "hosts/daw/module.h"
#include "vst2/vst2_format.h"

namespace luminaural::dawhost {

inline constexpr double kVst2SampleRate = kDefaultSampleRate;
// 'Lumn', frozen: hosts find a saved project's plug-in by it.
inline constexpr int32_t kVst2UniqueId = 0x4C756D6E;

// An instance's own calls beyond the shared ones, for the VST2 checks.
class Vst2Instance : public Instance {
 public:
  virtual vst_effect* effect() = 0;
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
    return effect()->control(effect(), static_cast<VST_EFFECT_OPCODE>(opcode), index, value, ptr, opt);
  }
  // The host's own value, 0..1, set at once (any thread, as hosts do).
  void setNormalised(uint32_t index, float value) { effect()->set_parameter(effect(), index, value); }
  float normalised(uint32_t index) { return effect()->get_parameter(effect(), index); }
  // A parameter's text as the host shows it.
  std::string display(uint32_t index);
  // One block with the host's time information as given (null: the host
  // reports none).
  virtual bool processTime(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
                           const vst2::TimeInfo* time) = 0;
  // A new sample rate, as hosts send it (while switched off or not); the
  // host's own rate follows it.
  virtual void setSampleRate(double sampleRate) = 0;
  // Whether the host says it accepts I/O changes (it does unless told
  // otherwise), and how many the effect has announced.
  virtual void acceptIoChanges(bool accept) = 0;
  virtual int ioChanges() const = 0;
};

class Vst2Module : public Format {
 public:
  explicit Vst2Module(const std::string& path);
  Vst2Module(const Vst2Module&) = delete;
  Vst2Module& operator=(const Vst2Module&) = delete;

  const StateLayout& stateLayout() const override { return kChunkLayout; }
  // Why the module cannot be used, or empty when it can.
  const std::string& error() const { return error_; }
  vst2::Entry entry() const { return entry_; }
  // An effect opened, set up for kMaxBlock frames at the rate and switched
  // on; null on failure. Without a host callback the effect is made with
  // none (the format allows it: it then hears no transport).
  std::unique_ptr<Instance> createAt(double sampleRate) override { return createVst2(true, true, sampleRate); }
  std::unique_ptr<Vst2Instance> createVst2(bool withCallback = true, bool switchOn = true,
                                           double sampleRate = kVst2SampleRate);

 private:
  Module module_;
  vst2::Entry entry_ = nullptr;
  std::string error_;
};

}  // namespace luminaural::dawhost
