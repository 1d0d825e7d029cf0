// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/thread_pool.h"

#include <algorithm>

namespace luminaural::cli {

namespace {

// Yields until done() or kSpinFor has passed; returns done().
template <typename Done>
bool spinUntil(Done done) {
  const auto until = std::chrono::steady_clock::now() + ThreadPool::kSpinFor;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

ThreadPool::ThreadPool(int threads) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    batches_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

int ThreadPool::defaultThreads() {
  // hardware_concurrency() may be 0 when unknown; the clamp makes that 1, a pool without workers.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

void ThreadPool::drain(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_) {
    const int index = next_++;
    lock.unlock();
    task_(context_, index);
    lock.lock();
    // Counts ends, not claims: with three tasks, thread A may take index 2 and finish while B is
    // still in index 1, and then B, bringing done_ to 3, signals the end.
    if (++done_ == count_) {
      ended_.store(true, std::memory_order_release);
      finished_.notify_all();
    }
  }
}

void ThreadPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto ready = [this] { return stop_ || next_ < count_; };
  for (;;) {
    if (!ready()) {
      // Every change that makes ready() true also moves batches_ on.
      const uint64_t seen = batches_.load(std::memory_order_relaxed);
      lock.unlock();
      spinUntil([&] { return batches_.load(std::memory_order_acquire) != seen; });
      lock.lock();
      // Spinning may end on a batch that others have already emptied, so the condition is checked
      // again under the lock.
      wake_.wait(lock, ready);
    }
    if (stop_) return;
    drain(lock);
  }
}

// Returns only once every task has ended, so `context` may live on the caller's stack. Calls must
// not overlap: a second would overwrite the batch the first still waits for.
void ThreadPool::run(int count, void (*task)(void* context, int index), void* context) {
  if (count <= 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  task_ = task;
  context_ = context;
  count_ = count;
  next_ = 0;
  done_ = 0;
  ended_.store(false, std::memory_order_relaxed);
  batches_.fetch_add(1, std::memory_order_release);
  if (!workers_.empty()) wake_.notify_all();
  drain(lock);
  if (done_ == count_) return;
  lock.unlock();
  spinUntil([this] { return ended_.load(std::memory_order_acquire); });
  // Whether the spin saw the end or timed out, done_ decides under the lock; if it is already
  // full, wait() returns at once.
  lock.lock();
  finished_.wait(lock, [this] { return done_ == count_; });
}

}  // namespace luminaural::cli
