// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes the renderer's file path end to end, as a render takes it: the
// input's bytes become a file under TMPDIR, and renderAudioFile decodes it
// with libsndfile, renders it through the 16-bit or the wide stream, writes
// a temporary output of another format, copies the input's tags and
// pictures into it with TagLib and moves it into place. TagLib tells formats
// apart by extension, so the first byte chooses the input's extension and
// the output's (its low seven bits) and whether ReplayGain is kept (its top
// bit); the rest is the file. Whatever the bytes, a render may only succeed
// or fail with its reason: no crash, no sanitizer report, no hang, no
// output where it failed and no temporary file left behind. It counts the
// renders that wrote an output, and the outputs that took the input's
// title.
#include <sndfile.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/audio_file.h"
#include "cli/declared_length.h"
#include "cli/render_file.h"
#include "fuzz/fuzz_input.h"

namespace {

// The formats whose tags are read, and those written (the last holds no
// tags: what it cannot take is reported as dropped).
const char* const kInputExtensions[] = {"flac", "ogg", "opus", "mp3", "wav", "aiff"};
const char* const kOutputExtensions[] = {"wav", "flac", "ogg", "opus", "mp3", "aiff", "au"};

std::string gFolder;  // this process's own, under TMPDIR

void removeFolder() {
  if (!gFolder.empty()) rmdir(gFolder.c_str());
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "render_fuzz: %s\n", what.c_str());
  std::abort();
}

// A file's title as TagLib reads it ("" for none).
std::string titleOf(const std::string& path) {
  const TagLib::FileRef file(path.c_str());
  return file.isNull() || !file.tag() ? std::string() : file.tag()->title().to8Bit(true);
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size) && std::fflush(f) == 0;
  return std::fclose(f) == 0 && ok;
}

// A render's work grows with the samples of its output, and a few bytes
// can declare hours of many channels: at 1 Hz, each frame becomes 48,000
// of an Opus output. Renders whose declared output holds more samples than
// this (about 95 s of stereo at 44.1 kHz) are left out rather than timed
// out; those of unknown length are not.
constexpr double kMaxOutputSamples = 1 << 23;

bool declaresTooLong(const std::string& input, const std::string& output) {
  using namespace luminaural::cli;
  const std::optional<int> format = outputFormatFor(extensionOf(output));
  if (!format) fail("no output format for " + output);
  // A file libsndfile would read for ever is the renderer's to refuse.
  if (riffListDamage(input)) return false;
  SF_INFO info{};
  SoundFile in(sf_open(input.c_str(), SFM_READ, &info));
  if (!in || info.samplerate < 1 || info.frames <= 0 || info.frames == SF_COUNT_MAX) return false;
  const double rate = outputRateFor(*format, info.samplerate);
  return static_cast<double>(info.frames) * info.channels * rate / info.samplerate > kMaxOutputSamples;
}

// One render as the command line does it; false when it failed or was
// left out.
bool render(const std::string& input, const std::string& output, bool keepReplayGain) {
  using namespace luminaural::cli;
  if (declaresTooLong(input, output)) return false;
  FileRender r{input, output, RenderSettings{}};
  r.settings.replayGain = keepReplayGain;
  FileRenderHooks hooks;
  hooks.warn = [](const std::string& text) {
    if (text.empty()) fail("a warning without words");
  };
  const std::optional<std::string> error = renderAudioFile(r, nullptr, nullptr, hooks);
  struct stat st;
  const bool written = stat(output.c_str(), &st) == 0;
  if (error) {
    // "FILE: reason", the file being one of the two; and nothing in place.
    if (error->rfind(input + ": ", 0) != 0 && error->rfind(output + ": ", 0) != 0) {
      fail("a failure without its file: " + *error);
    }
    if (written) fail("a failed render left an output: " + *error);
    return false;
  }
  if (!written) fail("a render that succeeded wrote no output");
  luminaural::fuzz::Reach::reached("render");
  const std::string title = titleOf(input);
  if (!title.empty() && titleOf(output) == title) luminaural::fuzz::Reach::reached("tags");
  if (std::remove(output.c_str()) != 0) fail("the output cannot be removed");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/render_fuzz-XXXXXX";
  if (!mkdtemp(folder.data())) fail("cannot make a folder under TMPDIR");
  gFolder = folder;
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  luminaural::fuzz::Reach::nextInput();
  if (size == 0) return 0;
  // The low seven bits pick the extensions, the top bit ReplayGain.
  const uint8_t choice = data[0] & 0x7f;
  const std::string input = gFolder + "/in." + kInputExtensions[choice % std::size(kInputExtensions)];
  const std::string output = gFolder + "/out." + kOutputExtensions[choice / 6 % std::size(kOutputExtensions)];
  if (!writeFile(input, data + 1, size - 1)) fail("cannot write the input file");
  render(input, output, data[0] & 0x80);
  if (std::remove(input.c_str()) != 0) fail("the input file went missing");
  // Nothing may be left in the folder: a render's output was removed, and
  // its temporary file went with it or into its place.
  if (rmdir(gFolder.c_str()) != 0 || mkdir(gFolder.c_str(), 0700) != 0) fail("a file was left behind");
  return 0;
}
