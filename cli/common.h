// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// What the single-file and the many-files forms both answer with: the exit
// statuses, a usage error's words, and whether two names are one file.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace luminaural::cli {

inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

// A usage error as printed: the message, then where to learn the usage.
inline std::string usageErrorText(const std::string& message) {
  return "luminaural: error: " + message + "\nRun with --help for more information.\n";
}

// Prints a usage error on standard error; returns its exit status.
inline int usageError(const std::string& message) {
  std::fputs(usageErrorText(message).c_str(), stderr);
  return kExitUsage;
}

// Whether two stat results are of the same file (a link, another name).
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace luminaural::cli
