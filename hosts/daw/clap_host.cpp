// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A CLAP host for testing the plug-in: loads the .clap by path, checks its
// descriptor, ports and parameters, runs the shared checks, then the ones
// only CLAP has: the exact factory id, events of other namespaces, events at
// a frame, params.flush outside processing, states in chunks (and those the
// DPF-built releases saved, from STATE_DIR), and the transport's song
// position.
//
//   clap_host PLUGIN.clap [STATE_DIR]
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "luminaural_version.h"
#include "tests/test_signals.h"

#include "hosts/daw/clap_adapter.h"

namespace luminaural::dawhost {
namespace {

bool hasFeature(const clap_plugin_descriptor_t* d, const char* feature) {
  for (const char* const* f = d->features; f && *f; ++f) {
    if (std::strcmp(*f, feature) == 0) return true;
  }
  return false;
}

// What a host shows and stores: identity, ports, parameters, latency.
bool checkDescription(const clap_plugin_factory_t* factory) {
  bool ok = true;
  if (factory->get_plugin_count(factory) != 1) ok = fail("the factory should hold one plug-in");
  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  if (!d) return fail("no descriptor");
  std::printf("       %s: \"%s\" by %s, version %s\n", d->id, d->name, d->vendor, d->version);
  if (std::strcmp(d->id, kClapPluginId) != 0) ok = fail(std::string("id is ") + d->id);
  if (std::strcmp(d->name, "Luminaural") != 0) ok = fail("name");
  if (std::strcmp(d->vendor, "Luminaural") != 0) ok = fail("vendor");
  if (std::strcmp(d->version, LUMINAURAL_VERSION_TRIPLE) != 0)
    ok = fail(std::string("version is \"") + d->version + "\"");
  if (!hasFeature(d, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT) || !hasFeature(d, CLAP_PLUGIN_FEATURE_STEREO)) {
    ok = fail("features should include audio-effect and stereo");
  }

  const clap_plugin_t* plugin = factory->create_plugin(factory, &kClapHost, kClapPluginId);
  if (!plugin || !plugin->init(plugin)) return fail("the plug-in does not initialise");
  auto ports = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
  if (!ports) {
    ok = fail("no audio ports extension");
  } else {
    for (bool input : {true, false}) {
      clap_audio_port_info_t info = {};
      if (ports->count(plugin, input) != 1 || !ports->get(plugin, 0, input, &info) || info.channel_count != 2 ||
          !(info.flags & CLAP_AUDIO_PORT_IS_MAIN)) {
        ok = fail(std::string("the ") + (input ? "input" : "output") + " should be one main stereo port");
      }
    }
  }
  // Before any activation, the stream's default rate's: none. The shared
  // checks hold the latency at each rate to the delay heard.
  auto latency = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
  if (!latency || !latency->get) {
    ok = fail("no clap.latency extension");
  } else if (latency->get(plugin) != 0) {
    ok = fail("the plug-in reports a latency before activation");
  }
  auto params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  struct Expected {
    const char* name;
    double min, max, value;
    bool bypass;
  };
  const Expected expected[] = {{"Harmonics", 0, 100, 28, false}, {"Listen", 0, 1, 0, false}, {"Bypass", 0, 1, 0, true}};
  if (!params || params->count(plugin) != 3) {
    ok = fail("there should be three parameters");
  } else {
    for (uint32_t i = 0; i < 3; ++i) {
      clap_param_info_t info = {};
      const Expected& e = expected[i];
      if (!params->get_info(plugin, i, &info) || info.id != i || std::strcmp(info.name, e.name) != 0 ||
          info.min_value != e.min || info.max_value != e.max || info.default_value != e.value ||
          !(info.flags & CLAP_PARAM_IS_STEPPED) || !(info.flags & CLAP_PARAM_IS_AUTOMATABLE) ||
          ((info.flags & CLAP_PARAM_IS_BYPASS) != 0) != e.bypass) {
        ok = fail(std::string("parameter ") + std::to_string(i) + " should be " + e.name);
      }
    }
  }
  plugin->destroy(plugin);
  return ok;
}

// Float channels of a 16-bit stereo signal, and the stream's reference
// output, both as 16-bit samples.
struct Signal {
  std::vector<float> left, right;
  explicit Signal(const signals::Samples& s) : left(s.size() / 2), right(s.size() / 2) {
    for (size_t i = 0; i < left.size(); ++i) {
      left[i] = floatFromSample(s[2 * i]);
      right[i] = floatFromSample(s[2 * i + 1]);
    }
  }
  size_t frames() const { return left.size(); }
};

// The output must be the reference exactly.
bool sameAs(const std::vector<float>& left, const std::vector<float>& right, const signals::Samples& reference,
            const std::string& what) {
  for (size_t i = 0; i < left.size(); ++i) {
    if (left[i] * 32768.0f != static_cast<float>(reference[2 * i]) ||
        right[i] * 32768.0f != static_cast<float>(reference[2 * i + 1])) {
      return fail(what + ": frame " + std::to_string(i) + " is (" + std::to_string(left[i] * 32768.0f) + ", " +
                  std::to_string(right[i] * 32768.0f) + "), the stream gives (" + std::to_string(reference[2 * i]) +
                  ", " + std::to_string(reference[2 * i + 1]) + ")");
    }
  }
  return true;
}

// The stream over `input`, its controls changing and the stream restarting
// at the given input frames (in order).
struct Change {
  size_t frame;
  StreamControls controls;
  bool restart = false;
};
signals::Samples reference(const signals::Samples& input, const std::vector<Change>& changes,
                           const StreamControls& start = {}) {
  signals::Samples out = input;
  EnhancerStream stream(start);
  size_t done = 0;
  const size_t frames = input.size() / 2;
  for (size_t k = 0; k <= changes.size(); ++k) {
    const size_t end = k < changes.size() ? changes[k].frame : frames;
    stream.process(out.data() + 2 * done, static_cast<int32_t>(end - done));
    done = end;
    if (k == changes.size()) break;
    if (changes[k].restart) stream.restart();
    stream.setControls(changes[k].controls);
  }
  return out;
}
std::vector<Change> restartsAt(std::initializer_list<size_t> frames) {
  std::vector<Change> changes;
  for (size_t f : frames) changes.push_back({f, {}, true});
  return changes;
}

// A process call with heap and lock use counted.
template <class Call>
bool guarded(Call call) {
  guard::enter();
  const bool ok = call();
  guard::leave();
  return ok;
}

bool checkFactoryIds(const clap_plugin_factory_t* factory) {
  bool ok = true;
  const char* const foreign[] = {"org.luminaural.enhancerSomeGarbage", "com.example.not-this-plugin",
                                 "org.luminaural.enhance", "", "ORG.LUMINAURAL.ENHANCER"};
  for (const char* id : foreign) {
    const clap_plugin_t* plugin = factory->create_plugin(factory, &kClapHost, id);
    if (plugin) {
      plugin->destroy(plugin);
      ok = fail(std::string("the factory made a plug-in for \"") + id + "\"");
    }
  }
  if (factory->get_plugin_descriptor(factory, 1)) ok = fail("a second descriptor");
  return ok;
}

// A host's transport sequence: blocks of the given frames, each with its
// transport (or none), and the input frames where the stream must restart.
struct Block {
  uint32_t frames;
  bool haveTransport;
  ClapTransport transport;
};
bool runBlocks(ClapModule& module, const std::vector<Block>& blocks, const std::vector<Change>& expected,
               const std::string& what, double rate = kClapSampleRate) {
  size_t total = 0;
  for (const Block& b : blocks) total += b.frames;
  const signals::Samples input = signals::worstCaseStream(total, 5);
  const Signal in(input);
  auto instance = module.createClap(rate);
  if (!instance) return fail("no instance");
  std::vector<float> left(total), right(total);
  size_t at = 0;
  for (const Block& b : blocks) {
    const ClapTransport* transport = b.haveTransport ? &b.transport : nullptr;
    if (!guarded([&] {
          return instance->processClap(&in.left[at], &in.right[at], &left[at], &right[at], b.frames, transport);
        })) {
      return fail(what + ": process refused a block");
    }
    at += b.frames;
  }
  return sameAs(left, right, reference(input, expected), what);
}

// Contiguous playing blocks from songFrame, of sizes between 1 and kMaxBlock.
void playFrom(std::vector<Block>& blocks, int64_t songFrame, size_t frames, uint32_t seed, bool beats = false,
              int rounding = 0) {
  signals::Noise sizes(seed);
  for (size_t done = 0; done < frames;) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(sizes.between(1, kMaxBlock), frames - done));
    blocks.push_back({n, true, {true, songFrame + static_cast<int64_t>(done), beats, rounding}});
    done += n;
  }
}
void fixedBlocks(std::vector<Block>& blocks, size_t count, uint32_t frames, bool playing, int64_t songFrame,
                 bool haveTransport = true) {
  for (size_t k = 0; k < count; ++k) {
    blocks.push_back({frames, haveTransport, {playing, songFrame}});
    if (playing) songFrame += frames;
  }
}

bool checkTransport(ClapModule& module) {
  bool ok = true;
  {
    // Stopped (the host at 0, the stream running on), then playing from 0.
    std::vector<Block> b;
    fixedBlocks(b, 3, 512, false, 0);
    fixedBlocks(b, 12, 512, true, 0);
    ok = runBlocks(module, b, restartsAt({1536}), "stopped, then playing") && ok;
  }
  {
    // Playing to the end, then from 0 again with no stopped block between.
    std::vector<Block> b;
    fixedBlocks(b, 10, 512, true, 0);
    fixedBlocks(b, 10, 512, true, 0);
    ok = runBlocks(module, b, restartsAt({5120}), "playing from 0 again after the end") && ok;
  }
  {
    // A loop: back from 4096 to 1000, twice, the second time in the middle
    // of a block through a transport event.
    std::vector<Block> b;
    fixedBlocks(b, 8, 512, true, 0);
    fixedBlocks(b, 6, 512, true, 1000);
    ok = runBlocks(module, b, restartsAt({4096}), "a loop jump") && ok;

    const signals::Samples input = signals::worstCaseStream(4096, 6);
    const Signal in(input);
    auto instance = module.createClap();
    if (!instance) return fail("no instance");
    std::vector<float> left(4096), right(4096);
    const ClapTransport first{true, 0}, back{true, 1000};
    ok = guarded([&] { return instance->processClap(&in.left[0], &in.right[0], &left[0], &right[0], 2048, &first); }) &&
         ok;
    // Playing on at 2048 in the call; the loop's end at 2348, back to 1000.
    const ClapTransport on{true, 2048};
    instance->queueTransportAt(back, 300);
    ok = guarded([&] {
           return instance->processClap(&in.left[2048], &in.right[2048], &left[2048], &right[2048], 2048, &on);
         }) &&
         ok;
    ok = sameAs(left, right, reference(input, restartsAt({2348})), "a loop jump by a transport event") && ok;
  }
  {
    // No transport in the first blocks, then playing on from where they
    // left off: contiguous, no restart.
    std::vector<Block> b;
    fixedBlocks(b, 2, 1024, false, 0, false);
    fixedBlocks(b, 10, 512, true, 2048);
    ok = runBlocks(module, b, {}, "a first block without transport, then contiguous playing") && ok;
  }
  {
    // Playing from a point in the song restarts there once; blocks of any
    // size after it, hours into the song, at the usual rates, on either
    // timeline, however the host rounds, never look like a jump.
    for (double rate : {44100.0, 48000.0}) {
      for (int timeline = 0; timeline < 4; ++timeline) {
        const bool beats = timeline == 3;
        const int rounding = beats ? 0 : timeline - 1;
        const auto start = static_cast<int64_t>(rate) * 3600 * 10 + 17;
        std::vector<Block> b;
        fixedBlocks(b, 1, 300, false, 0);
        playFrom(b, start, 150000, static_cast<uint32_t>(rate) + static_cast<uint32_t>(timeline), beats, rounding);
        const std::string what = "contiguous playing 10 hours in at " + std::to_string(static_cast<int>(rate)) +
                                 " Hz, " + (beats ? "beats" : "seconds rounded " + std::to_string(rounding));
        ok = runBlocks(module, b, restartsAt({300}), what, rate) && ok;
      }
    }
  }
  return ok;
}

// Parameter events take effect at their frame; events of another namespace
// are none of the plug-in's.
bool checkEvents(ClapModule& module) {
  bool ok = true;
  const signals::Samples input = signals::worstCaseStream(3000, 7);
  const Signal in(input);
  {
    auto instance = module.createClap();
    if (!instance) return fail("no instance");
    std::vector<float> left(3000), right(3000);
    instance->queueParameterAt(kHarmonics, 90, 300);
    instance->queueParameterInSpace(kBypass, 1, 500, 0xb33f);
    instance->queueParameterAt(kHarmonics, 5, 700);
    instance->queueParameterAt(kListen, 1, 700);
    ok =
        guarded([&] { return instance->processClap(&in.left[0], &in.right[0], &left[0], &right[0], 1000, nullptr); }) &&
        ok;
    instance->queueParameterAt(kListen, 0, 1);
    ok = guarded([&] {
           return instance->processClap(&in.left[1000], &in.right[1000], &left[1000], &right[1000], 2000, nullptr);
         }) &&
         ok;
    const std::vector<Change> changes = {{300, {90, false, false}}, {700, {5, true, false}}, {1001, {5, false, false}}};
    ok = sameAs(left, right, reference(input, changes), "events in the middle of blocks") && ok;
  }
  {
    // Every parameter, and a transport jump, in another namespace.
    auto instance = module.createClap();
    if (!instance) return fail("no instance");
    std::vector<float> left(3000), right(3000);
    instance->queueParameterInSpace(kHarmonics, 77, 0, 0xb33f);
    instance->queueParameterInSpace(kListen, 1, 10, 1);
    instance->queueParameterInSpace(kBypass, 1, 20, 0xffff);
    const ClapTransport playing{true, 0}, jump{true, 5000};
    ok = guarded(
             [&] { return instance->processClap(&in.left[0], &in.right[0], &left[0], &right[0], 1500, &playing); }) &&
         ok;
    const ClapTransport on{true, 1500};
    instance->queueTransportAt(jump, 100, 0xb33f);
    ok = guarded([&] {
           return instance->processClap(&in.left[1500], &in.right[1500], &left[1500], &right[1500], 1500, &on);
         }) &&
         ok;
    for (uint32_t p = 0; p < 3; ++p) {
      const double want = p == kHarmonics ? 28 : 0;
      if (instance->parameterValue(p) != want) {
        ok = fail("an event of another namespace set parameter " + std::to_string(p));
      }
    }
    ok = sameAs(left, right, reference(input, {}), "events of other namespaces") && ok;
  }
  return ok;
}

// params.flush outside processing: values a host sets before the first
// process call and between calls reach the stream.
bool checkFlush(ClapModule& module) {
  bool ok = true;
  const signals::Samples input = signals::worstCaseStream(4096, 8);
  const Signal in(input);
  auto instance = module.createClap();
  if (!instance) return fail("no instance");
  std::vector<float> left(4096), right(4096);
  instance->stopProcessing();
  instance->queueParameterAt(kHarmonics, 64, 0);
  instance->queueParameterInSpace(kListen, 1, 0, 0xb33f);
  instance->flush();
  if (instance->parameterValue(kHarmonics) != 64 || instance->parameterValue(kListen) != 0) {
    ok = fail("params.flush before processing: the values reported are not the flushed ones");
  }
  ok = instance->startProcessing() && ok;
  ok = guarded([&] { return instance->processClap(&in.left[0], &in.right[0], &left[0], &right[0], 1024, nullptr); }) &&
       ok;
  instance->stopProcessing();
  instance->queueParameterAt(kHarmonics, 3, 0);
  instance->queueParameterAt(kBypass, 1, 0);
  instance->flush();
  ok = instance->startProcessing() && ok;
  ok = guarded([&] {
         return instance->processClap(&in.left[1024], &in.right[1024], &left[1024], &right[1024], 3072, nullptr);
       }) &&
       ok;
  return sameAs(left, right, reference(input, {{1024, {3, false, true}}}, {64, false, false}),
                "params.flush while stopped") &&
         ok;
}

StreamControls valuesOf(ClapInstance& instance) {
  return {static_cast<int32_t>(instance.parameterValue(kHarmonics)), instance.parameterValue(kListen) == 1,
          instance.parameterValue(kBypass) == 1};
}

// The states the DPF-built releases saved load to their settings through
// reads of any size, and saving writes the same bytes through writes of
// any size; a state cut short or damaged is refused and changes nothing.
bool checkStates(ClapModule& module, const std::string& dir) {
  struct Fixture {
    const char* file;
    StreamControls controls;
  };
  const Fixture fixtures[] = {{"clap-28-0-0.state", {28, false, false}},
                              {"clap-0-0-0.state", {0, false, false}},
                              {"clap-73-1-0.state", {73, true, false}},
                              {"clap-100-0-1.state", {100, false, true}},
                              {"clap-55-1-1.state", {55, true, true}}};
  bool ok = true;
  std::vector<uint8_t> sample;
  for (const Fixture& f : fixtures) {
    std::ifstream file(dir + "/" + f.file, std::ios::binary);
    const std::vector<uint8_t> saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) return fail(std::string("cannot read ") + f.file);
    if (saved.empty()) return fail(std::string("no state in ") + f.file);
    if (f.controls.harmonicLevel == 73) sample = saved;
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{17}}) {
      const std::string what =
          std::string(f.file) + " in reads of " + (chunk ? std::to_string(chunk) : "any") + " bytes";
      auto instance = module.createClap();
      if (!instance) return fail("no instance");
      if (!instance->loadStateChunked(saved, chunk)) {
        ok = fail(what + ": refused");
        continue;
      }
      if (!(valuesOf(*instance) == f.controls)) ok = fail(what + ": other settings");
      std::vector<uint8_t> again;
      if (!instance->saveStateChunked(again, chunk) || again != saved) {
        ok = fail(what + ": saved again in writes of that size, the bytes differ");
      }
    }
  }
  // Cut short anywhere before its terminator, or with a value that is no
  // number: refused, the settings as they were.
  std::vector<std::vector<uint8_t>> damaged;
  for (size_t n = 0; n + 1 < sample.size(); ++n) {
    damaged.emplace_back(sample.begin(), sample.begin() + static_cast<long>(n));
  }
  std::vector<uint8_t> notNumber = sample;
  const auto at = std::search(notNumber.begin(), notNumber.end(), std::begin("73"), std::end("73") - 1);
  if (at == notNumber.end()) return fail("no level in the sample state");
  at[1] = 'x';
  damaged.push_back(notNumber);
  for (size_t k = 0; k < damaged.size(); ++k) {
    auto instance = module.createClap();
    if (!instance) return fail("no instance");
    instance->queueParameter(kHarmonics, 12);
    instance->queueParameter(kBypass, 1);
    instance->flush();
    if (instance->loadStateChunked(damaged[k], 17) || !(valuesOf(*instance) == StreamControls{12, false, true})) {
      ok = fail("damaged state " + std::to_string(k) + " of " + std::to_string(damaged.size()) +
                " was taken or changed the settings");
    }
  }
  // Only the trailing NUL missing: the terminator is there, the state whole.
  auto instance = module.createClap();
  const std::vector<uint8_t> noNul(sample.begin(), sample.end() - 1);
  if (!instance || !instance->loadStateChunked(noNul, 1) || !(valuesOf(*instance) == StreamControls{73, true, false})) {
    ok = fail("a state without its last NUL should load");
  }
  return ok;
}

}  // namespace
}  // namespace luminaural::dawhost

int main(int argc, char** argv) {
  using namespace luminaural::dawhost;
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: clap_host PLUGIN.clap [STATE_DIR]\n");
    return 2;
  }
  ClapModule module(argv[1]);
  if (!module.error().empty()) {
    std::printf("FAIL: %s\n", module.error().c_str());
    return 1;
  }
  const bool described = checkDescription(module.factory());
  std::printf("%s: descriptor, ports, parameters, latency\n", described ? "ok  " : "FAIL");
  int failed = runChecks(module) + (described ? 0 : 1);
  auto report = [&](const char* name, bool ok) {
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", name);
    if (!ok) ++failed;
  };
  report("only the plug-in's own id makes an instance", checkFactoryIds(module.factory()));
  report("events take effect at their frame; other namespaces are ignored", checkEvents(module));
  report("params.flush while stopped reaches the stream", checkFlush(module));
  report("transport: restarts where a playing song position jumps, never while contiguous", checkTransport(module));
  if (argc == 3) {
    report("states of the DPF-built releases, in chunks; damaged ones refused", checkStates(module, argv[2]));
  } else {
    std::printf("skip: no folder of saved states given\n");
  }
  if (guard::available()) {
    const long v = guard::violations();
    report(("no heap or lock call inside process in the CLAP checks (" + std::to_string(v) + " seen)").c_str(), v == 0);
  }
  std::printf("%s\n", failed ? "some checks FAILED" : "all checks passed");
  return failed ? 1 : 0;
}
