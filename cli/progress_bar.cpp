// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace luminaural::cli {

ProgressBar::ProgressBar(int width, bool enabled) : width_(width), enabled_(enabled && isatty(STDERR_FILENO)) {}

void ProgressBar::draw(double done, double total, const std::string& after) {
  if (!enabled_) return;
  // Multiplied before dividing, so that whole frame counts give exactly
  // the marks and percent an integer division would.
  const int filled = static_cast<int>(done * width_ / total);
  const int percent = static_cast<int>(done * 100 / total);
  const std::string marks(static_cast<size_t>(std::clamp(filled, 0, width_)), '#');
  char line[256];
  const int n =
      std::snprintf(line, sizeof line, "\r[%s%*s] %3d%%%s", marks.c_str(), width_ - filled, "", percent, after.c_str());
  std::fputs(line, stderr);
  drawn_ = n > 0 ? n : 0;
}

void ProgressBar::clear() {
  if (drawn_ > 0) std::fprintf(stderr, "\r%*s\r", drawn_, "");
  drawn_ = 0;
}

}  // namespace luminaural::cli
