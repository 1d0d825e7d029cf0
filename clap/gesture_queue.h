// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The editor's edits on their way to the host: CLAP takes a plug-in's
// gestures and values only as output events of process() or params.flush,
// so the editor's thread (the producer) queues them here and whichever of
// those calls runs next (the consumer; CLAP never runs them at once) hands
// them over. A single-producer, single-consumer ring of atomics: no lock,
// no allocation.
#pragma once

#include <atomic>
#include <cstdint>

namespace luminaural::clap {

struct Gesture {
  enum class Kind : uint8_t { kBegin, kValue, kEnd };
  Kind kind = Kind::kValue;
  uint32_t id = 0;
  double plain = 0;
};

class GestureQueue {
 public:
  // Editor thread. False when full (the host has not flushed for 256
  // edits); the control itself has changed already.
  bool push(const Gesture& g) {
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kSize) return false;
    ring_[tail % kSize] = g;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // process() or flush(): the oldest, or false for none.
  bool peek(Gesture& g) const {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    g = ring_[head % kSize];
    return true;
  }
  void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

 private:
  // The counters wrap through unsigned arithmetic; their difference stays
  // within 0..kSize, a power of two, so the index stays right.
  static constexpr uint32_t kSize = 256;
  Gesture ring_[kSize];
  std::atomic<uint32_t> head_{0};
  std::atomic<uint32_t> tail_{0};
};

}  // namespace luminaural::clap
