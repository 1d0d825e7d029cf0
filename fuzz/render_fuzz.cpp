// Fuzzes the renderer's input path: the input is an audio file, in memory,
// that libsndfile decodes, the effect renders and libsndfile encodes back to
// a WAV in memory. Whatever the bytes, it may only succeed or be refused
// cleanly: no crash, no sanitizer report, no hang.
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/luminaural/renderer.h"

namespace {

// A growable file in memory behind libsndfile's virtual I/O.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  sf_count_t position = 0;
};

sf_count_t lengthOf(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t seekIn(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : lengthOf(user);
  const sf_count_t to = base + offset;
  if (to < 0) return -1;
  f->position = to;
  return to;
}

sf_count_t readFrom(void* out, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t size = lengthOf(user);
  if (f->position >= size || count <= 0) return 0;
  const sf_count_t n = std::min(count, size - f->position);
  std::memcpy(out, f->bytes.data() + f->position, static_cast<size_t>(n));
  f->position += n;
  return n;
}

sf_count_t writeTo(const void* from, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  if (count <= 0) return 0;
  const auto end = static_cast<size_t>(f->position + count);
  if (end > f->bytes.size()) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->position, from, static_cast<size_t>(count));
  f->position += count;
  return count;
}

sf_count_t tellIn(void* user) {
  return static_cast<MemoryFile*>(user)->position;
}

SF_VIRTUAL_IO kMemoryIo{lengthOf, seekIn, readFrom, writeTo, tellIn};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace luminaural::cli;
  MemoryFile input{std::vector<uint8_t>(data, data + size)};
  SF_INFO inInfo{};
  SNDFILE* in = sf_open_virtual(&kMemoryIo, SFM_READ, &inInfo, &input);
  if (!in) return 0;  // refused: that is a clean outcome
  if (inInfo.channels >= 1 && inInfo.samplerate >= 1) {
    MemoryFile output;
    SF_INFO outInfo{};
    outInfo.channels = inInfo.channels;
    outInfo.samplerate = inInfo.samplerate;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open_virtual(&kMemoryIo, SFM_WRITE, &outInfo, &output);
    if (out) {
      Renderer renderer(inInfo.channels, luminaural::StreamControls{});
      renderSoundStream(in, inInfo.channels, out, 576, renderer);
      sf_close(out);
    }
  }
  sf_close(in);
  return 0;
}
