// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Raw PCM as the tools exchange it: signed 16-bit little-endian samples,
// converted byte by byte so the result is the same on any host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace luminaural::pcm {

inline void fromLittleEndian(const unsigned char* bytes, int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
}

inline void toLittleEndian(const int16_t* samples, unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<unsigned char>(v & 0xff);
    bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
}

}  // namespace luminaural::pcm
