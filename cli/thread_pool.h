// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A fixed set of threads that runs a batch of tasks at a time, for the
// renderer's speculative segments: the calling thread takes tasks too, so a
// pool of n threads starts n - 1.
#pragma once

#include <condition_variable>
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
  std::vector<std::thread> workers_;
};

}  // namespace luminaural::cli
