// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A VST3 host for testing the plug-in: loads the module inside a .vst3
// bundle by path, checks its class, buses and parameters, the controller's
// part in a host's bypass, and the states given (saved by earlier builds),
// then runs the shared checks. The interfaces come from DPF's own C
// description of VST3.
//
//   vst3_host PATH/Luminaural.vst3/Contents/ARCH/Luminaural.so|.vst3 [STATE...]
//
// A state file is named NAME-LEVEL-LISTEN-BYPASS.state after the controls
// it holds (dpf-73-1-0.state: Harmonics 73, Listen on, not bypassed).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "tests/test_signals.h"

#include "hosts/daw/vst3_adapter.h"
#include "luminaural_version.h"

namespace luminaural::dawhost {
namespace {

std::string utf8(const int16_t* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);  // the names are ASCII
  return out;
}

bool checkDescription(v3_plugin_factory** factory, Vst3Module& format) {
  bool ok = true;
  auto* f = v3_cpp_obj(factory);
  v3_factory_info info = {};
  f->get_factory_info(factory, &info);
  if (std::strcmp(info.vendor, "Luminaural") != 0) ok = fail(std::string("factory vendor is ") + info.vendor);
  if (f->num_classes(factory) != 1) return fail("the factory should hold one class");
  v3_plugin_factory_2** factory2 = nullptr;
  if (v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &factory2) != V3_OK || !factory2) {
    return fail("no class info 2");
  }
  v3_class_info_2 c = {};
  v3_cpp_obj(factory2)->get_class_info_2(factory2, 0, &c);
  v3_cpp_obj_unref(factory2);
  std::printf("       class \"%s\" (%s, %s) by %s, version %s\n", c.name, c.category, c.sub_categories, c.vendor,
              c.version);
  std::printf("       class id as this platform's hosts read it: %s\n", classIdText(c.class_id).c_str());
  if (classIdText(c.class_id) != kVst3ClassIdText || std::memcmp(c.class_id, kVst3ClassId, 16) != 0) {
    ok = fail("the class id is not the frozen one");
  }
  if (std::strcmp(c.name, "Luminaural") != 0 || std::strcmp(c.category, "Audio Module Class") != 0 ||
      std::strcmp(c.sub_categories, "Fx|Stereo") != 0 || std::strcmp(c.version, LUMINAURAL_VERSION_TRIPLE) != 0) {
    ok = fail("class name, category, subcategories or version");
  }

  auto instance = format.createVst3();
  if (!instance) return fail("the class does not instantiate and activate");
  v3_audio_processor** processor = instance->processor();
  if (v3_cpp_obj(processor)->get_latency_samples(processor) != 0) ok = fail("the plug-in reports latency");
  v3_edit_controller** controller = instance->controller();
  auto* ctl = v3_cpp_obj(controller);
  struct Expected {
    const char* name;
    int32_t steps;
    double normalisedDefault;
    bool bypass;
  };
  const Expected expected[] = {{"Harmonics", 100, 0.28, false}, {"Listen", 1, 0, false}, {"Bypass", 1, 0, true}};
  if (ctl->get_parameter_count(controller) != 3) return fail("there should be three parameters");
  for (int32_t i = 0; i < 3; ++i) {
    v3_param_info p = {};
    const Expected& e = expected[i];
    if (ctl->get_parameter_info(controller, i, &p) != V3_OK || p.param_id != static_cast<v3_param_id>(i) ||
        utf8(p.title) != e.name || p.step_count != e.steps ||
        std::fabs(p.default_normalised_value - e.normalisedDefault) > 1e-6 || !(p.flags & V3_PARAM_CAN_AUTOMATE) ||
        ((p.flags & V3_PARAM_IS_BYPASS) != 0) != e.bypass) {
      ok = fail("parameter " + std::to_string(i) + " is \"" + utf8(p.title) + "\", " + std::to_string(p.step_count) +
                " steps, default " + std::to_string(p.default_normalised_value) + ", flags " + std::to_string(p.flags) +
                "; it should be " + e.name);
    }
  }
  return ok;
}

// A component handler that counts the restarts it is asked for.
struct HandlerTable {
  v3_funknown unknown;
  v3_component_handler handler;
};
struct Handler {
  const HandlerTable* table;
  int latencyChanges = 0;

  static Handler* of(void* self) { return static_cast<Handler*>(self); }
  static v3_result V3_API noInterface(void*, const v3_tuid, void** obj) {
    *obj = nullptr;
    return static_cast<v3_result>(V3_NO_INTERFACE);
  }
  // Not reference counted: it outlives the instance.
  static uint32_t V3_API fixedCount(void*) { return 1; }
  static v3_result V3_API edit(void*, v3_param_id) { return V3_OK; }
  static v3_result V3_API performEdit(void*, v3_param_id, double) { return V3_OK; }
  static v3_result V3_API restart(void* self, int32_t flags) {
    if (flags & V3_RESTART_LATENCY_CHANGED) ++of(self)->latencyChanges;
    return V3_OK;
  }
};
const HandlerTable kHandlerTable = {{Handler::noInterface, Handler::fixedCount, Handler::fixedCount},
                                    {Handler::edit, Handler::performEdit, Handler::edit, Handler::restart}};

// A host that learns of a new latency from the component handler: a setup
// at another rate that changes the latency says so, once; one that keeps it
// (the same rate, or 88.2 after 96 kHz) says nothing.
bool checkLatencyChangesAnnounced(Vst3Module& format) {
  Handler handler{&kHandlerTable};
  auto instance = format.createVst3();
  if (!instance) return fail("no instance");
  v3_edit_controller** controller = instance->controller();
  if (v3_cpp_obj(controller)->set_component_handler(controller, reinterpret_cast<v3_component_handler**>(&handler)) !=
      V3_OK) {
    return fail("the controller does not take a component handler");
  }
  const struct {
    double rate;
    int announced;
    uint32_t latency;
  } steps[] = {{96000, 1, 122}, {96000, 1, 122}, {88200, 1, 122}, {192000, 2, 270}, {44100, 3, 0}, {48000, 3, 0}};
  bool ok = true;
  for (const auto& s : steps) {
    const std::string at = "set up at " + std::to_string(static_cast<int>(s.rate)) + " Hz";
    if (!instance->reactivateAt(s.rate)) return fail(at + ": refused");
    if (handler.latencyChanges != s.announced || instance->latency() != s.latency) {
      ok = fail(at + ": " + std::to_string(handler.latencyChanges) + " latency changes announced, latency " +
                std::to_string(instance->latency()) + "; expected " + std::to_string(s.announced) + " and " +
                std::to_string(s.latency));
    }
  }
  return ok;
}

// Whether the output is the input, bit for bit (bypassed, from a fresh
// stream's first frame).
bool passesInput(Vst3Instance& instance, const char* what) {
  const signals::Samples input = signals::worstCaseStream(2048, 5);
  std::vector<float> l(2048), r(2048), outL(2048), outR(2048);
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = floatFromSample(input[2 * i]);
    r[i] = floatFromSample(input[2 * i + 1]);
  }
  if (!instance.process(l.data(), r.data(), outL.data(), outR.data(), 2048, false)) return fail("process refused");
  return (outL == l && outR == r) ? true : fail(std::string(what) + ": the output is not the input");
}

// Steinberg's validator's bypass case, as a host that keeps a preset: the
// controller takes Bypass, a call of no frames and no buffers hands it to
// the processor, a state saved then brings it back after it was turned off.
bool checkBypassThroughController(Vst3Module& format) {
  auto instance = format.createVst3();
  if (!instance) return fail("no instance");
  v3_edit_controller** controller = instance->controller();
  auto* ctl = v3_cpp_obj(controller);
  if (ctl->set_parameter_normalised(controller, kBypass, 1) != V3_OK ||
      ctl->get_parameter_normalised(controller, kBypass) < 1) {
    return fail("the controller does not take Bypass");
  }
  instance->queueParameter(kBypass, 1);
  if (!instance->process(nullptr, nullptr, nullptr, nullptr, 0, false)) return fail("a call of no frames refused");
  std::vector<uint8_t> state;
  if (!instance->saveState(state)) return fail("saving the state");
  if (ctl->set_parameter_normalised(controller, kBypass, 0) != V3_OK ||
      ctl->get_parameter_normalised(controller, kBypass) > 0) {
    return fail("the controller does not take Bypass off");
  }
  instance->queueParameter(kBypass, 0);
  if (!instance->process(nullptr, nullptr, nullptr, nullptr, 0, false)) return fail("a call of no frames refused");
  if (!instance->loadState(state)) return fail("loading the state");
  if (ctl->get_parameter_normalised(controller, kBypass) < 1) return fail("Bypass is not in sync in the controller");
  return passesInput(*instance, "bypassed through the controller and a state");
}

// pluginval's state restoration case: a host sets values on the controller
// and saves before any block has handed them to the processor. The state
// holds what the controller shows, and a new instance opens with it.
bool checkControllerValuesSaved(Vst3Module& format) {
  auto source = format.createVst3();
  if (!source) return fail("no instance");
  v3_edit_controller** controller = source->controller();
  auto* ctl = v3_cpp_obj(controller);
  if (ctl->set_parameter_normalised(controller, kHarmonics, 0.500486) != V3_OK ||
      ctl->set_parameter_normalised(controller, kListen, 1) != V3_OK) {
    return fail("the controller does not take the values");
  }
  std::vector<uint8_t> state;
  if (!source->saveState(state)) return fail("saving the state");
  auto instance = format.createVst3();
  if (!instance || !instance->loadState(state)) return fail("loading the state");
  if (instance->parameterValue(kHarmonics) != 50 || instance->parameterValue(kListen) != 1) {
    return fail("the state does not hold the controller's values: Harmonics " +
                std::to_string(instance->parameterValue(kHarmonics)) + ", Listen " +
                std::to_string(instance->parameterValue(kListen)));
  }
  const signals::Samples input = signals::worstCaseStream(2048, 4);
  signals::Samples reference = input;
  EnhancerStream stream({50, true, false});
  stream.process(reference.data(), 2048);
  std::vector<float> l(2048), r(2048);
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = floatFromSample(input[2 * i]);
    r[i] = floatFromSample(input[2 * i + 1]);
  }
  if (!instance->process(l.data(), r.data(), l.data(), r.data(), 2048, false)) return fail("process refused");
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i] * 32768.0f != reference[2 * i] || r[i] * 32768.0f != reference[2 * i + 1]) {
      return fail("the loaded state's output differs from the stream's at frame " + std::to_string(i));
    }
  }
  return true;
}

// States saved by earlier builds open with their controls, sound as the
// stream with them, and are saved again byte for byte.
bool checkSavedState(Vst3Module& format, const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> state((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t dot = path.rfind('.');
  int level = -1, listen = -1, bypass = -1;
  const size_t name = path.find_last_of("/\\");
  const std::string base = path.substr(name == std::string::npos ? 0 : name + 1, dot - (name + 1));
  const size_t dash = base.find('-');
  if (!file || state.empty() || dash == std::string::npos ||
      std::sscanf(base.c_str() + dash, "-%d-%d-%d", &level, &listen, &bypass) != 3) {
    return fail(path + " is no readable state named after its controls");
  }
  auto instance = format.createVst3();
  if (!instance || !instance->loadState(state)) return fail(path + " does not load");
  bool ok = true;
  const double expected[] = {double(level), double(listen), double(bypass)};
  for (uint32_t p = 0; p < 3; ++p) {
    if (instance->parameterValue(p) != expected[p]) {
      ok = fail(path + ": parameter " + std::to_string(p) + " is " + std::to_string(instance->parameterValue(p)));
    }
  }
  std::vector<uint8_t> again;
  if (!instance->saveState(again) || again != state) ok = fail(path + " is not saved again as it was");
  const signals::Samples input = signals::worstCaseStream(4096, 9);
  signals::Samples reference = input;
  EnhancerStream stream({level, listen == 1, bypass == 1});
  stream.process(reference.data(), 4096);
  std::vector<float> l(4096), r(4096);
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = floatFromSample(input[2 * i]);
    r[i] = floatFromSample(input[2 * i + 1]);
  }
  if (!instance->process(l.data(), r.data(), l.data(), r.data(), 4096, false)) return fail("process refused");
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i] * 32768.0f != reference[2 * i] || r[i] * 32768.0f != reference[2 * i + 1]) {
      return fail(path + ": the output differs from the stream's at frame " + std::to_string(i));
    }
  }
  return ok;
}

}  // namespace
}  // namespace luminaural::dawhost

int main(int argc, char** argv) {
  using namespace luminaural::dawhost;
  if (argc < 2) {
    std::fprintf(stderr, "usage: vst3_host PATH/Luminaural.vst3/Contents/ARCH/MODULE [STATE...]\n");
    return 2;
  }
  Vst3Module module(argv[1]);
  if (!module.error().empty()) {
    std::printf("FAIL: %s\n", module.error().c_str());
    return 1;
  }
  const bool described = checkDescription(module.factory(), module);
  std::printf("%s: class, buses, parameters, latency\n", described ? "ok  " : "FAIL");
  int failed = described ? 0 : 1;
  const bool bypass = checkBypassThroughController(module);
  std::printf("%s: Bypass through the controller, a call of no frames and a saved state\n", bypass ? "ok  " : "FAIL");
  failed += bypass ? 0 : 1;
  const bool shown = checkControllerValuesSaved(module);
  std::printf("%s: values set on the controller alone are saved\n", shown ? "ok  " : "FAIL");
  failed += shown ? 0 : 1;
  const bool announced = checkLatencyChangesAnnounced(module);
  std::printf("%s: a new latency is announced through the component handler\n", announced ? "ok  " : "FAIL");
  failed += announced ? 0 : 1;
  for (int i = 2; i < argc; ++i) {
    const bool loaded = checkSavedState(module, argv[i]);
    std::printf("%s: saved state %s\n", loaded ? "ok  " : "FAIL", argv[i]);
    failed += loaded ? 0 : 1;
  }
  failed += runChecks(module);
  std::printf("%s\n", failed ? "some checks FAILED" : "all checks passed");
  return failed ? 1 : 0;
}
