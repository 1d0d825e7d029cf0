// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Reading, processing and writing a stream of buffers at once: the next
// buffer is read on one thread and the previous one written on another
// while the caller processes the current one, so the system calls and the
// conversions at the edges overlap the effect instead of adding to it.
// Buffers go through the three stages in order, each stage seeing them in
// the order they were read.
#pragma once

#include <cstddef>
#include <functional>

namespace luminaural::cli {

enum class Filled { kMore, kLast, kFailed };

struct ConveyorStages {
  // Fills buffer `index`; kLast for the final buffer (which may hold
  // nothing), kFailed to stop (the buffer is then not processed).
  std::function<Filled(size_t index)> read;
  // On the calling thread.
  std::function<void(size_t index)> process;
  // False stops everything.
  std::function<bool(size_t index)> write;
};

enum class Conveyed { kDone, kReadFailed, kWriteFailed };

// Buffers the threaded form keeps in flight: one read, one processed, one
// written.
inline constexpr size_t kConveyorBuffers = 3;

// Runs the stages over buffers 0 to kConveyorBuffers - 1, reused in turn,
// until the last one is written or a stage fails. A failed write also
// stops the reading, after the read under way (which on a live pipe waits
// for its input). Without `threaded`, all on the calling thread, one
// buffer (index 0) at a time.
Conveyed convey(const ConveyorStages& stages, bool threaded);

}  // namespace luminaural::cli
