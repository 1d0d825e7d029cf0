// The effect as a DPF plug-in, built as VST3 and VST2: two inputs, two
// outputs and the stream's three controls. Everything a listener hears is
// decided by the stream; this class only translates DPF's calls to it.
//
// Threads. Hosts set parameters from threads other than the audio one (VST2
// setParameter, VST3 state loads), so the controls live in one
// atomic word written by any thread and read once per run, where they become
// the stream's controls. Activation asks for a restart the same way.
//
// Restarts. The stream's output depends on every frame it has processed
// since it started, and hosts feed plug-ins silence while idle. So the
// stream starts again from its load state on activation and whenever the
// host's transport starts playing: two exports of one project give the same
// bytes, whatever ran before them.
#include <atomic>
#include <cstdint>

#include "DistrhoPlugin.hpp"
#include "enhancer/enhancer_stream.h"
#include "luminaural_version.h"

START_NAMESPACE_DISTRHO

namespace {

using luminaural::EnhancerStream;
using luminaural::StreamControls;

enum ParameterIndex : uint32_t { kHarmonics = 0, kListen, kBypass, kParameterCount };

// Frozen: VST2 hosts know the plug-in by it, and DPF derives the VST3 class
// id from it.
constexpr int64_t kUniqueId = d_cconst('L', 'u', 'm', 'n');

}  // namespace

class LuminauralPlugin : public Plugin {
 public:
  LuminauralPlugin() : Plugin(kParameterCount, 0, 0) {}

 protected:
  const char* getLabel() const override { return "Luminaural"; }
  const char* getDescription() const override {
    return "Bandwidth extender and harmonic booster: replays each channel's high-frequency part a fifth higher, "
           "weighted by the music's level, and mixes it back. Integer arithmetic, bit-identical to the Luminaural "
           "Winamp plug-in on 16-bit audio.";
  }
  const char* getMaker() const override { return "Luminaural"; }
  // No licence has been chosen for the project yet.
  const char* getLicense() const override { return "none chosen"; }
  uint32_t getVersion() const override {
    return d_version(LUMINAURAL_VERSION_MAJOR, LUMINAURAL_VERSION_MINOR, LUMINAURAL_VERSION_PATCH);
  }
  int64_t getUniqueId() const override { return kUniqueId; }

  void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
    port.groupId = kPortGroupStereo;
    Plugin::initAudioPort(input, index, port);
  }

  void initParameter(uint32_t index, Parameter& parameter) override {
    switch (index) {
      case kHarmonics:
        parameter.hints = kParameterIsAutomatable | kParameterIsInteger;
        parameter.name = "Harmonics";
        parameter.symbol = "harmonics";
        parameter.ranges.def = static_cast<float>(luminaural::kDefaultHarmonicLevel);
        parameter.ranges.min = static_cast<float>(luminaural::kMinHarmonicLevel);
        parameter.ranges.max = static_cast<float>(luminaural::kMaxHarmonicLevel);
        break;
      case kListen:
        parameter.hints = kParameterIsAutomatable | kParameterIsBoolean | kParameterIsInteger;
        parameter.name = "Listen";
        parameter.symbol = "listen";
        parameter.ranges.def = 0.0f;
        parameter.ranges.min = 0.0f;
        parameter.ranges.max = 1.0f;
        break;
      case kBypass:
        // The host's own bypass: it drives this instead of cutting the
        // plug-in out, so the stream keeps following the input and crossfades.
        parameter.initDesignation(kParameterDesignationBypass);
        break;
      default:
        break;
    }
  }

  float getParameterValue(uint32_t index) const override {
    const StreamControls c = controls_.load();
    switch (index) {
      case kHarmonics:
        return static_cast<float>(c.harmonicLevel);
      case kListen:
        return c.listen ? 1.0f : 0.0f;
      case kBypass:
        return c.bypass ? 1.0f : 0.0f;
      default:
        return 0.0f;
    }
  }

  // Any thread.
  void setParameterValue(uint32_t index, float value) override {
    switch (index) {
      case kHarmonics:
        controls_.setHarmonicLevel(luminaural::harmonicLevelFrom(value));
        break;
      case kListen:
        controls_.setListen(luminaural::switchFrom(value));
        break;
      case kBypass:
        // DPF's bypass is on above one half.
        controls_.setBypass(value > 0.5f);
        break;
      default:
        break;
    }
  }

  void activate() override { restartPending_.store(true, std::memory_order_release); }

  // Realtime: no allocation, no locks, no I/O.
  void run(const float** inputs, float** outputs, uint32_t frames) override {
    const bool playing = getTimePosition().playing;
    if (restartPending_.exchange(false, std::memory_order_acquire) || (playing && !wasPlaying_)) stream_.restart();
    wasPlaying_ = playing;
    stream_.setControls(controls_.load());
    stream_.processFloat(inputs[0], inputs[1], outputs[0], outputs[1], frames);
  }

 private:
  EnhancerStream stream_;
  luminaural::SharedControls controls_;
  std::atomic<bool> restartPending_{true};
  bool wasPlaying_ = false;  // audio thread only

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LuminauralPlugin)
};

Plugin* createPlugin() {
  return new LuminauralPlugin();
}

END_NAMESPACE_DISTRHO
