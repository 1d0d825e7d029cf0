// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// MPEG audio (MP3, MP2, MP1) decoded by libmpg123 itself, handed to the
// render as a libsndfile handle of raw float samples. libsndfile's own MPEG
// reader stops at the length it settles on when opening: an estimate from
// the first frame's bit rate for a VBR file without a length header (a third
// of a song), the first part's Info frame for MP3s joined one after another.
// Here the decode runs to the end of the stream, and what the stream says of
// its length is kept to judge the decode by.
#pragma once

#include <mpg123.h>
#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace luminaural::cli {

class MpegInput {
 public:
  // Opens the file; null (with a reason in `error`) when libmpg123 cannot
  // read it. `info` is the file as the render sees it: MPEG format, its
  // rate and channels, and as frames its length header's count where it has
  // one, libmpg123's estimate otherwise.
  static std::unique_ptr<MpegInput> open(const std::string& path, SF_INFO& info, std::string& error);
  ~MpegInput();
  MpegInput(const MpegInput&) = delete;
  MpegInput& operator=(const MpegInput&) = delete;

  // The decoded samples as libsndfile reads them (raw 32-bit floats); owned
  // by the caller, who closes it before this object goes.
  SNDFILE* release();
  // Whether the stream went on past the count its Info or Xing header
  // states (files joined with cat, or edited after the header was written).
  bool longerThanDeclared() const;
  // A read error of the decoder, if one ended the decode early.
  const std::string& failure() const { return failure_; }

 private:
  MpegInput() = default;
  static sf_count_t length(void* user);
  static sf_count_t seek(sf_count_t offset, int whence, void* user);
  static sf_count_t read(void* data, sf_count_t count, void* user);
  static sf_count_t write(const void* data, sf_count_t count, void* user);
  static sf_count_t tell(void* user);

  mpg123_handle* handle_ = nullptr;
  SNDFILE* samples_ = nullptr;
  long rate_ = 0;
  int channels_ = 0;
  sf_count_t position_ = 0;  // bytes of samples handed on
  bool ended_ = false;
  std::string failure_;
};

}  // namespace luminaural::cli
