// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The shared library loaded the way a host loads it: by path, then the one
// export by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "enhancer/frame_processor.h"
#include "plugin/host_interface.h"
#include "tests/signals.h"

namespace luminaural::plugin {
namespace {

// Loads the built plugin with dlopen before each test and resolves the header getter, so the tests
// reach the code only through exported symbols and function pointers. One test checks that
// internal names stay hidden; the other follows header to module to callbacks and compares the
// rendered stream with the reference output. The module is used between initialise and quit, while
// the library is still loaded.
class PluginLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(LUMINAURAL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    getHeader_ = reinterpret_cast<HeaderGetter>(dlsym(handle_, kHeaderGetterName));
    ASSERT_NE(getHeader_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp fails, so the handle can still be null here.
    if (handle_) dlclose(handle_);
  }

  void* handle_ = nullptr;
  HeaderGetter getHeader_ = nullptr;
};

TEST_F(PluginLibrary, ExportsOnlyTheHeaderGetter) {
  for (const char* hidden :
       {"moduleAt", "startEffect", "filterBlock", "_ZN10luminaural6plugin8moduleAtEi",
        "_ZN10luminaural13enhanceFramesERNS_13EnhancerStateERKNS_14EffectSettingsEPsiNS_9MixOutputE"}) {
    EXPECT_EQ(dlsym(handle_, hidden), nullptr) << hidden;
  }
}

TEST_F(PluginLibrary, RendersAStreamExactlyLikeTheChain) {
  PluginHeader* header = getHeader_();
  ASSERT_EQ(header->version, kHeaderVersion);
  EffectModule* module = header->getModule(0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(header->getModule(1), nullptr);

  ASSERT_EQ(module->initialise(module), 0);
  const testing::Samples input = testing::worstCaseStream(30000, 21);
  testing::Samples viaLibrary = input;
  // 30000 frames make 52 blocks of 576 and a last one of 48, so a short block is covered too.
  // Samples are interleaved stereo, hence the offset of 2 * at.
  for (int32_t at = 0; at < 30000; at += 576) {
    const int32_t n = std::min(576, 30000 - at);
    ASSERT_EQ(module->modifySamples(module, viaLibrary.data() + 2 * at, n, 16, 2, 44100), n);
  }
  module->quit(module);

  EXPECT_TRUE(testing::sameSamples(testing::referenceOutput(input), viaLibrary));
}

}  // namespace
}  // namespace luminaural::plugin
