// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/thread_pool.h"

#include <algorithm>

namespace luminaural::cli {

ThreadPool::ThreadPool(int threads) {
  // Counting starts at 1 because the caller of run() is the remaining thread: 4 gives three
  // workers, 1 or less none.
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a worker between testing its condition and sleeping cannot miss the
    // wake-up.
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

int ThreadPool::defaultThreads() {
  // hardware_concurrency() may return 0 when unknown, which becomes 1.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

void ThreadPool::drain(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_) {
    // Claimed under the lock, so no two threads get the same index.
    const int index = next_++;
    lock.unlock();
    task_(context_, index);
    lock.lock();
    if (++done_ == count_) finished_.notify_all();
  }
}

void ThreadPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || next_ < count_; });
    if (stop_) return;
    drain(lock);
  }
}

void ThreadPool::run(int count, void (*task)(void* context, int index), void* context) {
  if (count <= 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  task_ = task;
  context_ = context;
  count_ = count;
  next_ = 0;
  done_ = 0;
  if (!workers_.empty()) wake_.notify_all();
  drain(lock);
  // Running out of indices is not completion: workers may still be inside tasks using `context`.
  finished_.wait(lock, [this] { return done_ == count_; });
}

}  // namespace luminaural::cli
