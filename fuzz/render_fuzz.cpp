// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes the renderer's file path end to end, as a real render takes it:
// the input's bytes become a file under TMPDIR that libsndfile decodes, the
// effect renders into a temporary output of another format, and TagLib
// copies the input's tags and pictures into it. TagLib tells formats apart
// by extension, so the first byte chooses the input's extension, the
// output's and whether ReplayGain is kept; the rest is the file. Whatever
// the bytes, each step may only succeed or be refused cleanly: no crash, no
// sanitizer report, no hang, and no file left behind.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/audio_file.h"
#include "cli/output_file.h"
#include "cli/renderer.h"
#include "cli/tags.h"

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
  outInfo.format = *outputFormatFor(outputName);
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
  const TagCopy tags = copyTags(input, output.temporaryPath(), outputName, keepReplayGain);
  // Dropped tags are named for the user; an error says why in words.
  for (const std::string& name : tags.dropped) {
    if (name.empty()) fail("a dropped tag without a name");
  }
  (void)describeDropped(tags.dropped);
  return tags.error.empty();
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
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string input = gFolder + "/in." + kInputExtensions[choice % std::size(kInputExtensions)];
  const std::string output = gFolder + "/out." + kOutputExtensions[choice / 6 % std::size(kOutputExtensions)];
  if (!writeFile(input, data + 1, size - 1)) fail("cannot write the input file");
  render(input, output, choice & 0x80);
  if (std::remove(input.c_str()) != 0) fail("the input file went missing");
  // Nothing may be left in the folder: the output was never committed and
  // its temporary file goes with it.
  if (rmdir(gFolder.c_str()) != 0 || mkdir(gFolder.c_str(), 0700) != 0) fail("a file was left behind");
  return 0;
}
