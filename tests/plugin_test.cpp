// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The header, the module record and the about box, as the player sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/host_interface.h"
#include "plugin/message_box.h"
#include "plugin/plugin_entry.h"

namespace luminaural::plugin {
namespace {

// Calls the plugin's entry functions directly and checks the records they return, then opens the
// about box through the module's configure callback and reads back the recorded request. Every
// test gets the same module record, so a field changed in one test is visible to the others.
TEST(PluginHeader, IsOneStaticVersion0x20Header) {
  PluginHeader* header = winampDSPGetHeader2();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(winampDSPGetHeader2(), header);
  EXPECT_EQ(header->version, 0x20);
  EXPECT_STREQ(header->description, "Luminaural Plugin v0.92");
}

TEST(PluginHeader, OnlyIndexZeroHasAModule) {
  EffectModule* module = moduleAt(0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(moduleAt(0), module);
  // The negative and extreme values catch a lookup that checks only the upper bound or narrows the
  // index.
  for (int32_t index : {1, 2, -1, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(moduleAt(index), nullptr) << "index " << index;
  }
}

TEST(EffectModule, HoldsItsDescriptionAndCallbacksAndNullsAtLoad) {
  const EffectModule* module = moduleAt(0);
  EXPECT_STREQ(module->description, "Luminaural 0.92");
  EXPECT_EQ(module->parentWindow, nullptr);
  EXPECT_EQ(module->libraryInstance, nullptr);
  EXPECT_EQ(module->userData, nullptr);
  ASSERT_NE(module->initialise, nullptr);
  ASSERT_NE(module->modifySamples, nullptr);
  ASSERT_NE(module->quit, nullptr);
}

TEST(AboutBox, ShowsTheAboutTextOwnedByTheParentWindow) {
  EffectModule* module = moduleAt(0);
  int window = 0;  // any address stands for the player's window
  for (WindowHandle owner : {static_cast<WindowHandle>(&window), static_cast<WindowHandle>(nullptr)}) {
    // The count carries over from earlier boxes, so the test compares against its value just
    // before the call: exactly one more box per configure.
    const int32_t before = lastMessageBox().count;
    module->parentWindow = owner;
    module->configure(module);
    const MessageBoxRequest& shown = lastMessageBox();
    EXPECT_EQ(shown.count, before + 1);
    EXPECT_EQ(shown.owner, owner);
    EXPECT_STREQ(shown.caption, "About Luminaural");
    EXPECT_EQ(shown.style, 0u);  // MB_OK
    EXPECT_EQ(std::string(shown.text),
              "Luminaural Plugin v0.92\n\nBandwidth Extender, Harmonic Booster and 3D Echo\n"
              "You will need a good stereo and a good ear to notice quality\n"
              "improvement, otherwise this is not for you.  This plugin tries\n"
              "to patch mp3 format flaws, not poor audio hardware!\nFor more info see README file!\n");
    EXPECT_EQ(std::strchr(shown.text, '\r'), nullptr);
  }
  // The load-time test expects a null parentWindow in this same record; leaving the last owner
  // explicit keeps that true in any test order, even if the owners above are rearranged to end
  // with the local variable's address.
  module->parentWindow = nullptr;
}

}  // namespace
}  // namespace luminaural::plugin
