// The CLAP side of a host: a .clap loaded by path, its entry initialised,
// and instances made through its factory and driven through the shared
// Instance interface. The test host and the fuzz harness both use it.
#pragma once

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <memory>
#include <string>

#include "tools/daw_hosts/checks.h"
#include "tools/daw_hosts/module.h"

namespace luminaural::dawhost {

inline constexpr char kClapPluginId[] = "org.luminaural.enhancer";
inline constexpr double kClapSampleRate = 44100;

// The host object the plug-in sees: it offers no extensions.
extern const clap_host_t kClapHost;

class ClapModule : public Format {
 public:
  explicit ClapModule(const std::string& path);
  ~ClapModule() override;
  ClapModule(const ClapModule&) = delete;
  ClapModule& operator=(const ClapModule&) = delete;

  // Why the module cannot be used, or empty when it can.
  const std::string& error() const { return error_; }
  const clap_plugin_factory_t* factory() const { return factory_; }
  // An instance initialised, activated for kMaxBlock frames and processing.
  std::unique_ptr<Instance> create() override;

 private:
  Module module_;
  const clap_plugin_entry_t* entry_ = nullptr;
  const clap_plugin_factory_t* factory_ = nullptr;
  std::string error_;
};

}  // namespace luminaural::dawhost
