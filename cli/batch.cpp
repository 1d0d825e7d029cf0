// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/batch.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "cli/audio_file.h"
#include "cli/common.h"
#include "cli/declared_length.h"
#include "cli/output_file.h"
#include "cli/progress_bar.h"
#include "cli/render_file.h"
#include "cli/renderer.h"

namespace luminaural::cli {
namespace {

namespace fs = std::filesystem;

bool isHidden(const fs::path& p) {
  const std::string name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

enum class State { kPending, kSkipped, kFailed, kDone };

struct Job {
  std::string input;
  std::string output;
  State state = State::kPending;
  int64_t frames = 0;  // from the header, for the progress bar
  int32_t rate = 0;
};

// --format's extension, which may be written with its dot.
std::string formatExtension(const std::string& format) {
  return format.starts_with('.') ? format.substr(1) : format;
}

// The output for an input at `relative` (its path inside the folder given,
// or its name), in the format the options ask for: an input keeps its own
// name where its format can be written.
std::string outputFor(const BatchOptions& o, const fs::path& relative) {
  fs::path out = fs::path(o.outputDir) / relative;
  if (!o.format.empty()) {
    out.replace_extension(formatExtension(o.format));
  } else if (!outputFormatFor(extensionOf(relative.string()))) {
    out.replace_extension("flac");
  }
  return out.lexically_normal().string();
}

// Seconds as h:mm:ss (or m:ss).
std::string clock(double seconds) {
  const long long s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

// Messages and the one progress bar share standard error: a message clears
// the bar, and the next redraw puts it back.
class Reporter {
 public:
  Reporter(bool bar, size_t files, double seconds) : bar_(30, bar), files_(files), seconds_(seconds) {}

  void message(const std::string& line) {
    const std::lock_guard<std::mutex> lock(lock_);
    bar_.clear();
    printToStandardError("luminaural: " + line + "\n");
  }

  // Audio time rendered, from any thread.
  void addSeconds(double seconds) {
    const std::lock_guard<std::mutex> lock(lock_);
    done_ += seconds;
  }
  void fileFinished() {
    const std::lock_guard<std::mutex> lock(lock_);
    ++finished_;
  }

  // By audio time where the headers gave it, by files otherwise.
  void draw() {
    const std::lock_guard<std::mutex> lock(lock_);
    const std::string after = "  " + std::to_string(finished_) + "/" + std::to_string(files_) + " files  " +
                              clock(done_) + " / " + clock(seconds_);
    if (seconds_ > 0) {
      bar_.draw(std::min(done_, seconds_), seconds_, after);
    } else {
      bar_.draw(static_cast<double>(finished_), static_cast<double>(std::max<size_t>(1, files_)), after);
    }
  }
  void finish() {
    const std::lock_guard<std::mutex> lock(lock_);
    bar_.clear();
  }

 private:
  std::mutex lock_;
  ProgressBar bar_;
  size_t files_;
  double seconds_;
  size_t finished_ = 0;
  double done_ = 0;
};

// One file, as the single-file form renders it. `shared` is the stream a
// continuous render carries from file to file (stereo only); otherwise each
// file gets a fresh one. Returns the failure's "FILE: reason", if any.
// `following` gives the inputs after this one to a continuous render.
std::optional<std::string> renderOne(const Job& job, const BatchOptions& o, Renderer* shared, Reporter& reporter,
                                     FileRendered& rendered, std::function<const std::string*(size_t)> following = {}) {
  const FileRender r{job.input, job.output, o.render, o.overwrite};
  int64_t reported = 0;
  FileRenderHooks hooks;
  hooks.warn = [&](const std::string& text) {
    if (!o.quiet) reporter.message("warning: " + text);
  };
  hooks.progress = [&](int64_t done, int64_t, int32_t rate) {
    reporter.addSeconds(static_cast<double>(done - reported) / rate);
    reported = done;
  };
  hooks.beforeOutput = [&](std::string& why) { return makeFoldersFor(job.output, why); };
  hooks.following = std::move(following);
  return renderAudioFile(r, shared, nullptr, hooks, &rendered);
}

// Finds the files to render and where each goes. Inputs that cannot be
// used at all are reported and counted as failed; the files a folder holds
// that are not audio are listed in `notAudio`.
std::vector<Job> plan(const BatchOptions& o, const struct stat* outDir, size_t& failures,
                      std::vector<std::string>& notAudio) {
  std::vector<Job> jobs;
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "luminaural: error: %s\n", what.c_str());
    ++failures;
  };
  for (const std::string& input : o.inputs) {
    struct stat st {};
    if (stat(input.c_str(), &st) != 0) {
      fail(input + ": " + std::strerror(errno));
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      jobs.push_back({input, outputFor(o, fs::path(input).filename())});
      continue;
    }
    std::vector<fs::path> found;
    std::error_code ec;
    const fs::path root(input);
    std::set<std::pair<dev_t, ino_t>> visited;
    if (st.st_dev || st.st_ino) visited.emplace(st.st_dev, st.st_ino);
    fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      if (isHidden(p)) {
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      if (it->is_directory(ec)) {
        // The output folder inside an input folder holds our own results;
        // a folder seen before is reached again through a link (perhaps a
        // loop).
        struct stat dir {};
        if (stat(p.c_str(), &dir) != 0 || (outDir && sameFile(dir, *outDir)) ||
            !visited.emplace(dir.st_dev, dir.st_ino).second) {
          it.disable_recursion_pending();
        }
        continue;
      }
      if (!it->is_regular_file(ec)) continue;
      if (isAudioFileName(p.string())) {
        found.push_back(p);
      } else {
        notAudio.push_back(p.string());
      }
    }
    if (ec) {
      fail(input + ": cannot search the folder: " + ec.message());
      continue;
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found) jobs.push_back({p.string(), outputFor(o, p.lexically_relative(root))});
  }
  return jobs;
}

// The files the folder scan left out: how many, and a few of their names
// (all of them when asked).
std::string describeNotAudio(std::vector<std::string> files, bool all) {
  constexpr size_t kShown = 3;
  std::sort(files.begin(), files.end());
  std::string s = std::to_string(files.size()) + (files.size() == 1 ? " file" : " files") + " not audio: ";
  const size_t shown = all ? files.size() : std::min(files.size(), kShown);
  for (size_t i = 0; i < shown; ++i) s += (i > 0 ? ", " : "") + files[i];
  if (shown < files.size()) s += ", ... (--verbose lists them all)";
  return s;
}

// Two inputs bound for one output: named, and the whole run refused.
bool refuseCollisions(const std::vector<Job>& jobs) {
  std::map<std::string, const Job*> owners;
  bool clash = false;
  for (const Job& job : jobs) {
    auto [at, fresh] = owners.emplace(job.output, &job);
    if (fresh) continue;
    std::fprintf(stderr, "luminaural: error: %s: both %s and %s would be written there\n", job.output.c_str(),
                 at->second->input.c_str(), job.input.c_str());
    clash = true;
  }
  if (clash) std::fputs("luminaural: nothing was rendered; rename or leave out one of each pair\n", stderr);
  return clash;
}

}  // namespace

int runBatch(const BatchOptions& o) {
  if (!o.format.empty() && !outputFormatFor(formatExtension(o.format))) {
    return usageError("--format " + o.format + ": unknown output format; use one of: " + knownOutputExtensions());
  }
  if (!o.format.empty() && o.render.bits) {
    // Every output is of that format: a depth it cannot hold is a usage
    // error, as for one file.
    if (const auto refusal = depthRefusal(*outputFormatFor(formatExtension(o.format)), *o.render.bits)) {
      return usageError("--format " + o.format + ": " + *refusal);
    }
  }
  struct stat outDir {};
  const bool haveOutDir = stat(o.outputDir.c_str(), &outDir) == 0;
  if (haveOutDir && !S_ISDIR(outDir.st_mode)) {
    std::fprintf(stderr, "luminaural: error: %s: is not a folder\n", o.outputDir.c_str());
    return kExitError;
  }

  const auto started = std::chrono::steady_clock::now();
  size_t failed = 0;
  std::vector<std::string> notAudio;
  std::vector<Job> jobs = plan(o, haveOutDir ? &outDir : nullptr, failed, notAudio);
  if (refuseCollisions(jobs)) return kExitError;
  if (jobs.empty() && failed == 0) {
    std::fputs("luminaural: error: no audio files in the inputs\n", stderr);
    if (!notAudio.empty()) std::fprintf(stderr, "luminaural: %s\n", describeNotAudio(notAudio, o.verbose).c_str());
    return kExitError;
  }

  // What is already there: skipped, or refused when it is the input itself.
  size_t skipped = 0;
  double totalSeconds = 0;
  for (Job& job : jobs) {
    struct stat in {};
    const bool inputThere = stat(job.input.c_str(), &in) == 0;
    struct stat out {};
    if (stat(job.output.c_str(), &out) == 0) {
      if (S_ISDIR(out.st_mode)) {
        std::fprintf(stderr, "luminaural: error: %s: is a directory\n", job.output.c_str());
        job.state = State::kFailed;
      } else if (inputThere && sameFile(in, out)) {
        std::fprintf(stderr, "luminaural: error: %s: is the input file; choose another output folder\n",
                     job.output.c_str());
        job.state = State::kFailed;
      } else if (!o.overwrite) {
        job.state = State::kSkipped;
      }
    }
    if (job.state == State::kFailed) ++failed;
    if (job.state == State::kSkipped) ++skipped;
    if (job.state != State::kPending) continue;
    // A pipe is read once, by its render.
    if (!inputThere || !S_ISREG(in.st_mode)) continue;
    SF_INFO info{};
    // Not opened at all where libsndfile would never come back; its render
    // names why.
    if (riffListDamage(job.input)) continue;
    if (SNDFILE* f = sf_open(job.input.c_str(), SFM_READ, &info)) {
      if (info.samplerate > 0) totalSeconds += static_cast<double>(info.frames) / info.samplerate;
      sf_close(f);
    }
  }
  // A song left out of a continuous render would leave the next one in the
  // wrong state.
  if (o.continuous && skipped > 0) {
    std::fprintf(stderr,
                 "luminaural: error: %zu output%s already exist; a continuous render writes every song: use "
                 "--overwrite\n",
                 skipped, skipped == 1 ? "" : "s");
    return kExitError;
  }
  if (o.continuous && failed > 0) {
    std::fputs("luminaural: nothing was rendered: a continuous render needs every song\n", stderr);
    return kExitError;
  }

  std::vector<size_t> pending;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].state == State::kPending) pending.push_back(i);
  }
  Reporter reporter(!o.quiet && isatty(STDERR_FILENO), pending.size(), totalSeconds);
  std::atomic<size_t> next{0};
  std::atomic<size_t> doneCount{0};
  std::atomic<size_t> failedCount{0};
  std::atomic<size_t> resampledCount{0};
  std::atomic<int32_t> resampledRate{0};  // the same for every file (48 kHz)
  std::atomic<bool> stop{false};
  std::optional<Renderer> carried;
  if (o.continuous) carried.emplace(2, o.render.controls);
  // Files written at each depth, and wider sources written at 16 bits.
  std::atomic<size_t> writtenAs[4] = {0, 0, 0, 0};
  std::atomic<size_t> reduced{0};
  // Audio time of the files rendered (the progress counts the failed ones
  // too, as far as they got).
  double renderedSeconds = 0;
  std::mutex renderedLock;
  // Samples beyond full scale clipped to fit integer outputs, in all files.
  std::atomic<int64_t> sourceClipped{0};
  // Files above 50 kHz, and those of them the effect heard through a view.
  std::atomic<size_t> highRate{0}, viewed{0};

  // A run stopped by a signal names what it kept: the files finished so far
  // (those under way lose their temporary files).
  if (!o.quiet)
    reportOnSignals([&] {
      const size_t done = doneCount;
      return std::to_string(done) + (done == 1 ? " file" : " files") + " done and kept, of " +
             std::to_string(pending.size()) + "; the files under way were removed";
    });

  std::mutex waitLock;
  std::condition_variable allDone;
  size_t running = 0;
  auto work = [&] {
    for (size_t k; !stop && (k = next++) < pending.size();) {
      const Job& job = jobs[pending[k]];
      FileRendered rendered;
      const auto following = [&, k](size_t i) -> const std::string* {
        return k + 1 + i < pending.size() ? &jobs[pending[k + 1 + i]].input : nullptr;
      };
      const std::optional<std::string> failure =
          renderOne(job, o, carried ? &*carried : nullptr, reporter, rendered,
                    carried ? std::function<const std::string*(size_t)>(following) : nullptr);
      if (!failure) {
        ++writtenAs[static_cast<size_t>(rendered.written)];
        if (rendered.written == Depth::k16 && rendered.source != Depth::k16) ++reduced;
        sourceClipped += rendered.sourceClipped;
        const std::lock_guard<std::mutex> lock(renderedLock);
        renderedSeconds += static_cast<double>(rendered.frames) / rendered.sampleRate;
        if (rendered.sampleRate > kViewAboveRate) {
          ++highRate;
          if (rendered.effectRate != rendered.sampleRate) ++viewed;
        }
      }
      if (failure) {
        reporter.message("error: " + *failure);
        ++failedCount;
        if (o.continuous) {
          const size_t left = pending.size() - k - 1;
          if (left > 0) {
            reporter.message("error: the continuous stream stops here; " + std::to_string(left) + " later file" +
                             (left == 1 ? " was" : "s were") + " not rendered");
          }
          failedCount += left;
          stop = true;
        }
      } else {
        ++doneCount;
        if (rendered.outputRate != rendered.sampleRate) {
          ++resampledCount;
          resampledRate = rendered.outputRate;
        }
      }
      reporter.fileFinished();
    }
    const std::lock_guard<std::mutex> lock(waitLock);
    --running;
    allDone.notify_all();
  };

  const size_t atOnce = o.jobs > 0 ? static_cast<size_t>(o.jobs) : std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = o.continuous ? 1 : std::max<size_t>(1, std::min(atOnce, pending.size()));
  std::vector<std::thread> workers;
  running = threads;
  for (size_t t = 0; t < threads; ++t) workers.emplace_back(work);
  {
    std::unique_lock<std::mutex> lock(waitLock);
    while (running > 0) {
      allDone.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      reporter.draw();
      lock.lock();
    }
  }
  for (std::thread& t : workers) t.join();
  reportOnSignals({});
  reporter.finish();
  removeEmptyFoldersMade();

  failed += failedCount;
  if (!o.quiet && !notAudio.empty()) {
    std::fprintf(stderr, "luminaural: %s\n", describeNotAudio(notAudio, o.verbose).c_str());
  }
  if (!o.quiet) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double audio = renderedSeconds;
    std::fprintf(stderr, "luminaural: %zu file%s done, %zu failed, %zu skipped; %s of audio in %.1f s",
                 doneCount.load(), doneCount == 1 ? "" : "s", failed, skipped, clock(audio).c_str(), seconds);
    if (seconds > 0 && audio > 0) std::fprintf(stderr, ", %.0fx real time", audio / seconds);
    if (resampledCount > 0)
      std::fprintf(stderr, "; %zu resampled to %d Hz for Opus", resampledCount.load(), resampledRate.load());
    for (const Depth depth : {Depth::k24, Depth::k32, Depth::kFloat}) {
      const size_t n = writtenAs[static_cast<size_t>(depth)];
      if (n > 0) std::fprintf(stderr, "; %zu written as %s", n, depthName(depth));
    }
    if (reduced > 0) {
      std::fprintf(stderr, "; %zu wider source%s reduced to 16 bits", reduced.load(), reduced == 1 ? "" : "s");
    }
    if (sourceClipped > 0) {
      std::fprintf(stderr, "; %lld samples beyond full scale clipped to fit integer outputs",
                   static_cast<long long>(sourceClipped.load()));
    }
    if (viewed > 0) {
      std::fprintf(stderr, "; %zu above 50 kHz heard through a view at 50 kHz or below", viewed.load());
    }
    if (highRate > viewed) {
      std::fprintf(stderr, "; %zu above 50 kHz at their own rate (--native-rate)", highRate.load() - viewed.load());
    }
    std::fputc('\n', stderr);
  }
  return failed > 0 ? kExitError : 0;
}

}  // namespace luminaural::cli
