// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/mpeg_input.h"

#include <cstring>
#include <limits>

namespace luminaural::cli {

std::unique_ptr<MpegInput> MpegInput::open(const std::string& path, SF_INFO& info, std::string& error) {
  std::unique_ptr<MpegInput> in(new MpegInput);
  int code = MPG123_OK;
  in->handle_ = mpg123_new(nullptr, &code);
  if (!in->handle_) {
    error = mpg123_plain_strerror(code);
    return nullptr;
  }
  mpg123_handle* h = in->handle_;
  // The decode libsndfile's reader makes (floats, gapless: the encoder's
  // delay and padding removed, no resampling), the same samples, but not
  // stopped at the length header: a stream that goes on is decoded whole and
  // flagged (MPG123_FRANKENSTEIN). Quiet: what matters reaches the user as
  // our own words.
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0.0);
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE | MPG123_NO_FRANKENSTEIN, 0.0);
  mpg123_format_none(h);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_open(h, path.c_str()) != MPG123_OK || mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) {
    error = mpg123_strerror(h);
    return nullptr;
  }
  // A fixed format from here on: a stream that changes it midway is cut
  // there and reported (MPG123_NEW_FORMAT below).
  mpg123_format_none(h);
  mpg123_format(h, rate, channels, MPG123_ENC_FLOAT_32);

  mpg123_frameinfo2 frame{};
  mpg123_info2(h, &frame);
  const int layer = frame.layer == 1   ? SF_FORMAT_MPEG_LAYER_I
                    : frame.layer == 2 ? SF_FORMAT_MPEG_LAYER_II
                                       : SF_FORMAT_MPEG_LAYER_III;
  info = SF_INFO{};
  info.format = SF_FORMAT_MPEG | layer;
  info.samplerate = static_cast<int>(rate);
  info.channels = channels;
  const off_t frames = mpg123_length(h);
  info.frames = frames > 0 ? frames : 0;

  SF_INFO raw{};
  raw.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_CPU;
  raw.samplerate = info.samplerate;
  raw.channels = channels;
  static SF_VIRTUAL_IO samplesIo = {length, seek, read, write, tell};
  in->rate_ = rate;
  in->channels_ = channels;
  in->samples_ = sf_open_virtual(&samplesIo, SFM_READ, &raw, in.get());
  if (!in->samples_) {
    error = sf_strerror(nullptr);
    return nullptr;
  }
  return in;
}

MpegInput::~MpegInput() {
  if (samples_) sf_close(samples_);
  if (handle_) mpg123_delete(handle_);
}

SNDFILE* MpegInput::release() {
  SNDFILE* s = samples_;
  samples_ = nullptr;
  return s;
}

bool MpegInput::longerThanDeclared() const {
  long stitched = 0;
  return mpg123_getstate(handle_, MPG123_FRANKENSTEIN, &stitched, nullptr) == MPG123_OK && stitched != 0;
}

// libsndfile sees a raw stream of unknown end: as long as it could be, read
// until a read comes back short.
sf_count_t MpegInput::length(void*) {
  return std::numeric_limits<sf_count_t>::max() / 2;
}

// Only where it already is (libsndfile asks when opening).
sf_count_t MpegInput::seek(sf_count_t offset, int whence, void* user) {
  auto* in = static_cast<MpegInput*>(user);
  if ((whence == SEEK_SET && offset == in->position_) || (whence == SEEK_CUR && offset == 0)) return in->position_;
  return -1;
}

// Fills all of `count` bytes unless the stream ends, so a short read is the
// end.
sf_count_t MpegInput::read(void* data, sf_count_t count, void* user) {
  auto* in = static_cast<MpegInput*>(user);
  auto* bytes = static_cast<unsigned char*>(data);
  sf_count_t got = 0;
  while (got < count && !in->ended_) {
    size_t n = 0;
    const int rc = mpg123_read(in->handle_, bytes + got, static_cast<size_t>(count - got), &n);
    got += static_cast<sf_count_t>(n);
    if (rc == MPG123_OK) continue;
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(in->handle_, &rate, &channels, &encoding);
      if (rate == in->rate_ && channels == in->channels_) continue;
    }
    in->ended_ = true;
    if (rc == MPG123_NEW_FORMAT) {
      in->failure_ = "its rate or channels change midway";
    } else if (rc != MPG123_DONE) {
      in->failure_ = rc == MPG123_ERR ? mpg123_strerror(in->handle_) : mpg123_plain_strerror(rc);
    }
  }
  in->position_ += got;
  return got;
}

sf_count_t MpegInput::write(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t MpegInput::tell(void* user) {
  return static_cast<MpegInput*>(user)->position_;
}

}  // namespace luminaural::cli
