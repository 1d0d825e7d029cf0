// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The renderer run as a user runs it, for the tests of the command line and
// of collections: a fresh temporary folder for each test, the program run
// there through the shell, and sound files written and read there.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli/audio_file.h"
#include "tests/signals.h"

namespace luminaural::testing {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Checks `condition` every 50 ms until it holds, for 10 s at the most:
// whether it came to hold. For what the program does in its own time (a
// pipe opened, a temporary file made), which no fixed wait is sure to
// cover on a busy machine.
inline bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// How the shell runs the program: where its standard input comes from,
// and what goes ahead of it in the command (a limit).
struct Shell {
  std::string stdinFrom = "/dev/null";
  std::string before = "";
};

class RendererTest : public ::testing::Test {
 protected:
  // `rate`: what writeSound writes at unless told otherwise.
  explicit RendererTest(int rate) : rate_(rate) {}

  void SetUp() override {
    char pattern[] = "/tmp/luminaural-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the program through the shell (arguments are ours: no quoting
  // hazards), capturing both streams.
  Outcome run(const std::string& args, const Shell& shell = {}) const {
    const std::string out = path(".stdout"), err = path(".stderr");
    const std::string command = shell.before + std::string(LUMINAURAL_CLI_PATH) + " " + args + " <" + shell.stdinFrom +
                                " >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
  }

  // 16-bit samples into a new file (and the folders it is in); rate 0 is
  // the fixture's.
  void writeSound(const std::string& name, const Samples& samples, int channels, int format, int rate = 0) {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate != 0 ? rate : rate_;
    info.format = format;
    SNDFILE* f = sf_open(path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << name << ": " << sf_strerror(nullptr);
    ASSERT_EQ(sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(f);
  }

  // The samples as libsndfile decodes them to float.
  std::vector<float> readFloats(const std::string& name, int* channels = nullptr) const {
    SF_INFO info{};
    SNDFILE* f = sf_open(path(name).c_str(), SFM_READ, &info);
    if (!f) {
      ADD_FAILURE() << name << ": " << sf_strerror(nullptr);
      return {};
    }
    std::vector<float> x(static_cast<size_t>(info.frames * info.channels));
    sf_read_float(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    if (channels) *channels = info.channels;
    return x;
  }

  // Decoded to 16 bits as the renderer decodes.
  Samples readSound(const std::string& name, int* channels = nullptr) const {
    Samples s;
    for (float x : readFloats(name, channels)) s.push_back(cli::decodeSample(x));
    return s;
  }

  std::string dir_;

 private:
  int rate_;
};

}  // namespace luminaural::testing
