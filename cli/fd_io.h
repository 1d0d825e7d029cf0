// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Whole writes to a file descriptor, as the tools' raw streams need them.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace luminaural::fdio {

// Writes all `size` bytes, retrying short writes and interrupted calls;
// false (with errno set) on an error.
inline bool writeFully(int fd, const unsigned char* buffer, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, buffer, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    buffer += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace luminaural::fdio
