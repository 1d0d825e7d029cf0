// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The checks every DAW-format test host runs, written once over a small
// adapter per format: exactness against the stream, state, a parameter set
// from another thread, heap and lock use inside process, restarts on
// activation and transport start, and the latency reported at each sample
// rate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace luminaural::dawhost {

// Parameter indices, as the plug-in numbers them.
enum Parameter : uint32_t { kHarmonics = 0, kListen = 1, kBypass = 2 };

// What a host reports of its transport with one block: whether it reports
// one at all, whether it plays, and the song frame of the block's first frame.
// A host may also hold its position while it plays (`frozen`, as offline
// renderers that report "playing at 0" with every block do), and loop
// [loopStart, loopEnd) (where loopEnd > loopStart), wrapping inside a block;
// `loopStated` says whether it tells the plug-in so (only CLAP can).
struct Transport {
  bool known = false;
  bool playing = false;
  int64_t songFrame = 0;
  bool frozen = false;
  int64_t loopStart = 0, loopEnd = 0;
  bool loopStated = false;
  bool loops() const { return loopEnd > loopStart; }
};

// The transport an adapter hands its plug-in: the one setTransport() gave,
// advancing while it plays; or, with none given, a host that locates to the
// song's start when it starts playing and holds its position while stopped.
class HostTransport {
 public:
  void set(const Transport& transport) {
    now_ = transport;
    given_ = true;
  }
  // The transport of the next block, which the host plays or not.
  const Transport& before(bool playing) {
    if (!given_) {
      if (playing && !now_.playing) now_.songFrame = 0;
      now_.known = true;
      now_.playing = playing;
    }
    return now_;
  }
  // After a block of `frames`: on, or where it loops, wrapped back into
  // the loop as often as the block crossed its end.
  void after(uint32_t frames) {
    if (!now_.playing || now_.frozen) return;
    const int64_t end = now_.songFrame + frames;
    if (now_.loops() && now_.songFrame < now_.loopEnd && end >= now_.loopEnd) {
      now_.songFrame = now_.loopStart + (end - now_.loopEnd) % (now_.loopEnd - now_.loopStart);
    } else {
      now_.songFrame = end;
    }
  }
  // A reactivation: a host of its own starts again from stopped.
  void reactivated() {
    if (!given_) now_ = {};
  }
  int64_t songFrame() const { return now_.songFrame; }

 private:
  Transport now_;
  bool given_ = false;
};

// One plug-in instance, activated and processing, as a format's host drives it.
class Instance {
 public:
  virtual ~Instance() = default;
  // Sent with the next process call, at its first frame. Values are plain:
  // 0..100 for Harmonics, 0 or 1 for the switches. At most 8 pending.
  virtual void queueParameter(uint32_t index, double value) = 0;
  // One block on the audio thread. The channel pointers may be the same
  // buffers (in place). `playing` is the host transport's state.
  virtual bool process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
                       bool playing) = 0;
  // Main thread.
  virtual bool saveState(std::vector<uint8_t>& state) = 0;
  virtual bool loadState(const std::vector<uint8_t>& state) = 0;
  virtual double parameterValue(uint32_t index) = 0;
  // Deactivate and activate again, as hosts do on a project reload; at
  // another sample rate, as they do when the project's rate changes.
  virtual bool reactivate() = 0;
  virtual bool reactivateAt(double sampleRate) = 0;
  // The latency the plug-in reports, in frames, as the host reads it.
  virtual uint32_t latency() = 0;

  // Adapters that drive a host's song position, and those that place
  // changes inside a block, say so; the checks of those then run for them.
  // Without a transport set, `playing` in process() is a host that locates
  // to the song's start when it starts playing and holds its position while
  // stopped.
  virtual bool drivesTransport() const { return false; }
  // Adapters that can tell the plug-in a loop (Transport::loopStated).
  virtual bool statesLoops() const { return false; }
  virtual bool timed() const { return false; }
  // The transport for the next process calls, until set again.
  virtual void setTransport(const Transport&) {}
  // As queueParameter, at the given frame of the next block.
  virtual void queueParameterAt(uint32_t index, double value, uint32_t) { queueParameter(index, value); }
  // As loadState, the host handing the state over at most `bytes` a read;
  // false where the adapter cannot.
  virtual bool canLoadStateInPieces() const { return false; }
  virtual bool loadStateInPieces(const std::vector<uint8_t>&, size_t) { return false; }
};

// How a format lays out its saved state around the symbol and value pairs:
// the bytes before them and after them, and how many of the last bytes a
// state may lack and still be whole (the text layout's NUL after its end
// byte). The test hosts' own description of the layouts, to build states
// with.
struct StateLayout {
  std::string open, close;
  size_t optionalTail;
};
// VST3 and CLAP: between markers, then 0xfe and a NUL.
inline const StateLayout kTextLayout{std::string("__dpf_parameters_begin__\0", 25),
                                     std::string("__dpf_parameters_end__\0\xfe\0", 25), 1};
// VST2's chunk: an empty section of state keys first, an empty string last.
inline const StateLayout kChunkLayout{std::string(1, '\0'), std::string(1, '\0'), 0};

inline constexpr uint32_t kMaxBlock = 4096;
inline constexpr double kDefaultSampleRate = 44100;

class Format {
 public:
  virtual ~Format() = default;
  // A new instance, set up for at most kMaxBlock frames at the given sample
  // rate; null on failure.
  virtual std::unique_ptr<Instance> createAt(double sampleRate) = 0;
  std::unique_ptr<Instance> create() { return createAt(kDefaultSampleRate); }
  // The layout of the format's saved states.
  virtual const StateLayout& stateLayout() const = 0;
};

// Runs every shared check; prints one line per check and returns how many
// failed. `guarded` says whether heap and lock use can be observed.
int runChecks(Format& format);

// Counting heap and lock calls made by a thread while it is inside the
// plug-in's process call (only where the host can interpose them).
namespace guard {
bool available();
void enter();
void leave();
// Calls counted since the last reset.
long violations();
void reset();
}  // namespace guard

// Prints a failure and returns false, for terse checks.
bool fail(const std::string& what);

}  // namespace luminaural::dawhost
