// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// An output that appears only when complete. Files are written to a
// temporary file beside the final name and renamed into place on commit; on
// any error, and on SIGINT or SIGTERM, the temporary file is removed and the
// final name is never touched. Standard output and existing non-regular
// files (devices, FIFOs) are written directly: there is nothing to replace.
#pragma once

#include <string>

namespace luminaural::cli {

// The folder a path names a file in ("." for a bare name).
std::string folderOf(const std::string& path);

// Removes every pending temporary file (several renders may be under way),
// and the folders made for outputs that stay empty, when SIGINT or SIGTERM
// arrives, then ends the process by that signal. Call
// once, before opening an output and before starting any thread: the signals
// are blocked in the calling thread, and so in every thread it starts, and
// handed to a thread of their own.
void removePendingOutputOnSignals();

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

  // Moves the finished temporary file to the final name. The descriptor must
  // already be closed by whoever wrote through it (closeDescriptor, or the
  // writer that took it over).
  bool commit(std::string& error);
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
