// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Saves a state of a DAW format of the plug-in, for the harnesses' seeds:
// an instance made through the test hosts' loading code takes the given
// controls in one block and saves its state to a file.
//
//   daw_state clap|vst3|vst2 PLUGIN OUT_FILE LEVEL LISTEN BYPASS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hosts/daw/clap_adapter.h"
#include "hosts/daw/vst2_adapter.h"
#include "hosts/daw/vst3_adapter.h"

int main(int argc, char** argv) {
  using namespace luminaural::dawhost;
  if (argc != 7 ||
      (std::strcmp(argv[1], "clap") != 0 && std::strcmp(argv[1], "vst3") != 0 && std::strcmp(argv[1], "vst2") != 0)) {
    std::fprintf(stderr, "usage: daw_state clap|vst3|vst2 PLUGIN OUT_FILE LEVEL LISTEN BYPASS\n");
    return 2;
  }
  std::unique_ptr<Format> module;
  std::string error;
  if (std::strcmp(argv[1], "clap") == 0) {
    auto clap = std::make_unique<ClapModule>(argv[2]);
    error = clap->error();
    module = std::move(clap);
  } else if (std::strcmp(argv[1], "vst2") == 0) {
    auto vst2 = std::make_unique<Vst2Module>(argv[2]);
    error = vst2->error();
    module = std::move(vst2);
  } else {
    auto vst3 = std::make_unique<Vst3Module>(argv[2]);
    error = vst3->error();
    module = std::move(vst3);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "daw_state: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> state;
  {
    auto instance = module->create();
    if (!instance) {
      std::fprintf(stderr, "daw_state: no instance\n");
      return 1;
    }
    instance->queueParameter(kHarmonics, std::atof(argv[4]));
    instance->queueParameter(kListen, std::atof(argv[5]));
    instance->queueParameter(kBypass, std::atof(argv[6]));
    std::vector<float> left(64), right(64);
    if (!instance->process(left.data(), right.data(), left.data(), right.data(), 64, false) ||
        !instance->saveState(state)) {
      std::fprintf(stderr, "daw_state: processing or saving failed\n");
      return 1;
    }
  }
  FILE* f = std::fopen(argv[3], "wb");
  if (!f || std::fwrite(state.data(), 1, state.size(), f) != state.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "daw_state: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
