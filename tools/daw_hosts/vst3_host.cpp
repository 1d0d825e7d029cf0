// A VST3 host for testing the plug-in: loads the module inside a .vst3
// bundle by path, checks its class, buses and parameters, then runs the
// shared checks. The interfaces come from DPF's own C description of VST3.
//
//   vst3_host PATH/Luminaural.vst3/Contents/ARCH/Luminaural.so|.vst3
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/daw_hosts/vst3_adapter.h"

namespace luminaural::dawhost {
namespace {

// Reads up to the zero terminator and keeps the low byte of each 16-bit unit.
std::string utf8(const int16_t* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);  // the names are ASCII
  return out;
}

bool checkDescription(v3_plugin_factory** factory, Vst3Module& format) {
  bool ok = true;
  // A VST3 object in this C description is a pointer to a pointer to its function table.
  // v3_cpp_obj reaches the functions, and the object itself is passed again as their first
  // argument.
  auto* f = v3_cpp_obj(factory);
  v3_factory_info info = {};
  f->get_factory_info(factory, &info);
  if (std::strcmp(info.vendor, "Luminaural") != 0) ok = fail(std::string("factory vendor is ") + info.vendor);
  if (f->num_classes(factory) != 1) return fail("the factory should hold one class");
  v3_plugin_factory_2** factory2 = nullptr;
  // A successful query returns a new reference, which the unref below gives back. That can happen
  // before the results are used, because get_class_info_2 fills the local struct c.
  if (v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &factory2) != V3_OK || !factory2) {
    return fail("no class info 2");
  }
  v3_class_info_2 c = {};
  v3_cpp_obj(factory2)->get_class_info_2(factory2, 0, &c);
  v3_cpp_obj_unref(factory2);
  std::printf("       class \"%s\" (%s, %s) by %s, version %s\n", c.name, c.category, c.sub_categories, c.vendor,
              c.version);
  // The id is 16 raw bytes that may include zeros, so it is compared with memcmp and not as a
  // string. Hosts find the plug-in of a saved project by this id, so a changed one would leave old
  // projects without it.
  if (std::memcmp(c.class_id, kVst3ClassId, 16) != 0) ok = fail("the class id is not the frozen one");
  // Only the first six characters of the version are compared, so a suffix after 0.92.0 is
  // accepted. The other strings must match in full.
  if (std::strcmp(c.name, "Luminaural") != 0 || std::strcmp(c.category, "Audio Module Class") != 0 ||
      std::strcmp(c.sub_categories, "Fx|Stereo") != 0 || std::strncmp(c.version, "0.92.0", 6) != 0) {
    ok = fail("class name, category, subcategories or version");
  }

  // The instance comes back activated. The processor and controller below are obtained from it, so
  // it stays in scope until the last query.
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
  // VST3 counts steps, not values: 100 steps give the 101 settings 0 to 100, and 1 step is a
  // switch. Defaults are normalised to 0..1, so a setting of 28 out of 100 is 0.28 here.
  const Expected expected[] = {{"Harmonics", 100, 0.28, false}, {"Listen", 1, 0, false}, {"Bypass", 1, 0, true}};
  if (ctl->get_parameter_count(controller) != 3) return fail("there should be three parameters");
  for (int32_t i = 0; i < 3; ++i) {
    v3_param_info p = {};
    const Expected& e = expected[i];
    // Index and parameter id must agree, so the table order fixes the ids. The default gets a
    // tolerance because 0.28 has no exact binary form, and passing through a float shifts it
    // slightly, by far less than 1e-6.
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

}  // namespace
}  // namespace luminaural::dawhost

int main(int argc, char** argv) {
  using namespace luminaural::dawhost;
  if (argc != 2) {
    std::fprintf(stderr, "usage: vst3_host PATH/Luminaural.vst3/Contents/ARCH/MODULE\n");
    return 2;
  }
  // The path names the binary within the bundle, not the .vst3 folder.
  Vst3Module module(argv[1]);
  if (!module.error().empty()) {
    std::printf("FAIL: %s\n", module.error().c_str());
    return 1;
  }
  // The factory serves the class information, and the module itself is needed to make an activated
  // instance.
  const bool described = checkDescription(module.factory(), module);
  std::printf("%s: class, buses, parameters, latency\n", described ? "ok  " : "FAIL");
  const int failed = runChecks(module) + (described ? 0 : 1);
  std::printf("%s\n", failed ? "some checks FAILED" : "all checks passed");
  return failed ? 1 : 0;
}
