// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The sizes the editor's window takes: what every format tells its host.
#include "editor/editor_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace luminaural::editor {
namespace {

constexpr double kScales[] = {0.5, 1, 1.25, 1.5, 2, 3, 4};

// At every width a host may ask (and a few heights each, tall and flat):
// the size given is the widest that keeps the aspect within half a pixel
// and fits, or a limit; and it is given back unchanged, since hosts adjust
// a size and then set it.
TEST(EditorSize, FitsTheLargestAndIsStable) {
  for (const double scale : kScales) {
    const PixelSize smallest = minimumSize(scale), largest = maximumSize(scale);
    for (uint32_t w = 1; w <= 7000; ++w) {
      for (const uint32_t h : {w / 4 + 1, w / 2, (w * 11) / 20, w, 3 * w}) {
        const PixelSize got = fitSize(w, h, scale);
        ASSERT_LE(std::abs(int64_t{got.height} * kLogicalWidth - int64_t{got.width} * kLogicalHeight),
                  int64_t{kLogicalWidth} / 2)
            << w << " x " << h << " at " << scale;
        ASSERT_GE(got.width, smallest.width);
        ASSERT_LE(got.width, largest.width);
        if (got.width > smallest.width) {
          ASSERT_TRUE(got.width <= w && got.height <= h) << w << " x " << h;
        }
        if (got.width < largest.width && got.width >= smallest.width && got.width <= w && got.height <= h) {
          // Nothing wider would have fitted.
          ASSERT_TRUE(got.width + 1 > w || heightFor(got.width + 1) > h) << w << " x " << h << " at " << scale;
        }
        ASSERT_EQ(fitSize(got.width, got.height, scale), got) << w << " x " << h << " at " << scale;
      }
    }
  }
}

// The limits: the logical size at the scale, as the editor has always
// opened, up to four times it.
TEST(EditorSize, Limits) {
  for (const double scale : kScales) {
    const PixelSize smallest = minimumSize(scale);
    EXPECT_EQ(long{smallest.width}, std::lround(400 * scale)) << scale;
    EXPECT_EQ(long{smallest.height}, std::lround(220 * scale)) << scale;
    EXPECT_EQ(maximumSize(scale), (PixelSize{smallest.width * 4, smallest.height * 4})) << scale;
    EXPECT_EQ(fitSize(0, 0, scale), smallest);
    EXPECT_EQ(fitSize(UINT32_MAX, UINT32_MAX, scale), maximumSize(scale));
  }
}

// A new scale keeps the size for the eye, within the new limits.
TEST(EditorSize, Rescaled) {
  struct Case {
    PixelSize size;
    double from, to;
    PixelSize expected;
  };
  for (const Case& c : {Case{{1000, 550}, 1, 2, {2000, 1100}}, Case{{2000, 1100}, 2, 1, {1000, 550}},
                        Case{{1000, 550}, 1, 1.5, {1500, 825}}, Case{{400, 220}, 1, 3, {1200, 660}},
                        Case{{1600, 880}, 1, 0.5, {800, 440}}, Case{{800, 440}, 2, 1, {400, 220}}}) {
    EXPECT_EQ(rescaled(c.size, c.from, c.to), c.expected) << c.size.width << " from " << c.from << " to " << c.to;
  }
}

}  // namespace
}  // namespace luminaural::editor
