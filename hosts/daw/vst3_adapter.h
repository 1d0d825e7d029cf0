// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The VST3 side of a host: the module inside a .vst3 bundle loaded by path,
// entered, and its class instantiated, set up for stereo and driven through
// the shared Instance interface. The test host and the fuzz harness both
// use it. The interfaces come from DPF's own C description of VST3.
#pragma once

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <memory>
#include <string>

#include "hosts/daw/checks.h"
#include "hosts/daw/module.h"

namespace luminaural::dawhost {

inline constexpr double kVst3SampleRate = kDefaultSampleRate;
// The class id, frozen, as hosts read it on every platform (the README's
// identifier table), and as this platform's hosts lay it out in memory:
// the bytes in order, or a COM GUID on Windows.
inline constexpr char kVst3ClassIdText[] = "2046504473616C636E6D754C00000000";
inline constexpr v3_tuid kVst3ClassId = V3_ID(0x20465044, 0x73616C63, 0x6E6D754C, 0x00000000);
// A class id as this platform's hosts print it.
std::string classIdText(const v3_tuid id);

// An instance's own calls beyond the shared ones, for checks of its
// description.
class Vst3Instance : public Instance {
 public:
  virtual v3_edit_controller** controller() = 0;
  virtual v3_audio_processor** processor() = 0;
  virtual v3_component** component() = 0;
};

class Vst3Module : public Format {
 public:
  explicit Vst3Module(const std::string& path);
  ~Vst3Module() override;
  Vst3Module(const Vst3Module&) = delete;
  Vst3Module& operator=(const Vst3Module&) = delete;

  const StateLayout& stateLayout() const override { return kTextLayout; }
  // Why the module cannot be used, or empty when it can.
  const std::string& error() const { return error_; }
  v3_plugin_factory** factory() const { return factory_; }
  // An instance initialised, set up for kMaxBlock frames at the rate,
  // active and processing.
  std::unique_ptr<Instance> createAt(double sampleRate) override { return createVst3(sampleRate); }
  std::unique_ptr<Vst3Instance> createVst3(double sampleRate = kVst3SampleRate);

 private:
  Module module_;
  bool (*exit_)() = nullptr;
  v3_plugin_factory** factory_ = nullptr;
  std::string error_;
};

}  // namespace luminaural::dawhost
