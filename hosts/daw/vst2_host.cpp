// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A VST2 host for testing the plug-in: loads the binary by path, checks the
// effect's description and the format's own cases (the host's 0..1 values,
// the texts it shows, chunks saved by earlier builds, no host callback,
// calls before the plug-in is switched on), then runs the shared checks.
//
//   vst2_host PLUGIN.so|.dll [STATES_DIR]
//
// STATES_DIR holds chunks saved by earlier builds, named
// dpf-LEVEL-LISTEN-BYPASS.chunk after the controls they hold.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "hosts/daw/vst2_adapter.h"
#include "luminaural_version.h"
#include "tests/test_signals.h"

namespace luminaural::dawhost {
namespace {

using namespace luminaural::vst2;

// Tests an effect by setting it up through Vst2Module and holding its answers and its audio
// against expected values. main makes one input signal and passes it to the audio checks; the
// checks make their own instances, so no setting leaks from one into another. The audio goes
// through runAndCompare, which feeds the same samples to the effect and to an EnhancerStream with
// the same controls and demands equal output. A failed check is reported and counted, and the
// count decides the exit code.
std::string text(Vst2Instance& instance, int32_t opcode, int32_t index = 0) {
  char buffer[256] = {};
  instance.dispatch(opcode, index, 0, buffer);
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

bool checkDescription(Vst2Module& module) {
  auto instance = module.createVst2();
  if (!instance) return fail("the effect does not open");
  vst_effect* e = instance->effect();
  bool ok = true;
  std::printf("       unique id %08x, version %x, flags %x, %d parameters, %d in, %d out\n",
              static_cast<unsigned>(e->unique_id), static_cast<unsigned>(e->version), static_cast<unsigned>(e->flags),
              e->num_params, e->num_inputs, e->num_outputs);
  if (e->unique_id != kVst2UniqueId) ok = fail("the unique id is not 'Lumn'");
  // One byte each for minor and patch, the major above them: 1.2.3 would be 0x010203, or 66051.
  // The effect's field and its answer to the opcode must both match.
  const int32_t version = (LUMINAURAL_VERSION_MAJOR << 16) | (LUMINAURAL_VERSION_MINOR << 8) | LUMINAURAL_VERSION_PATCH;
  if (e->version != version || instance->dispatch(kGetVendorVersion) != version) ok = fail("the version");
  if (!(e->flags & kFlagCanReplacing) || !(e->flags & kFlagProgramChunks) || !(e->flags & kFlagHasEditor)) {
    ok = fail("flags: replacing float processing, a chunk and an editor");
  }
  // The later checks call through these pointers, so a missing one is reported here first.
  if (!e->process_float || !e->process || !e->set_parameter || !e->get_parameter) ok = fail("missing calls");
  if (e->num_params != 3 || e->num_programs != 1 || e->num_inputs != 2 || e->num_outputs != 2 || e->delay != 0) {
    ok = fail("three parameters, one program, two inputs and outputs, no delay");
  }
  for (int32_t op : {kGetEffectName, kGetVendorString, kGetProductString}) {
    if (text(*instance, op) != "Luminaural") ok = fail("name, vendor or product is " + text(*instance, op));
  }
  if (instance->dispatch(kGetPlugCategory) != kCategoryEffect) ok = fail("the category is not an effect");
  if (instance->dispatch(kGetVstVersion) != 2400) ok = fail("the VST version is not 2.4");
  const char* names[] = {"Harmonics", "Listen", "Bypass"};
  for (int32_t p = 0; p < 3; ++p) {
    // An empty label is required: the texts carry no unit.
    if (text(*instance, kGetParamName, p) != names[p] || text(*instance, kGetParamLabel, p) != "" ||
        instance->dispatch(kCanBeAutomated, p) != 1) {
      ok = fail(std::string("parameter ") + std::to_string(p) + " should be " + names[p] + ", automatable");
    }
  }
  // Index 3 is one past the last parameter, and must be answered with a no.
  if (instance->dispatch(kCanBeAutomated, 3) != 0) ok = fail("a fourth parameter is automatable");
  // What hosts ask, and the answers they have had from the plug-in.
  const struct {
    const char* what;
    intptr_t answer;
  } canDo[] = {{"receiveVstTimeInfo", 1},
               {"receiveVstEvents", -1},
               {"receiveVstMidiEvent", -1},
               {"sendVstEvents", -1},
               {"sendVstMidiEvent", -1},
               {"offline", -1},
               {"bypass", 0},
               {"noSuchThing", 0}};
  for (const auto& c : canDo) {
    if (instance->dispatch(kCanDo, 0, 0, const_cast<char*>(c.what)) != c.answer) {
      ok = fail(std::string("canDo ") + c.what + " should answer " + std::to_string(c.answer));
    }
  }
  vst_parameter_properties harmonics = {};
  // The struct is looked at only once the effect says it filled it in; the order of the conditions
  // matters.
  if (instance->dispatch(kGetParameterProperties, 0, 0, &harmonics) != 1 ||
      (harmonics.flags & VST_PARAMETER_FLAGS_INTEGER_LIMITS) || std::strcmp(harmonics.name, "Harmonics") != 0) {
    ok = fail("Harmonics' properties must not give integer limits: the host's values are 0..1");
  }
  for (int32_t p : {1, 2}) {
    vst_parameter_properties s = {};
    if (instance->dispatch(kGetParameterProperties, p, 0, &s) != 1 || !(s.flags & VST_PARAMETER_FLAGS_SWITCH)) {
      ok = fail(std::string(names[p]) + " should be a switch");
    }
  }
  return ok;
}

// Channels from interleaved 16-bit stereo, and the comparison with the
// stream, for the checks here.
struct Block {
  std::vector<float> left, right;
  explicit Block(const signals::Samples& s) : left(s.size() / 2), right(s.size() / 2) {
    // Samples alternate left and right: frame 3 is s[6] and s[7].
    for (size_t i = 0; i < left.size(); ++i) {
      left[i] = floatFromSample(s[2 * i]);
      right[i] = floatFromSample(s[2 * i + 1]);
    }
  }
};

// Runs the input through the effect in blocks and through a stream in one call, then compares
// every frame. The block size must therefore leave no trace in the sound. The caller sets the
// instance's controls and rate beforehand to match c and sampleRate; nothing here sets them on the
// effect.
bool runAndCompare(Vst2Instance& instance, const signals::Samples& input, const StreamControls& c, bool transport,
                   const std::string& what, double sampleRate = kVst2SampleRate) {
  // out starts as a copy of the input only to get its size; the effect writes over it.
  Block in(input), out(input);
  const uint32_t frames = static_cast<uint32_t>(in.left.size());
  for (uint32_t at = 0; at < frames; at += 500) {
    // The last block takes what is left: 1200 frames go as 500, 500 and 200.
    const uint32_t n = std::min<uint32_t>(500, frames - at);
    // Put back before each block, because process() reports the frames it ran to the transport
    // after every one.
    if (!transport) instance.setTransport(Transport{});
    const bool ok = instance.process(&in.left[at], &in.right[at], &out.left[at], &out.right[at], n, false);
    if (!ok) return fail(what + ": process refused a block");
  }
  signals::Samples reference = input;
  EnhancerStream stream(c);
  stream.setSampleRate(sampleRate);
  stream.process(reference.data(), static_cast<int32_t>(frames));
  for (uint32_t i = 0; i < frames; ++i) {
    // No tolerance: the float output times 32768 must be exactly the stream's 16-bit sample. A NaN
    // from the effect also fails, since it is unequal to everything.
    if (out.left[i] * 32768.0f != reference[2 * i] || out.right[i] * 32768.0f != reference[2 * i + 1]) {
      return fail(what + ": frame " + std::to_string(i) + " differs from the stream's");
    }
  }
  return true;
}

// The host's own values: 0..1 for every parameter, Harmonics a hundredth
// of the level, shown as the level; switches on above one half.
bool checkHostValues(Vst2Module& module, const signals::Samples& input) {
  bool ok = true;
  const struct {
    float value;
    int32_t level;
    const char* shown;
  } levels[] = {{0.28f, 28, "28"}, {0.73f, 73, "73"}, {0.0f, 0, "0"},     {1.0f, 100, "100"},
                {0.004f, 0, "0"},  {0.0051f, 1, "1"}, {1.5f, 100, "100"}, {-0.2f, 0, "0"}};
  // Levels round to the nearest hundredth and are held to 0..100: 0.004 is 0.4 and gives 0, 0.0051
  // is 0.51 and gives 1, 1.5 gives 100 and -0.2 gives 0.
  for (const auto& l : levels) {
    auto instance = module.createVst2();
    if (!instance) return fail("no instance");
    instance->setNormalised(kHarmonics, l.value);
    const std::string what = "host value " + std::to_string(l.value);
    if (instance->parameterValue(kHarmonics) != l.level || instance->display(kHarmonics) != l.shown) {
      ok = fail(what + " gives level " + std::to_string(instance->parameterValue(kHarmonics)) + ", shown \"" +
                instance->display(kHarmonics) + "\"; expected " + l.shown);
    }
    // The host reads back the rounded level, not what it sent: after 0.0051 it gets 0.01. The same
    // float division on both sides makes the exact comparison possible.
    if (instance->normalised(kHarmonics) != static_cast<float>(l.level) / 100.0f) {
      ok = fail(what + ": the host reads back " + std::to_string(instance->normalised(kHarmonics)));
    }
    // The comparison stands before ok in the expression, so it still runs after an earlier
    // failure.
    ok = runAndCompare(*instance, input, {l.level, false, false}, true, what) && ok;
  }
  if (auto instance = module.createVst2()) {
    if (instance->normalised(kHarmonics) != 0.28f) ok = fail("the default is not read back as 0.28");
  }
  // Exactly one half is still off, and a NaN must count as off too.
  const struct {
    float value;
    bool on;
  } switches[] = {{0.0f, false}, {0.5f, false}, {0.51f, true}, {1.0f, true}, {NAN, false}};
  for (uint32_t p : {kListen, kBypass}) {
    for (const auto& s : switches) {
      auto instance = module.createVst2();
      if (!instance) return fail("no instance");
      instance->setNormalised(p, s.value);
      if (instance->normalised(p) != (s.on ? 1.0f : 0.0f) || instance->display(p) != (s.on ? "On" : "Off")) {
        ok = fail("switch " + std::to_string(p) + " at " + std::to_string(s.value) + " reads \"" +
                  instance->display(p) + "\"");
      }
      // The other controls keep the stream's defaults, so this also needs the effect's default
      // level to be the stream's.
      StreamControls c;
      (p == kListen ? c.listen : c.bypass) = s.on;
      ok = runAndCompare(*instance, input, c, true, "switch " + std::to_string(p)) && ok;
    }
  }
  return ok;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, so
  // a half-read file is not taken for a whole one.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Chunks saved by earlier builds: each loads to the controls it was saved
// with, and a chunk saved after loading it has the same bytes.
bool checkSavedChunks(Vst2Module& module, const std::string& dir, const signals::Samples& input) {
  const StreamControls saved[] = {
      {28, false, false}, {73, true, false}, {0, false, true}, {100, true, true}, {57, false, true}};
  bool ok = true;
  for (const StreamControls& c : saved) {
    // The switches appear as 0 or 1: level 73 with Listen on and Bypass off is dpf-73-1-0.chunk.
    const std::string name = "dpf-" + std::to_string(c.harmonicLevel) + "-" + std::to_string(c.listen) + "-" +
                             std::to_string(c.bypass) + ".chunk";
    std::vector<uint8_t> chunk, again;
    // An unreadable file ends the whole check, while a chunk the effect refuses only moves on to
    // the next.
    if (!readFile(dir + "/" + name, chunk)) return fail("cannot read " + name);
    auto instance = module.createVst2();
    if (!instance) return fail("no instance");
    if (!instance->loadState(chunk)) {
      ok = fail(name + " is refused");
      continue;
    }
    if (instance->parameterValue(kHarmonics) != c.harmonicLevel || instance->parameterValue(kListen) != c.listen ||
        instance->parameterValue(kBypass) != c.bypass) {
      ok = fail(name + " loads to other controls");
    }
    ok = runAndCompare(*instance, input, c, true, name) && ok;
    // Saved after the audio has run, so processing must leave the stored controls as they were
    // loaded.
    if (!instance->saveState(again) || again != chunk) ok = fail(name + ": the chunk saved again differs");
  }
  return ok;
}

// A host without a callback (the plug-in then hears no transport), and
// processing and parameter changes before the plug-in is switched on: each
// handled quietly, as the stream.
bool checkUnusualHosts(Vst2Module& module, const signals::Samples& input) {
  bool ok = true;
  if (auto instance = module.createVst2(false)) {
    instance->setNormalised(kHarmonics, 0.73f);
    // Transport is passed as false, to match an effect that has no callback to ask for the time.
    ok = runAndCompare(*instance, input, {73, false, false}, false, "without a host callback") && ok;
  } else {
    ok = fail("no instance without a host callback");
  }
  // Nothing sends the switch-on later either, so the effect processes while off and must still
  // match the stream. Level 28 is the default, as only Listen is set.
  if (auto instance = module.createVst2(true, false)) {
    instance->setNormalised(kListen, 1.0f);
    ok = runAndCompare(*instance, input, {28, true, false}, true, "before switching on") && ok;
  } else {
    ok = fail("no instance left off");
  }
  return ok;
}

// The sample rate opcode, as hosts send it while the effect is on: the
// initial delay follows at once, announced to a host that accepts I/O
// changes when it changes; the stream starts afresh at the new rate at the
// next block, and runs on when the rate is the one it has.
bool checkSampleRateOpcode(Vst2Module& module, const signals::Samples& input) {
  // One instance goes through all the steps, so their order matters and the announced counts add
  // up. 96000 moves the delay from 0 to 122 (one announcement), 88200 keeps 122 (still one), 44100
  // returns it to 0 (two). At 192000 the host declines I/O changes, so the delay becomes 270 but
  // the count stays at two.
  auto instance = module.createVst2();
  if (!instance) return fail("no instance");
  const struct {
    double rate;
    int32_t delay;
    int announced;
    bool accept;
  } steps[] = {{96000, 122, 1, true}, {88200, 122, 1, true}, {44100, 0, 2, true}, {192000, 270, 2, false}};
  bool ok = instance->effect()->delay == 0 && instance->ioChanges() == 0
                ? true
                : fail("at 44.1 kHz: an initial delay, or an I/O change announced");
  for (const auto& s : steps) {
    const std::string at = "the rate set to " + std::to_string(static_cast<int>(s.rate)) + " Hz while on";
    // Set before the rate, as the effect can ask canDo while it handles the rate opcode.
    instance->acceptIoChanges(s.accept);
    instance->setSampleRate(s.rate);
    if (instance->effect()->delay != s.delay || instance->ioChanges() != s.announced) {
      ok = fail(at + ": delay " + std::to_string(instance->effect()->delay) + ", " +
                std::to_string(instance->ioChanges()) + " I/O changes; expected " + std::to_string(s.delay) + " and " +
                std::to_string(s.announced));
    }
    ok = runAndCompare(*instance, input, {}, true, at, s.rate) && ok;
  }
  // The same rate again between two blocks: one stream throughout.
  auto same = module.createVst2(true, true, 96000);
  if (!same) return fail("no instance at 96 kHz");
  Block in(input), out(input);
  const auto frames = static_cast<uint32_t>(in.left.size());
  const uint32_t half = frames / 2;
  // The rate is repeated between two halves of the input, while the reference runs through in one
  // call. Had the effect started afresh, the second half would be processed without the first
  // half's history.
  ok = same->process(&in.left[0], &in.right[0], &out.left[0], &out.right[0], half, false) && ok;
  same->setSampleRate(96000);
  ok = same->process(&in.left[half], &in.right[half], &out.left[half], &out.right[half], frames - half, false) && ok;
  signals::Samples reference = input;
  EnhancerStream stream;
  stream.setSampleRate(96000);
  stream.process(reference.data(), static_cast<int32_t>(frames));
  for (uint32_t i = 0; i < frames; ++i) {
    if (out.left[i] * 32768.0f != reference[2 * i] || out.right[i] * 32768.0f != reference[2 * i + 1]) {
      ok = fail("the same rate set again restarted the stream: frame " + std::to_string(i) + " differs");
      // One differing frame is enough; the announcement and the host without a callback are still
      // checked below.
      break;
    }
  }
  // The one announcement expected comes from opening at 96 kHz, where the delay leaves 0. The
  // repeated rate must add none.
  if (same->ioChanges() != 1) ok = fail("the same rate set again announced an I/O change");
  // No host callback to announce anything to: the delay still follows.
  if (auto quiet = module.createVst2(false, true, 192000)) {
    // The delay is read from the effect's own field, the only place left to learn it when nothing
    // can be announced.
    if (quiet->effect()->delay != 270) ok = fail("without a host callback, the delay is not set");
    ok = runAndCompare(*quiet, input, {}, false, "without a host callback at 192 kHz", 192000) && ok;
  } else {
    ok = fail("no instance without a host callback");
  }
  return ok;
}

}  // namespace
}  // namespace luminaural::dawhost

int main(int argc, char** argv) {
  using namespace luminaural::dawhost;
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: vst2_host PLUGIN [STATES_DIR]\n");
    return 2;
  }
  Vst2Module module(argv[1]);
  if (!module.error().empty()) {
    std::printf("FAIL: %s\n", module.error().c_str());
    return 1;
  }
  const luminaural::signals::Samples input = luminaural::signals::worstCaseStream(6000, 5);
  int failed = 0;
  // The check runs as the argument, before report itself, so its detailed failures print above its
  // summary line.
  auto report = [&](const char* name, bool ok) {
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", name);
    if (!ok) ++failed;
  };
  report("effect, names, parameters, canDo answers", checkDescription(module));
  report("host values 0..1: levels, texts, switches", checkHostValues(module, input));
  if (argc == 3) report("chunks saved by earlier builds", checkSavedChunks(module, argv[2], input));
  report("no host callback; calls before switching on", checkUnusualHosts(module, input));
  report("the sample rate opcode: initial delay, I/O changes, restarts", checkSampleRateOpcode(module, input));
  // The shared checks drive the module through its Format side, and their failures join the same
  // count.
  failed += runChecks(module);
  std::printf("%s\n", failed ? "some checks FAILED" : "all checks passed");
  // Reduced to 0 or 1, as an exit status can drop high bits and turn a large count into 0; 2 is
  // kept for wrong usage.
  return failed ? 1 : 0;
}
