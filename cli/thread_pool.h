// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A fixed set of threads that runs a batch of tasks at a time, for the
// renderer's speculative segments and the view's filters: the calling
// thread takes tasks too, so a pool of n threads starts n - 1.
//
// Above 50 kHz a buffer goes through several batches in a row, each a
// fraction of a millisecond long, so a thread that has just finished one
// keeps looking for the next for a short while (kSpinFor) before it
// sleeps: waking a sleeping thread takes about as long as its share of a
// batch. The caller waits for the batch's last tasks the same way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "enhancer/speculative.h"

namespace luminaural::cli {

class ThreadPool final : public TaskRunner {
 public:
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void run(int count, void (*task)(void* context, int index), void* context) override;
  int concurrency() const override { return static_cast<int>(workers_.size()) + 1; }

  // The default for one render: the cores, at most four (the gain flattens
  // beyond that, the segments' warm-ups cost more).
  static int defaultThreads();

  // How long a thread looks for the next batch, or the caller for the end
  // of its own, before it sleeps.
  static constexpr std::chrono::microseconds kSpinFor{250};

 private:
  void work();
  // Runs tasks of the current batch until none is left; holds `lock`
  // except while a task runs.
  void drain(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;      // a batch has tasks left, or stop
  std::condition_variable finished_;  // the batch's last task has ended
  void (*task_)(void*, int) = nullptr;
  void* context_ = nullptr;
  int count_ = 0;
  int next_ = 0;
  int done_ = 0;
  bool stop_ = false;
  // Read without the lock while spinning: batches started so far (stop
  // counts as one), and whether the current batch has ended.
  std::atomic<uint64_t> batches_{0};
  std::atomic<bool> ended_{true};
  std::vector<std::thread> workers_;
};

}  // namespace luminaural::cli
