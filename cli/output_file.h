// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// An output that appears only when complete. Files are written to a
// temporary file beside the final name and renamed into place on commit; on
// any error, and on SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE, the
// temporary file is removed and the final name is never touched. Standard output and existing non-regular
// files (devices, FIFOs) are written directly: there is nothing to replace.
#pragma once

#include <functional>
#include <string>

namespace luminaural::cli {

// The folder a path names a file in ("." for a bare name).
std::string folderOf(const std::string& path);

// Removes every pending temporary file (several renders may be under way),
// and the folders made for outputs that stay empty, when SIGINT, SIGTERM,
// SIGHUP, SIGQUIT or SIGPIPE arrives, then ends the process by that signal.
// SIGXFSZ is ignored, so a write past a file size limit fails as a write.
// Call once, before opening an output and before starting any thread: the
// signals are blocked in the calling thread, and so in every thread it
// starts, and handed to a thread of their own.
void removePendingOutputOnSignals();
// What a run stopped by such a signal prints (after "stopped by SIGTERM: "),
// asked on the signal's thread once the temporary files are gone.
void reportOnSignals(std::function<std::string()> report);
// For a write that failed with EPIPE: ends the process by SIGPIPE as above,
// from any thread. Never returns.
[[noreturn]] void endByBrokenPipe();
// Writes `text` to standard error; if its reader went away (a pipe into
// `head`), ends the run as SIGPIPE does.
void printToStandardError(const std::string& text);

// Makes the folders that `file` is to be written in, remembering those it
// made, so that removeEmptyFoldersMade (and SIGINT or SIGTERM, as above)
// can take back the ones nothing was finished in. On failure returns false
// with a reason in `error`.
bool makeFoldersFor(const std::string& file, std::string& error);
// Removes the folders makeFoldersFor made that are empty, deepest first.
void removeEmptyFoldersMade();

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for writing ("-" is standard output). On failure
  // returns false with a reason in `error`.
  bool open(const std::string& path, std::string& error);
  int descriptor() const { return fd_; }
  // A temporary file that can be renamed into place (as opposed to a direct
  // stream, which cannot be sought or replaced).
  bool isTemporary() const { return !temporary_.empty(); }
  // The temporary file's path, for writers that open by name (empty for a
  // direct stream).
  const std::string& temporaryPath() const { return temporary_; }

  // Moves the finished temporary file to the final name, replacing a file
  // there only when `replace` (--overwrite); without it a file that appeared
  // there meanwhile stays and the commit fails. The descriptor must already
  // be closed by whoever wrote through it (closeDescriptor, or the writer
  // that took it over). `error` is the whole reason.
  bool commit(bool replace, std::string& error);
  // Closes the descriptor, reporting a failure to write the last data.
  bool closeDescriptor(std::string& error);
  // The writer took the descriptor over and closes it itself.
  void releaseDescriptor() { fd_ = -1; }

 private:
  void discard();

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool ownsDescriptor_ = false;
};

}  // namespace luminaural::cli
