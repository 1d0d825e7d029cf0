// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/conveyor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace luminaural::cli {

namespace {

// Buffer indices handed from one stage to the next; close() ends the
// handoff for both sides.
class Handoff {
 public:
  bool push(size_t index) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return false;
      queue_.push_back(index);
    }
    ready_.notify_one();
    return true;
  }
  // Waits for an index; none once closed and empty.
  std::optional<size_t> pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    const size_t index = queue_.front();
    queue_.pop_front();
    return index;
  }
  // What is queued may still be taken; nothing more is accepted.
  void close() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  // Also drops what is queued.
  void abandon() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      queue_.clear();
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<size_t> queue_;
  bool closed_ = false;
};

}  // namespace

Conveyed convey(const ConveyorStages& stages, bool threaded) {
  if (!threaded) {
    for (;;) {
      const Filled f = stages.read(0);
      if (f == Filled::kFailed) return Conveyed::kReadFailed;
      stages.process(0);
      if (!stages.write(0)) return Conveyed::kWriteFailed;
      if (f == Filled::kLast) return Conveyed::kDone;
    }
  }
  Handoff empty, filled, processed;
  for (size_t i = 0; i < kConveyorBuffers; ++i) empty.push(i);
  bool readFailed = false;   // written by the reader before it closes `filled`
  bool writeFailed = false;  // written by the writer before it abandons `processed`

  std::thread reader([&] {
    while (const std::optional<size_t> index = empty.pop()) {
      const Filled f = stages.read(*index);
      if (f == Filled::kFailed) {
        readFailed = true;
        break;
      }
      filled.push(*index);
      if (f == Filled::kLast) break;
    }
    filled.close();
  });
  std::thread writer([&] {
    while (const std::optional<size_t> index = processed.pop()) {
      if (!stages.write(*index)) {
        writeFailed = true;
        processed.abandon();
        empty.abandon();  // the reader stops after its current read
        break;
      }
      empty.push(*index);
    }
  });

  while (const std::optional<size_t> index = filled.pop()) {
    stages.process(*index);
    if (!processed.push(*index)) break;  // the writer failed
  }
  processed.close();
  writer.join();
  // After a failed write the reader may still fill buffers; they are
  // dropped, never processed.
  if (writeFailed) {
    while (filled.pop()) {
    }
  }
  reader.join();
  if (writeFailed) return Conveyed::kWriteFailed;
  return readFailed ? Conveyed::kReadFailed : Conveyed::kDone;
}

}  // namespace luminaural::cli
