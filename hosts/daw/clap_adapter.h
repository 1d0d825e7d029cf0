// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The CLAP side of a host: a .clap loaded by path, its entry initialised,
// and instances made through its factory and driven through the shared
// Instance interface, or through ClapInstance for what only CLAP has
// (events at a frame, other namespaces, the transport, params.flush,
// states handed over in chunks). The test host and the fuzz harness both
// use it.
#pragma once

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/plugin-factory.h>

#include <memory>
#include <string>
#include <vector>

#include "hosts/daw/checks.h"
#include "hosts/daw/module.h"

namespace luminaural::dawhost {

inline constexpr char kClapPluginId[] = "org.luminaural.enhancer";
inline constexpr double kClapSampleRate = kDefaultSampleRate;

// The host object the plug-in sees: it offers no extensions.
extern const clap_host_t kClapHost;

// A transport as a host reports it: playing or not, at a song frame, given
// on the seconds timeline (rounded to CLAP's fixed point as `rounding`
// says: -1 down, 0 to nearest, 1 up) or on the beats timeline at 120 bpm.
struct ClapTransport {
  bool playing = false;
  int64_t songFrame = 0;
  bool beats = false;
  int rounding = 0;
  // An active loop, [loopStart, loopEnd) in frames.
  bool loop = false;
  int64_t loopStart = 0, loopEnd = 0;
};
clap_event_transport_t clapTransport(const ClapTransport& t, double sampleRate);

class ClapInstance : public Instance {
 public:
  // Events for the next process call (or flush), in time order, in a namespace
  // of the host's choosing; at most 16.
  virtual void queueParameterInSpace(uint32_t index, double value, uint32_t frame, uint16_t space) = 0;
  virtual void queueTransportAt(const ClapTransport& transport, uint32_t frame,
                                uint16_t space = CLAP_CORE_EVENT_SPACE_ID) = 0;
  // One block with the given transport in the process call, or none.
  virtual bool processClap(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
                           const ClapTransport* transport) = 0;
  // params.flush with the queued events, outside process.
  virtual void flush() = 0;
  // The state through a stream that takes or gives at most `chunk` bytes a
  // call (0: no limit).
  virtual bool saveStateChunked(std::vector<uint8_t>& state, size_t chunk) = 0;
  virtual bool loadStateChunked(const std::vector<uint8_t>& state, size_t chunk) = 0;
  // Ends processing (but stays active), and starts it again.
  virtual void stopProcessing() = 0;
  virtual bool startProcessing() = 0;
  // The host's own transport model of Instance::process: its song frame,
  // advanced by playing blocks only.
  virtual int64_t hostSongFrame() const = 0;
};

class ClapModule : public Format {
 public:
  explicit ClapModule(const std::string& path);
  ~ClapModule() override;
  ClapModule(const ClapModule&) = delete;
  ClapModule& operator=(const ClapModule&) = delete;

  const StateLayout& stateLayout() const override { return kTextLayout; }
  // Why the module cannot be used, or empty when it can.
  const std::string& error() const { return error_; }
  const clap_plugin_factory_t* factory() const { return factory_; }
  // An instance initialised, activated for kMaxBlock frames at the rate
  // and processing.
  std::unique_ptr<Instance> createAt(double sampleRate) override;
  std::unique_ptr<ClapInstance> createClap(double sampleRate = kClapSampleRate);

 private:
  Module module_;
  const clap_plugin_entry_t* entry_ = nullptr;
  const clap_plugin_factory_t* factory_ = nullptr;
  std::string error_;
};

}  // namespace luminaural::dawhost
