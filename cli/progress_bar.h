// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A progress bar on standard error, on a terminal only: "[####    ]  42%"
// and whatever follows it on the line. Anything else written to standard
// error clears the bar first; the next draw puts it back.
#pragma once

#include <string>

namespace luminaural::cli {

class ProgressBar {
 public:
  // `width` marks for a full bar; nothing is drawn unless `enabled` and
  // standard error is a terminal.
  ProgressBar(int width, bool enabled);

  // Draws `done` of `total` (more than zero), then `after`. Past the end
  // the bar stays full and the percent goes on.
  void draw(double done, double total, const std::string& after = "");
  // Wipes the bar off its line, if drawn.
  void clear();

 private:
  int width_;
  bool enabled_;
  int drawn_ = 0;  // characters on the line
};

}  // namespace luminaural::cli
