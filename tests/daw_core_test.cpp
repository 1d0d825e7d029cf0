// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The plug-in core's reading of what hosts hand over, where no format's own
// test reaches: every level through the 0..1 values VST3 (double) and VST2
// (float) send and back, and the texts hosts show and users type.
// Expectations are the documented rules: levels rounded to nearest (halves
// up) and clamped to 0..100, NaN the default 28; switches on above one half.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "daw_core/parameters.h"

namespace luminaural::daw {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DawParameters, HostValuesBecomeTheControlsByOneRule) {
  const struct {
    uint32_t id;
    double plain, control;
  } cases[] = {
      {kHarmonics, 50.4, 50}, {kHarmonics, 50.5, 51}, {kHarmonics, 49.5, 50},  {kHarmonics, -3, 0},
      {kHarmonics, 250, 100}, {kHarmonics, kNaN, 28}, {kHarmonics, kInf, 100}, {kHarmonics, -kInf, 0},
      {kListen, 0, 0},        {kListen, 0.3, 0},      {kListen, 0.5, 0},       {kListen, 0.7, 1},
      {kListen, 1, 1},        {kListen, kNaN, 0},     {kBypass, 0.5, 0},       {kBypass, 0.5000001, 1},
      {kBypass, -kInf, 0},    {kBypass, kInf, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(quantisedValue(c.id, c.plain), c.control) << c.id << " at " << c.plain;
}

TEST(DawParameters, EveryLevelSurvivesTheHostsNormalisedValues) {
  for (int level = 0; level <= 100; ++level) {
    const double n = normalisedFromPlain(kHarmonics, level);
    EXPECT_EQ(n, level / 100.0);
    EXPECT_EQ(quantisedValue(kHarmonics, plainFromNormalised(kHarmonics, n)), level);
    // VST2 hosts keep the value as a float.
    const auto f = static_cast<float>(n);
    EXPECT_EQ(quantisedValue(kHarmonics, plainFromNormalised(kHarmonics, f)), level);
  }
  EXPECT_EQ(plainFromNormalised(kHarmonics, 1.5), 100);
  EXPECT_EQ(plainFromNormalised(kListen, -1), 0);
  EXPECT_TRUE(std::isnan(plainFromNormalised(kBypass, kNaN)));
}

TEST(DawParameters, TextsShownAndTyped) {
  const struct {
    uint32_t id;
    double plain;
    const char* shown;
  } shown[] = {{kHarmonics, 28, "28"}, {kHarmonics, 72.6, "73"}, {kHarmonics, 400, "100"},
               {kListen, 0.7, "On"},   {kListen, 0.5, "Off"},    {kBypass, 1, "On"}};
  for (const auto& s : shown) {
    char text[16];
    ASSERT_TRUE(textOfValue(s.id, s.plain, text, sizeof text));
    EXPECT_STREQ(text, s.shown);
  }
  char small[3];
  EXPECT_FALSE(textOfValue(kHarmonics, 100, small, sizeof small)) << "a text cut short is no text";
  EXPECT_FALSE(textOfValue(kParameterCount, 0, small, sizeof small));

  const struct {
    uint32_t id;
    const char* typed;
    double plain;  // NaN: refused
  } typed[] = {
      {kHarmonics, "28", 28},     {kHarmonics, " 50.6 ", 51}, {kHarmonics, "150", 100},  {kHarmonics, "-7", 0},
      {kHarmonics, "+.5", 1},     {kHarmonics, "On", kNaN},   {kHarmonics, "1e2", kNaN}, {kHarmonics, "nan", kNaN},
      {kHarmonics, "0x10", kNaN}, {kHarmonics, "", kNaN},     {kHarmonics, ".", kNaN},   {kHarmonics, "28 dB", kNaN},
      {kListen, "On", 1},         {kListen, "oFF", 0},        {kListen, "0.7", 1},       {kListen, "0.5", 0},
      {kBypass, "ON", 1},         {kBypass, "yes", kNaN},
  };
  for (const auto& t : typed) {
    double plain = -1;
    const bool read = valueOfText(t.id, t.typed, plain);
    if (std::isnan(t.plain)) {
      EXPECT_FALSE(read) << '"' << t.typed << '"';
    } else {
      EXPECT_TRUE(read) << '"' << t.typed << '"';
      EXPECT_EQ(plain, t.plain) << '"' << t.typed << '"';
    }
  }
}

TEST(DawParameters, DecimalsBeyondADoubleReadAsTheirLimit) {
  double v = 0;
  ASSERT_TRUE(decimalValue("1" + std::string(400, '0'), v));
  EXPECT_EQ(v, kInf);
  ASSERT_TRUE(decimalValue("-1" + std::string(400, '0'), v));
  EXPECT_EQ(v, -kInf);
  ASSERT_TRUE(decimalValue("0." + std::string(400, '0') + "1", v));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(decimalValue("-", v));
  EXPECT_FALSE(decimalValue("1.2.3", v));
}

}  // namespace
}  // namespace luminaural::daw
