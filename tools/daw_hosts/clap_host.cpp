// A CLAP host for testing the plug-in: loads the .clap by path, checks its
// descriptor, ports and parameters, then runs the shared checks.
//
//   clap_host PLUGIN.clap
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/daw_hosts/clap_adapter.h"

namespace luminaural::dawhost {
namespace {

// The feature list is an array of strings ended by a null pointer. Testing f before *f lets a
// descriptor with no list at all count as having no features.
bool hasFeature(const clap_plugin_descriptor_t* d, const char* feature) {
  for (const char* const* f = d->features; f && *f; ++f) {
    if (std::strcmp(*f, feature) == 0) return true;
  }
  return false;
}

// What a host shows and stores: identity, ports, parameters, latency.
bool checkDescription(const clap_plugin_factory_t* factory) {
  // Most mismatches just set ok to the result of fail and carry on, so one run can report several.
  // The early returns are for cases where the next step would have nothing to work on, such as a
  // null descriptor or plug-in.
  bool ok = true;
  if (factory->get_plugin_count(factory) != 1) ok = fail("the factory should hold one plug-in");
  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  if (!d) return fail("no descriptor");
  std::printf("       %s: \"%s\" by %s, version %s\n", d->id, d->name, d->vendor, d->version);
  if (std::strcmp(d->id, kClapPluginId) != 0) ok = fail(std::string("id is ") + d->id);
  if (std::strcmp(d->name, "Luminaural") != 0) ok = fail("name");
  if (std::strcmp(d->vendor, "Luminaural") != 0) ok = fail("vendor");
  // DPF leaves the version string empty: CLAP hosts show no version.
  if (!hasFeature(d, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT) || !hasFeature(d, CLAP_PLUGIN_FEATURE_STEREO)) {
    ok = fail("features should include audio-effect and stereo");
  }

  // This instance is made straight from the factory and only initialised, since create() would
  // hand back one already activated and processing. CLAP allows get_extension only after init, so
  // init has to come before the queries below.
  const clap_plugin_t* plugin = factory->create_plugin(factory, &kClapHost, kClapPluginId);
  if (!plugin || !plugin->init(plugin)) return fail("the plug-in does not initialise");
  auto ports = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
  if (!ports) {
    ok = fail("no audio ports extension");
  } else {
    // The same test runs for both directions. The count is checked first, so port 0 is not asked
    // for when the count is wrong, and info starts zeroed so no field is read uninitialised.
    for (bool input : {true, false}) {
      clap_audio_port_info_t info = {};
      if (ports->count(plugin, input) != 1 || !ports->get(plugin, 0, input, &info) || info.channel_count != 2 ||
          !(info.flags & CLAP_AUDIO_PORT_IS_MAIN)) {
        ok = fail(std::string("the ") + (input ? "input" : "output") + " should be one main stereo port");
      }
    }
  }
  auto latency = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
  // Latency is an optional extension: a plug-in without it passes, as does one that reports 0
  // samples.
  if (latency && latency->get(plugin) != 0) ok = fail("the plug-in reports latency");
  auto params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  struct Expected {
    const char* name;
    double min, max, value;
    bool bypass;
  };
  // The position in this table is also the expected parameter id, which is what hosts use to
  // address parameters in saved automation. Reordering entries here therefore changes what the
  // check demands. Values are in plain units: Harmonics runs from 0 to 100 with a default of 28.
  const Expected expected[] = {{"Harmonics", 0, 100, 28, false}, {"Listen", 0, 1, 0, false}, {"Bypass", 0, 1, 0, true}};
  if (!params || params->count(plugin) != 3) {
    ok = fail("there should be three parameters");
  } else {
    for (uint32_t i = 0; i < 3; ++i) {
      clap_param_info_t info = {};
      const Expected& e = expected[i];
      // The bounds and defaults are whole numbers, which a double holds exactly, so they are
      // compared without a tolerance. The bypass flag must match both ways: set on parameter 2,
      // clear on 0 and 1.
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

}  // namespace
}  // namespace luminaural::dawhost

// Exit status 2 means wrong usage, 1 a failed load or check, 0 success.
int main(int argc, char** argv) {
  using namespace luminaural::dawhost;
  if (argc != 2) {
    std::fprintf(stderr, "usage: clap_host PLUGIN.clap\n");
    return 2;
  }
  // The factory pointer comes from this module, so the module has to outlive each use of it.
  ClapModule module(argv[1]);
  if (!module.error().empty()) {
    std::printf("FAIL: %s\n", module.error().c_str());
    return 1;
  }
  const bool described = checkDescription(module.factory());
  std::printf("%s: descriptor, ports, parameters, latency\n", described ? "ok  " : "FAIL");
  // The shared checks run even when the description is wrong, which adds one to their result. The
  // exit status is then reduced to 0 or 1, because a raw count of 256 would reach the shell as 0.
  const int failed = runChecks(module) + (described ? 0 : 1);
  std::printf("%s\n", failed ? "some checks FAILED" : "all checks passed");
  return failed ? 1 : 0;
}
