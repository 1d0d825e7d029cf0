// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace luminaural::cli {

ProgressBar::ProgressBar(int width, bool enabled) : width_(width), enabled_(enabled && isatty(STDERR_FILENO)) {}

void ProgressBar::draw(double done, double total, const std::string& after) {
  if (!enabled_) return;
  // Never as wide as the terminal: a line that reaches its last column
  // wraps, and every redraw would then start a new line. The bar narrows
  // first, then what follows it is cut.
  winsize size{};
  const int columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 0;
  const int percentWidth = 7;  // "[", "] ", "100%"
  int width = width_;
  if (columns > 0) width = std::clamp(columns - 1 - percentWidth - static_cast<int>(after.size()), 10, width_);
  // Multiplied before dividing, so that whole frame counts give exactly
  // the marks and percent an integer division would.
  const int filled = std::clamp(static_cast<int>(done * width / total), 0, width);
  const int percent = static_cast<int>(done * 100 / total);
  char head[64];
  std::snprintf(head, sizeof head, "[%s%*s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                width - filled, "", percent);
  std::string line = head + after;
  if (columns > 0 && static_cast<int>(line.size()) > columns - 1)
    line.resize(static_cast<size_t>(std::max(0, columns - 1)));
  std::fputs(("\r" + line).c_str(), stderr);
  drawn_ = static_cast<int>(line.size());
}

void ProgressBar::clear() {
  if (drawn_ > 0) std::fprintf(stderr, "\r%*s\r", drawn_, "");
  drawn_ = 0;
}

}  // namespace luminaural::cli
