// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The sizes the editor's window takes, in window pixels at the host's
// scale: the logical layout's aspect kept, from the logical size itself up
// to kMaxZoom times it. The formats answer their hosts' size questions
// from these alone, with or without an editor open, so what a host is told
// is what the window then takes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace luminaural::editor {

// The logical size, at scale 1 and the smallest size.
inline constexpr uint32_t kLogicalWidth = 400;
inline constexpr uint32_t kLogicalHeight = 220;
// The largest size, as a multiple of the logical one.
inline constexpr uint32_t kMaxZoom = 4;

struct PixelSize {
  uint32_t width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The height that keeps the aspect at `width`, rounded to nearest. It never
// decreases as the width grows, which fitSize relies on.
constexpr uint32_t heightFor(uint32_t width) {
  return static_cast<uint32_t>((uint64_t{width} * kLogicalHeight + kLogicalWidth / 2) / kLogicalWidth);
}

inline uint32_t widthAt(double logicalWidth, double scale) {
  return static_cast<uint32_t>(std::lround(logicalWidth * scale));
}

inline PixelSize minimumSize(double scale) {
  const uint32_t w = widthAt(kLogicalWidth, scale);
  return {w, heightFor(w)};
}
inline PixelSize maximumSize(double scale) {
  const uint32_t w = widthAt(kLogicalWidth * kMaxZoom, scale);
  return {w, heightFor(w)};
}

// The largest size that fits in `width` x `height`, or the nearest limit
// where none does. A size it returns is returned unchanged when fitted
// again, so a host that adjusts a size and then sets it is taken at its
// word.
inline PixelSize fitSize(uint32_t width, uint32_t height, double scale) {
  // The widest whose height fits: from just above the exact bound down, a
  // step or two at most, as heightFor rounds.
  uint64_t w = std::min<uint64_t>(width, uint64_t{height} * kLogicalWidth / kLogicalHeight + 2);
  while (w > 0 && heightFor(static_cast<uint32_t>(w)) > height) --w;
  const uint32_t fitted = std::clamp(static_cast<uint32_t>(w), minimumSize(scale).width, maximumSize(scale).width);
  return {fitted, heightFor(fitted)};
}

// The same logical size at another scale: a window the user made larger
// stays as large for the eye when the host's scale changes.
inline PixelSize rescaled(PixelSize size, double from, double to) {
  const uint32_t w = widthAt(size.width / from, to);
  return fitSize(w, heightFor(w), to);
}

}  // namespace luminaural::editor
