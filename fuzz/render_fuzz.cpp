// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes the renderer's file path end to end, as a real render takes it:
// the input's bytes become a file under TMPDIR that libsndfile decodes, the
// effect renders into a temporary output of another format, and TagLib
// copies the input's tags and pictures into it. TagLib tells formats apart
// by extension, so the first byte chooses the input's extension, the
// output's and whether ReplayGain is kept; the rest is the file. Whatever
// the bytes, each step may only succeed or be refused cleanly: no crash, no
// sanitizer report, no hang, and no file left behind. It counts the renders
// that wrote an output, and those whose output took the input's title.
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
#include "cli/output_file.h"
#include "cli/renderer.h"
#include "cli/tags.h"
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

// A file's title as TagLib reads it ("" for none); the temporary output's
// name has no extension, so TagLib tells its format by its contents.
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

// One render as the command line does it; false when some step refused.
bool render(const std::string& input, const std::string& outputName, bool keepReplayGain) {
  using namespace luminaural::cli;
  SF_INFO inInfo{};
  SoundFile in(sf_open(input.c_str(), SFM_READ, &inInfo));
  if (!in || inInfo.channels < 1 || inInfo.samplerate < 1) return false;
  SF_INFO outInfo{};
  outInfo.channels = inInfo.channels;
  // Every extension the harness names is one the renderer writes; one it
  // no longer knows is the harness's fault, not the input's.
  const std::optional<int> format = outputFormatFor(extensionOf(outputName));
  if (!format) fail("no output format for " + outputName);
  outInfo.format = *format;
  // Opus from rates it lacks is resampled, as the renderer does it.
  outInfo.samplerate = outputRateFor(outInfo.format, inInfo.samplerate);
  if (!sf_format_check(&outInfo)) return false;

  // The output is a temporary file beside the final name, removed when
  // `output` goes out of scope: the harness never commits it.
  OutputFile output;
  std::string why;
  if (!output.open(outputName, why)) fail("cannot open an output: " + why);
  SoundFile out(sf_open_fd(output.descriptor(), SFM_WRITE, &outInfo, SF_TRUE));
  output.releaseDescriptor();
  if (!out) return false;
  Renderer renderer(inInfo.channels, luminaural::StreamControls{});
  if (renderSoundStream(in.get(), inInfo.channels, out.get(), 576, renderer) != StreamResult::kDone) return false;
  if (!out.close()) return false;
  luminaural::fuzz::Reach::reached("render");
  const TagCopy tags = copyTags(input, output.temporaryPath(), outputName, keepReplayGain);
  // Dropped tags are named for the user; an error says why in words.
  for (const std::string& name : tags.dropped) {
    if (name.empty()) fail("a dropped tag without a name");
  }
  (void)describeDropped(tags.dropped);
  if (!tags.error.empty()) return false;
  const std::string title = titleOf(input);
  if (!title.empty() && titleOf(output.temporaryPath()) == title) luminaural::fuzz::Reach::reached("tags");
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
  // Nothing may be left in the folder: the output was never committed and
  // its temporary file goes with it.
  if (rmdir(gFolder.c_str()) != 0 || mkdir(gFolder.c_str(), 0700) != 0) fail("a file was left behind");
  return 0;
}
