// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace luminaural::cli {

namespace {

// The temporary files that exist now. Creating, renaming and removing one
// happen under the lock, and so does the cleanup on a signal, which keeps
// the lock to the end: no file can appear or be renamed behind its back. A
// signal handler could not take a lock, so the signals go to a thread of
// their own (sigwait) instead.
std::mutex gPendingLock;
std::vector<std::string> gPending;
// Folders made for outputs, in the order made (a folder before those in it).
std::vector<std::string> gFoldersMade;

void removeEmptyFoldersLocked() {
  for (auto folder = gFoldersMade.rbegin(); folder != gFoldersMade.rend(); ++folder) rmdir(folder->c_str());
  gFoldersMade.clear();
}

void forget(const std::string& temporary) {
  gPending.erase(std::remove(gPending.begin(), gPending.end(), temporary), gPending.end());
}

// What a run stopped by a signal says of itself (a batch: what it kept).
std::function<std::string()> gStopReport;

// Ctrl-C, kill, the terminal closed (HUP), Ctrl-\ (QUIT) and a reader that
// went away (PIPE): each ends the run the same way.
sigset_t terminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&set, s);
  return set;
}

[[noreturn]] void removePendingThenDie() {
  const sigset_t set = terminatingSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  gPendingLock.lock();  // never released: the process ends here
  for (const std::string& temporary : gPending) unlink(temporary.c_str());
  removeEmptyFoldersLocked();
  if (gStopReport) {
    // Standard error may be gone with the terminal or the reader; then the
    // line is lost, nothing else.
    const std::string line =
        "luminaural: stopped by SIG" + std::string(sigabbrev_np(signal)) + ": " + gStopReport() + "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
    }
  }
  std::signal(signal, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  _exit(128 + signal);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary file's name beside `name` in `folder`: hidden, marked as
// ours, unique by mkstemp's six letters. A name near the folder's limit
// (255 bytes on most file systems) is shortened, at a character boundary,
// so the temporary name fits wherever the final one does.
std::string temporaryNameFor(const std::string& folder, const std::string& name) {
  static const std::string kMark = ".luminaural-XXXXXX";
  long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  const size_t room = static_cast<size_t>(limit) - 1 - kMark.size();  // less the leading dot
  size_t keep = std::min(name.size(), room);
  // Not in the middle of a UTF-8 sequence: back to its first byte.
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80) --keep;
  return folder + "/." + name.substr(0, keep) + kMark;
}

// Moves `from` to `to` unless `to` exists. rename() alone would replace a
// file that appeared at `to` after the checks before the render, or one
// another render finished there first.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a second name that cannot replace
  // anything, then the temporary name goes.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

}  // namespace

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void removePendingOutputOnSignals() {
  const sigset_t set = terminatingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Past a file size limit (ulimit -f) a write fails with "File too large",
  // reported and cleaned up as any failed write, instead of killing the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::thread(removePendingThenDie).detach();
}

void reportOnSignals(std::function<std::string()> report) {
  const std::lock_guard<std::mutex> lock(gPendingLock);
  gStopReport = std::move(report);
}

void endByBrokenPipe() {
  // SIGPIPE is blocked in every thread, so a write to a pipe whose reader
  // left fails with EPIPE and its signal waits on the writing thread. Sent
  // to the process, it reaches the thread that cleans up; this thread waits
  // for the end.
  kill(getpid(), SIGPIPE);
  for (;;) pause();
}

void printToStandardError(const std::string& text) {
  if (std::fputs(text.c_str(), stderr) < 0 && errno == EPIPE) endByBrokenPipe();
  if (std::fflush(stderr) != 0 && errno == EPIPE) endByBrokenPipe();
}

bool makeFoldersFor(const std::string& file, std::string& error) {
  // Under the lock a signal's cleanup takes, so no folder appears behind
  // its back.
  const std::lock_guard<std::mutex> lock(gPendingLock);
  std::vector<std::string> missing;
  struct stat st {};
  for (std::string folder = folderOf(file); stat(folder.c_str(), &st) != 0; folder = folderOf(folder)) {
    if (errno != ENOENT || folder == "." || folder == "/") break;
    missing.push_back(folder);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (mkdir(folder->c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot create its folder " + *folder + ": " + std::strerror(errno);
      return false;
    }
    gFoldersMade.push_back(*folder);
  }
  return true;
}

void removeEmptyFoldersMade() {
  const std::lock_guard<std::mutex> lock(gPendingLock);
  removeEmptyFoldersLocked();
}

OutputFile::~OutputFile() {
  discard();
}

bool OutputFile::open(const std::string& path, std::string& error) {
  path_ = path;
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return true;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = std::strerror(errno);
      return false;
    }
    ownsDescriptor_ = true;
    return true;
  }

  std::string temporary = temporaryNameFor(folderOf(path), nameOf(path));
  {
    const std::lock_guard<std::mutex> lock(gPendingLock);
    fd_ = mkstemp(temporary.data());
    if (fd_ < 0) {
      error = "cannot create a file in " + folderOf(path) + ": " + std::strerror(errno);
      return false;
    }
    gPending.push_back(temporary);
  }
  temporary_ = temporary;
  ownsDescriptor_ = true;
  // mkstemp makes the file private; give it the permissions a new file
  // would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  return true;
}

bool OutputFile::closeDescriptor(std::string& error) {
  if (fd_ < 0 || !ownsDescriptor_) {
    fd_ = -1;
    return true;
  }
  // A file system may report a failure to store the data only now (a full
  // disk behind a network or a quota): a file takes its final name only
  // once it is known to be stored.
  if (!temporary_.empty() && fdatasync(fd_) != 0 && errno != EINVAL) {
    error = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::commit(bool replace, std::string& error) {
  if (temporary_.empty()) return true;
  {
    const std::lock_guard<std::mutex> lock(gPendingLock);
    const int failed = replace ? (rename(temporary_.c_str(), path_.c_str()) == 0 ? 0 : errno)
                               : renameWithoutReplacing(temporary_, path_);
    if (failed == EEXIST) {
      error = "appeared while rendering; not replaced (use --overwrite to replace it)";
      return false;
    }
    if (failed != 0) {
      error = std::string("cannot move the finished file into place: ") + std::strerror(failed);
      return false;
    }
    forget(temporary_);
  }
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0 && ownsDescriptor_) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    const std::lock_guard<std::mutex> lock(gPendingLock);
    unlink(temporary_.c_str());
    forget(temporary_);
    temporary_.clear();
  }
}

}  // namespace luminaural::cli
