// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The renderer as a user runs it: real files, real processes, real exit
// statuses. Each test works in a fresh temporary folder.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/audio_file.h"
#include "cli/frame_writer.h"
#include "cli/renderer.h"
#include "enhancer/enhancer_stream.h"
#include "enhancer/frame_processor.h"
#include "luminaural_version.h"
#include "tests/renderer_fixture.h"
#include "tests/signals.h"
#include "tests/sound_files.h"

// Runs the built renderer as a separate process on files in a temporary folder, then checks its
// exit status, its messages and the samples it wrote. Expected audio comes from reference code
// linked into the test, either the per-frame reference chain or an EnhancerStream fed block by
// block, so the command line is held to the same numbers as the library. The Cli fixture adds
// raw-file helpers and a folder snapshot, and CliDepth builds on it with 24-bit, 32-bit and float
// sources. Tests that must act while a render is under way feed it through a FIFO: the renderer
// cannot finish until the test closes the write end. Most checks are exact sample comparisons;
// only the lossy formats are judged by signal-to-noise ratio.
extern char** environ;

namespace luminaural {
namespace {

using testing::Outcome;
using testing::sameSamples;
using testing::Samples;
using testing::slurp;

// The expected result of a plain run without control flags: the reference's own default level and
// output mode are used, which the control tests further down spell out as level 28 and kEnhanced.
Samples enhancedByChain(const Samples& input) {
  return testing::referenceOutput(input);
}

class Cli : public testing::RendererTest {
 protected:
  Cli() : RendererTest(44100) {}

  // Names in the folder, with every regular file's size and time, to see
  // that a failed run changed nothing. The captured streams do not count.
  std::string listing() const {
    // The names go through a sorted set because readdir gives them in no fixed order, and two
    // snapshots must compare equal as strings when nothing changed.
    std::ostringstream s;
    std::set<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
    for (const std::string& name : names) {
      // The two capture files are rewritten by each run, so counting them would make every
      // comparison fail.
      if (name == "." || name == ".." || name == ".stdout" || name == ".stderr") continue;
      // lstat describes a symbolic link itself instead of the file it points to, so a link appears
      // by name alone and a change to its target shows only on the target's own line.
      struct stat st {};
      lstat(path(name).c_str(), &st);
      s << name;
      // Size and modification time to the nanosecond reveal a file rewritten with the same length.
      // Folders, links and FIFOs are listed by name only, and the contents of subfolders are not
      // looked at.
      if (S_ISREG(st.st_mode)) s << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
      s << '\n';
    }
    return s.str();
  }

  // Headerless samples in the machine's byte order, two bytes each. The temporary stream closes at
  // the end of the statement, so the file is complete on disk before a renderer is started on it.
  void writeRaw(const std::string& name, const Samples& s) {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(2 * s.size()));
  }

  // Reads a whole raw file back as samples. The division drops an odd last byte, so 5 bytes would
  // give 2 samples; a test that cares about the exact length compares the file's size instead.
  Samples readRaw(const std::string& name) {
    const std::string bytes = slurp(path(name));
    Samples s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), 2 * s.size());
    return s;
  }
};

// WAV and FLAC inputs hold the same 60000 frames, so one expected result serves all four runs,
// across containers too. The -y is needed because out.flac is written by the second pair and again
// by the third.
TEST_F(Cli, SixteenBitFilesRoundTripToExactlyTheChainsOutput) {
  const Samples input = testing::worstCaseStream(60000, 31);
  const Samples expected = enhancedByChain(input);
  writeSound("in.wav", input, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeSound("in.flac", input, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  for (const char* pair : {"in.wav out.wav", "in.flac out.flac", "in.wav out.flac", "in.flac out.aiff"}) {
    const std::string args(pair);
    // Each pair is split at its single space: for "in.wav out.wav" the space is at index 6, so the
    // input is characters 0 to 5 and the output starts at 7.
    const std::string output = args.substr(args.find(' ') + 1);
    const Outcome r = run("-q -y " + path(args.substr(0, args.find(' '))) + " " + path(output));
    ASSERT_EQ(r.status, 0) << pair << ": " << r.err;
    EXPECT_EQ(r.err, "") << "--quiet prints nothing";
    EXPECT_TRUE(sameSamples(expected, readSound(output))) << pair;
  }
}

// The sizes cover one frame at a time, 576 with a short last block (40000 = 69 * 576 + 256), 10000
// which divides the input evenly, and a block larger than the whole input. State carried wrongly
// between blocks would show as a difference from the reference.
TEST_F(Cli, BlockSizeDoesNotChangeTheBytes) {
  const Samples input = testing::worstCaseStream(40000, 32);
  writeRaw("in.raw", input);
  const Samples expected = enhancedByChain(input);
  for (const char* blocks : {"1", "576", "10000", "1048576"}) {
    // A separate output name for each block size means the runs need no overwrite flag.
    const std::string out = std::string("out-") + blocks + ".raw";
    const Outcome r = run("--raw -q --block-frames " + std::string(blocks) + " " + path("in.raw") + " " + path(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameSamples(expected, readRaw(out))) << "blocks of " << blocks;
  }
}

// With "-" as OUTPUT the samples come out on standard output, so the summary has to go to standard
// error; a single line of text among the samples would break the comparison below.
TEST_F(Cli, RawPipesThroughStandardInputAndOutput) {
  const Samples input = testing::worstCaseStream(30000, 33);
  writeRaw("in.raw", input);
  const Outcome r = run("--raw - -", {.stdinFrom = path("in.raw")});
  ASSERT_EQ(r.status, 0) << r.err;
  Samples out(r.out.size() / 2);
  std::memcpy(out.data(), r.out.data(), 2 * out.size());
  EXPECT_TRUE(sameSamples(enhancedByChain(input), out));
  EXPECT_NE(r.err.find("30000 frames"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("samples clipped by the effect"), std::string::npos) << r.err;
  // --rate only labels the summary: above 50 kHz too, the effect runs as
  // the player runs it.
  const Outcome high = run("--raw --rate 96000 - -", {.stdinFrom = path("in.raw")});
  ASSERT_EQ(high.status, 0) << high.err;
  // Same input and same bytes out, with only the rate label changed: this is what shows that the
  // label does not reach the processing.
  EXPECT_EQ(high.out, r.out);
  EXPECT_NE(high.err.find("at 96000 Hz) in "), std::string::npos) << high.err;
  EXPECT_NE(high.err.find("; the effect ran at 96000 Hz, as the player runs it (--raw has no view)\n"),
            std::string::npos)
      << high.err;
}

// At 999 bytes a piece, dd hands over 249 whole frames of 4 bytes and 3 bytes of the next, so the
// frame boundary falls elsewhere in the following piece. The 200004 bytes make 200 such pieces and
// a last one of 204. A reader that took a short read for a full block would shift or lose samples.
TEST_F(Cli, RawFromAPipeInOddPiecesKeepsEveryBlockWhole) {
  // Pieces that end inside frames and blocks, read as they arrive.
  const Samples input = testing::worstCaseStream(50001, 36);
  writeRaw("in.raw", input);
  for (const char* blocks : {"1", "576", "70000"}) {
    const std::string out = std::string("out-") + blocks + ".raw";
    const std::string command = "dd if=" + path("in.raw") + " bs=999 status=none | " + LUMINAURAL_CLI_PATH +
                                " --raw -q --block-frames " + blocks + " - " + path(out);
    // A pipeline's status is that of its last command, here the renderer, so zero means that the
    // render itself succeeded.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(sameSamples(enhancedByChain(input), readRaw(out))) << "blocks of " << blocks;
  }
}

// 1000 stereo frames and one extra sample make 2001 samples. The reference is computed on the 2000
// that form whole frames, and the odd sample is then expected at the end with its value untouched.
TEST_F(Cli, RawTrailingPartialFrameIsKept) {
  Samples input = testing::worstCaseStream(1000, 34);
  input.push_back(1234);  // half a frame
  writeRaw("in.raw", input);
  const Outcome r = run("--raw " + path("in.raw") + " " + path("out.raw"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("partial frame"), std::string::npos) << r.err;
  Samples expected = enhancedByChain(Samples(input.begin(), input.end() - 1));
  expected.push_back(1234);
  EXPECT_TRUE(sameSamples(expected, readRaw("out.raw")));
}

// The effect is for stereo, so mono and six-channel input must come out sample for sample as it
// went in, with a warning that says so. The same 18000 samples are 18000 mono frames or 3000
// frames of six.
TEST_F(Cli, OtherChannelCountsPassUnchangedWithAWarning) {
  for (int channels : {1, 6}) {
    const Samples input = testing::worstCaseStream(9000, 35);  // 18000 samples: 18000 / 6 frames
    writeSound("in.wav", input, channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Outcome r = run("-y " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unchanged"), std::string::npos) << r.err;
    // Starts at 0 so that the check below depends on the count read from the output. Equal samples
    // alone would not notice a file relabelled with another number of channels.
    int outChannels = 0;
    EXPECT_TRUE(sameSamples(input, readSound("out.wav", &outChannels))) << channels << " channels";
    EXPECT_EQ(outChannels, channels);
  }
}

// Which speaker each channel of a multichannel file is for (a WAV's
// channel mask) survives, in every order; stereo stays a plain WAV.
TEST_F(Cli, AMultichannelLayoutIsKept) {
  // Two different six-channel orders, one with rear left and right, the other with a rear centre
  // and side pair. A renderer that wrote one fixed six-channel layout could match at most one of
  // them.
  const std::vector<std::vector<int>> layouts = {
      {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT,
       SF_CHANNEL_MAP_REAR_RIGHT},
      {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_REAR_CENTER,
       SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
  };
  // Reads a file's channel map and format. A file that does not open gives a map of zeros and
  // leaves *format alone; a file without a map gives an empty vector. Neither equals one of the
  // layouts above, so both fail the comparison.
  const auto mapOf = [&](const std::string& name, int channels, int* format) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path(name).c_str(), SFM_READ, &info);
    std::vector<int> map(static_cast<size_t>(channels));
    if (!f) return map;
    if (sf_command(f, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) != SF_TRUE) {
      map.clear();
    }
    *format = info.format;
    sf_close(f);
    return map;
  };
  const Samples input = testing::worstCaseStream(6000, 35);  // 12000 samples: 2000 frames of 6
  for (const std::vector<int>& layout : layouts) {
    SF_INFO info{};
    info.channels = 6;
    info.samplerate = 44100;
    // The extensible WAV header has a field for the channel mask, which the plain WAV header
    // lacks, so the input has to be written in this form to carry a layout.
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<int> map = layout;
    // The map is set before any samples are written because it belongs to the header that comes
    // ahead of them.
    sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
    sf_write_short(f, input.data(), static_cast<sf_count_t>(input.size()));
    sf_close(f);
    int inFormat = 0;
    // Checked on the input first: had the layout not been stored there, a mismatch in the output
    // would say nothing about the renderer.
    ASSERT_EQ(mapOf("in.wav", 6, &inFormat), layout) << "the input carries it";
    for (const char* output : {"out.wav", "out.rf64"}) {
      const Outcome r = run("-q -y " + path("in.wav") + " " + path(output));
      ASSERT_EQ(r.status, 0) << r.err;
      int format = 0;
      EXPECT_EQ(mapOf(output, 6, &format), layout) << output;
      EXPECT_TRUE(sameSamples(input, readSound(output))) << output;
    }
  }
  // The same samples read as 6000 stereo frames. Only the format from mapOf matters here, and its
  // map is ignored; if the output did not open, format would stay 0 and the comparison would fail.
  writeSound("stereo.wav", input, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(run("-q " + path("stereo.wav") + " " + path("stereo-out.wav")).status, 0);
  int format = 0;
  mapOf("stereo-out.wav", 2, &format);
  EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

TEST_F(Cli, DecodesFloatFilesScaledAndClipsOvershoot) {
  // A float WAV in mono, so the effect leaves the decoded samples alone.
  const std::vector<float> values = {0.5f, -0.5f, 1.0f, -1.0f, 1.75f, -3.0f, 1.0f / 32768, 0.4f / 32768, -0.6f / 32768};
  ASSERT_TRUE(testing::writeFloatWav(path("float.wav"), values, 1));
  ASSERT_EQ(run("-q --bits 16 " + path("float.wav") + " " + path("out.wav")).status, 0);
  // Values are scaled by 32768, rounded, then limited: 0.5 gives 16384, and 1.0 gives 32768, which
  // is one too many and becomes 32767. -1.0 fits exactly as -32768. 0.4 of a step rounds to 0 and
  // -0.6 of a step to -1. --bits 16 is needed because a float source is otherwise written as
  // float.
  EXPECT_EQ(readSound("out.wav"), (Samples{16384, -16384, 32767, -32768, 32767, -32768, 1, 0, -1}));
  // What did not fit is counted (1.0, 1.75 and -3.0; -1.0 fits), into 16
  // bits as into FLAC's 24, alone and in a batch; a float output clips
  // nothing.
  const struct {
    // The text expected in the summary; when it is empty, the summary must not speak of clipping
    // at all.
    std::string args, said;
  } cases[] = {
      {"-y --bits 16 " + path("float.wav") + " " + path("out.wav"),
       "; 3 samples beyond full scale clipped to fit 16 bits"},
      {"-y " + path("float.wav") + " " + path("out.flac"), "; 3 samples beyond full scale clipped to fit 24 bits"},
      {"-y --format flac " + path("float.wav") + " --output-dir " + path("many"),
       "; 3 samples beyond full scale clipped to fit integer outputs"},
      {"-y " + path("float.wav") + " " + path("out-float.wav"), ""},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
    if (c.said.empty()) {
      EXPECT_EQ(r.err.find("beyond full scale"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
    }
  }
}

// Decoded Vorbis is not bound to the range it was encoded from. A value past full scale that was
// converted without a limit could wrap round to the opposite sign, heard as a loud click, so each
// overshoot is checked for landing on the limit of its own sign.
TEST_F(Cli, LoudOggOvershootIsClippedNeverWrapped) {
  // A full-scale square, lossily encoded: the decoder overshoots past 1.0.
  Samples square(44100);
  // The sign flips every 50 samples, so one period is 100 samples. The steep edges at full level
  // are what drives the decoder beyond 1.0.
  for (size_t i = 0; i < square.size(); ++i) square[i] = ((i / 50) % 2) ? INT16_MAX : INT16_MIN;
  writeSound("loud.ogg", square, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  ASSERT_EQ(run("-q " + path("loud.ogg") + " " + path("out.wav")).status, 0);
  const Samples decoded = readSound("out.wav");

  // The test decodes the same Ogg file itself, as floats, to learn which samples overshot. The
  // file is mono, so the frame count is also the sample count and the indexes match the renderer's
  // output one to one.
  SF_INFO info{};
  SNDFILE* f = sf_open(path("loud.ogg").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  std::vector<float> floats(static_cast<size_t>(info.frames));
  sf_read_float(f, floats.data(), info.frames);
  sf_close(f);
  ASSERT_EQ(decoded.size(), floats.size());
  size_t over = 0;
  for (size_t i = 0; i < floats.size(); ++i) {
    // The two limits differ by one step: 1.0 scales to 32768 and has to be clipped, while -1.0
    // scales to -32768, which fits. That is why one comparison includes its bound and the other
    // does not.
    if (floats[i] >= 1.0f) {
      ++over;
      ASSERT_EQ(decoded[i], INT16_MAX) << "sample " << i << " decoded as " << floats[i];
    } else if (floats[i] < -1.0f) {
      ++over;
      ASSERT_EQ(decoded[i], INT16_MIN) << "sample " << i << " decoded as " << floats[i];
    }
  }
  // Without this the loop could pass on a file in which nothing overshot and no limit was tested.
  EXPECT_GT(over, 1000u) << "the encoded square should overshoot often";
}

TEST_F(Cli, RefusalsAndErrorsChangeNothing) {
  const Samples input = testing::worstCaseStream(2000, 36);
  writeSound("in.wav", input, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeSound("taken.wav", input, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // A second name for the input. The refusal has to recognise the same file through the link, in
  // both directions, since a comparison of the path strings would see two different files.
  symlink(path("in.wav").c_str(), path("link.wav").c_str());
  std::ofstream(path("notes.txt")) << "not audio at all\n";
  std::ofstream(path("empty.wav"));
  mkdir(path("folder").c_str(), 0755);
  // Many buffers long, so a failed write meets the reader a buffer ahead.
  writeRaw("long.raw", testing::worstCaseStream(1 << 20, 37));

  // One command line that must fail. Status 1 stands for a run that could not be carried out, such
  // as a missing input or a full disk, and status 2 for a command line that is itself wrong.
  struct Case {
    std::string args;
    int status;
    std::string message;  // must appear in the error line
  };
  const std::string in = path("in.wav");
  // The rows cover an output that is an input under either name (refused even with -y), an
  // existing output, bad numbers, missing or unsupported combinations, unreadable inputs and
  // failing writes. Numbers must be whole decimal numbers in range: -1, 2.5, abc, 0x10 and 1e3 are
  // each refused, not cut short at the first odd character. /dev/full accepts being opened and
  // fails on writing, which reaches the write error path with one thread and with several.
  const std::vector<Case> cases = {
      {in + " " + in, 1, "in.wav: is the input file"},
      {in + " " + path("link.wav"), 1, "link.wav: is the input file"},
      {"-y " + path("link.wav") + " " + in, 1, "in.wav: is the input file"},
      {in + " " + path("taken.wav"), 1, "taken.wav: already exists; use --overwrite"},
      {in + " " + path("out.xyz"), 2, "out.xyz: unknown output format"},
      {in + " " + path("noextension"), 2, "noextension: unknown output format"},
      {"--block-frames 0 " + in + " " + path("out.wav"), 2, "--block-frames"},
      {"--harmonics 101 " + in + " " + path("out.wav"), 2, "--harmonics: expected a whole number from 0 to 100"},
      {"--harmonics -1 " + in + " " + path("out.wav"), 2, "--harmonics: expected a whole number from 0 to 100"},
      {"--harmonics 2.5 " + in + " " + path("out.wav"), 2, "--harmonics: expected a whole number from 0 to 100"},
      {"--harmonics abc " + in + " " + path("out.wav"), 2, "--harmonics: expected a whole number from 0 to 100"},
      {"--harmonics 0x10 " + in + " " + path("out.wav"), 2, "--harmonics: expected a whole number from 0 to 100"},
      {"--quality 11 " + in + " " + path("out.mp3"), 2, "--quality: expected a whole number from 0 to 10"},
      {"--jobs 1e3 " + in + " --output-dir " + path("many"), 2, "--jobs: expected a whole number from 1 to 1024"},
      {"--block-frames -5 " + in + " " + path("out.wav"), 2, "--block-frames"},
      {in + " -", 2, "need --raw"},
      {in, 2, "INPUT and OUTPUT are required"},
      {"--frobnicate " + in + " " + path("out.wav"), 2, "frobnicate"},
      {path("missing.wav") + " " + path("out.wav"), 1, "missing.wav: No such file or directory"},
      {path("empty.wav") + " " + path("out.wav"), 1, "empty.wav: is empty"},
      {path("empty.wav") + " --output-dir " + path("many"), 1, "empty.wav: is empty"},
      {"--bits 24 " + in + " " + path("out.mp3"), 2, "out.mp3: this format cannot hold 24-bit samples"},
      {"--bits 32 " + in + " " + path("out.flac"), 2,
       "out.flac: this format cannot hold 32-bit samples (FLAC holds up"},
      {"--bits float --format ogg " + in + " --output-dir " + path("many"), 2,
       "--format ogg: this format cannot hold float samples"},
      {path("notes.txt") + " " + path("out.wav"), 1, "notes.txt: cannot read as audio"},
      {path("folder") + " " + path("out.wav"), 1, "folder: is a directory"},
      {in + " " + path("folder"), 2, "folder: unknown output format"},
      {"-y " + in + " " + path("folder/../folder"), 2, "unknown output format"},
      {in + " " + path("nowhere/out.wav"), 1, "nowhere/out.wav: folder"},
      {"--raw -q " + in + " /dev/full", 1, "/dev/full: write failed: No space left on device"},
      {"--raw --threads 1 " + path("long.raw") + " /dev/full", 1, "/dev/full: write failed: No space left"},
      {"--raw --threads 4 " + path("long.raw") + " /dev/full", 1, "/dev/full: write failed: No space left"},
      {"--threads 0 " + in + " " + path("out.wav"), 2, "--threads"},
      {"--raw " + path("missing.raw") + " " + path("out.raw"), 1, "missing.raw: No such file or directory"},
  };
  for (const Case& c : cases) {
    // The snapshot is taken anew for each row. Comparing it afterwards catches a leftover
    // temporary file, a truncated output and an output folder such as "many" that was made before
    // the run was refused.
    const std::string before = listing();
    const std::string inputBytes = slurp(in);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    // rfind with position 0 can match only at the start, so this says that the message begins with
    // the usual prefix and nothing is printed ahead of it.
    EXPECT_EQ(r.err.rfind("luminaural: error: ", 0), 0u) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(listing(), before) << c.args;
    // The snapshot compares only size and time, so the input's bytes are compared as well.
    EXPECT_EQ(slurp(in), inputBytes) << c.args;
  }
}

TEST_F(Cli, OverwriteReplacesAnExistingOutput) {
  const Samples input = testing::worstCaseStream(3000, 37);
  writeSound("in.wav", input, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Three bytes that are no audio file. The first pass replaces them, and the second replaces the
  // first pass's render, so both spellings of the flag meet an existing file.
  std::ofstream(path("out.wav")) << "old";
  for (const char* flag : {"-y", "--overwrite"}) {
    const Outcome r = run(std::string(flag) + " -q " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameSamples(enhancedByChain(input), readSound("out.wav"))) << flag;
  }
}

// A music library's watcher rescans a file closed after being open for
// writing; reading its tags must not look like that.
TEST_F(Cli, InputsAreOnlyEverOpenedForReading) {
  const Samples input = testing::worstCaseStream(3000, 38);
  const std::vector<std::pair<const char*, int>> kinds = {{"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                                          {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                                          {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                                                          {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}};
  for (const auto& [name, format] : kinds) {
    writeSound(name, input, 2, format);
    // Non-blocking, so that the read loop below stops once the queued events are used up, where a
    // blocking descriptor would wait for the next one. The watch is placed after writeSound has
    // closed the file, so the test's own writing is not recorded.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path(name).c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_CLOSE_NOWRITE), 0);
    const Outcome r = run("-q -y " + path(name) + " " + path(std::string("out-") + name));
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    uint32_t seen = 0;
    // The kernel fills this buffer with inotify_event structures, and the loop reads them in
    // place, so the buffer needs their alignment.
    alignas(inotify_event) char events[4096];
    // Events vary in length: each header is followed by len bytes of name, so the next one starts
    // at the header size plus len. The masks are merged because only the kinds of event matter,
    // not their order or number.
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
      for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
        seen |= reinterpret_cast<inotify_event*>(at)->mask;
    close(watch);
    // Proves that the watch works. With no events at all, the check for writing below would pass
    // without having tested anything.
    EXPECT_TRUE(seen & IN_CLOSE_NOWRITE) << name << ": the watch saw the render read it";
    EXPECT_FALSE(seen & (IN_CLOSE_WRITE | IN_MODIFY)) << name << " was opened for writing";
  }
}

TEST_F(Cli, InterruptedRenderLeavesNoOutput) {
  // Raw audio arrives through a FIFO that never ends; interrupt midway.
  // Ctrl-C, kill, the terminal closed, Ctrl-\, a reader gone: all alike.
  const std::string fifo = path("feed");
  // The FIFO is made before the snapshot, so it is part of the folder's expected state. It is not
  // a regular file, so only its name is recorded and data passing through it changes nothing in
  // the listing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string before = listing();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    std::string out = path("out.raw");
    // The program is started directly and not through a shell, so pid is the renderer's own and
    // both the signal and the wait status concern it alone.
    const char* argv[] = {LUMINAURAL_CLI_PATH, "--raw", "-q", fifo.c_str(), out.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, LUMINAURAL_CLI_PATH, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Opening a FIFO for writing waits until somebody opens it for reading, so when this returns
    // the renderer has opened its input.
    const int feed = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const Samples chunk = testing::worstCaseStream(100000, 38);
    // 400000 bytes are more than a Linux pipe holds by default (64 KiB), so the write completes
    // only after the renderer has taken in much of the audio.
    ASSERT_EQ(write(feed, chunk.data(), 2 * chunk.size()), static_cast<ssize_t>(2 * chunk.size()));
    // The render is under way: its temporary file exists beside the output.
    EXPECT_TRUE(testing::waitFor([&] { return listing() != before; }));
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    // The feed stays open until the renderer is gone. Closing it sooner would look like the end of
    // the input, and the render could finish normally and leave an output.
    close(feed);
    // The process must be ended by the signal itself, not by an ordinary exit with a failure code,
    // so that a shell or script that started it can tell an interruption from an error.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(listing(), before) << "signal " << signal;
  }
}

// Big-endian 16-bit stereo AU whose header leaves the length open, as a
// pipe carries it.
std::string openEndedAuHeader() {
  // Four magic bytes and five 32-bit fields make the 24-byte AU header: data offset 24, length
  // unknown (all ones), encoding 3 for 16-bit linear PCM, 44100 Hz and 2 channels.
  std::string h = ".snd";
  for (uint32_t v : {24u, 0xffffffffu, 3u, 44100u, 2u}) {
    // Most significant byte first, as AU requires: 44100 is 0xAC44 and goes out as 00 00 AC 44.
    for (int shift = 24; shift >= 0; shift -= 8) h.push_back(static_cast<char>((v >> shift) & 0xff));
  }
  return h;
}

// A render whose input arrives through a FIFO, under way until the feed
// is closed: started by start(), finished by finish().
struct FedRender {
  // Both are set by start(). finish() closes the one and waits for the other, so it may be called
  // once, and only after start() has returned true.
  pid_t pid = 0;
  int feed = -1;
  std::string err;  // where its standard error goes

  // Starts the renderer with `args` and writes `header`, then 20000 frames
  // of audio, into `fifo`.
  bool start(const std::string& fifo, std::vector<std::string> args, const std::string& errFile,
             const std::string& header = "") {
    err = errFile;
    // posix_spawn wants writable char pointers ended by a null. args is taken by value, so the
    // strings belong to this call and the pointers stay valid until the process has been started.
    std::vector<char*> argv = {const_cast<char*>(LUMINAURAL_CLI_PATH)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Standard error goes to a file that is emptied first, so finish() reads the messages of this
    // render only, and two renders at once keep theirs apart.
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool spawned = posix_spawn(&pid, LUMINAURAL_CLI_PATH, &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    if (!spawned) return false;
    // Not inherited by renders started later, which would hold the feed open.
    feed = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (feed < 0) return false;
    // 20000 stereo frames are 80000 bytes, the size a finished raw output must have. The write
    // returns true only if the header and the audio went in completely.
    const Samples chunk = testing::worstCaseStream(20000, 46);
    std::string bytes = header;
    bytes.append(reinterpret_cast<const char*>(chunk.data()), 2 * chunk.size());
    return write(feed, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Ends the input; the exit status and what it said.
  Outcome finish() {
    // Closing the write end is what tells the renderer that its input is over, so it has to come
    // before waitpid; the other way round, each process would wait for the other.
    close(feed);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus the signal number, as a shell does, so it cannot
    // be mistaken for success. The messages are read after the process has ended, when the file is
    // complete.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "", slurp(err)};
  }
};

// Without --overwrite nothing is ever replaced, also not a file that
// appears at OUTPUT after the checks, nor the output of another render
// that finished there first; with it, the finished render replaces it.
TEST_F(Cli, AnOutputThatAppearsWhileRenderingIsNotReplaced) {
  for (const char* name : {"feed1", "feed2"}) ASSERT_EQ(mkfifo(path(name).c_str(), 0600), 0);
  // Counts the renderer's temporary files by the marker in their names. The tests use it both to
  // know that a render is under way and to check that nothing stays behind.
  const auto hidden = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      n += e.path().filename().string().find(".luminaural-") != std::string::npos;
    }
    return n;
  };
  const auto refusal = [](const std::string& out) {
    return "luminaural: error: " + out + ": appeared while rendering; not replaced (use --overwrite to replace it)\n";
  };
  const std::string out = path("out.raw");
  // The same sequence of events twice, without and with permission to overwrite.
  for (const std::string flags : {"-q", "-y"}) {
    SCOPED_TRACE(flags);
    // The name must be free when the render starts. The first pass leaves a file there, and with
    // it in place the second pass would test an ordinary overwrite instead of a file that turns up
    // later.
    std::filesystem::remove(out);
    FedRender render;
    ASSERT_TRUE(render.start(path("feed1"), {"--raw", flags, path("feed1"), out}, path("err1")));
    // The temporary file shows that the renderer has got past its start-up checks and is writing.
    // A file put at OUTPUT now therefore appears between those checks and the end of the render.
    ASSERT_TRUE(testing::waitFor([&] { return hidden() == 1; }));
    std::ofstream(out) << "someone else's";
    const Outcome r = render.finish();
    if (flags == "-q") {
      EXPECT_EQ(r.status, 1) << r.err;
      // Compared as a whole: -q silences the summary and warnings, but the refusal must still be
      // printed, and nothing else with it.
      EXPECT_EQ(r.err, refusal(out));
      EXPECT_EQ(slurp(out), "someone else's");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(slurp(out).size(), 80000u) << "replaced, as asked";
    }
    EXPECT_EQ(hidden(), 0) << "no temporary file is left";
  }
  // Two renders to one new name: the first to finish writes it, the other
  // fails, in either form.
  for (const bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "--raw" : "a file");
    const std::string target = raw ? out : path("out.wav");
    std::filesystem::remove(target);
    const std::string header = raw ? "" : openEndedAuHeader();
    const auto args = [&](const std::string& feed) {
      return raw ? std::vector<std::string>{"--raw", "-q", feed, target} : std::vector<std::string>{"-q", feed, target};
    };
    FedRender first, second;
    ASSERT_TRUE(first.start(path("feed1"), args(path("feed1")), path("err1"), header));
    ASSERT_TRUE(second.start(path("feed2"), args(path("feed2")), path("err2"), header));
    // Both renders must have their temporary files before either may finish. Otherwise the second
    // could find the first one's output at start-up and be refused for a different reason.
    ASSERT_TRUE(testing::waitFor([&] { return hidden() == 2; }));
    const Outcome a = first.finish();
    EXPECT_EQ(a.status, 0) << a.err;
    // The first output is kept in memory so that the comparison after the second render shows that
    // not a byte of it was replaced.
    const std::string written = slurp(target);
    const Outcome b = second.finish();
    EXPECT_EQ(b.status, 1) << b.err;
    EXPECT_EQ(b.err, refusal(target));
    EXPECT_TRUE(slurp(target) == written) << "the first render's output stays";
    EXPECT_EQ(hidden(), 0) << "no temporary file is left";
  }
}

// A name of up to 255 bytes fits its temporary name beside it too (a
// shortened one, cut at a character boundary).
TEST_F(Cli, NamesUpToTheSystemsLimitAreWritten) {
  const Samples input = testing::worstCaseStream(2000, 47);
  writeSound("in.wav", input, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::string accented;
  while (accented.size() < 250) accented += "\xc3\xa9";  // é
  // With ".wav" the names are 237, 255 and 254 bytes long. The second is exactly at the limit, and
  // each leaves too little or no room for a longer temporary name. The accented stem has 125
  // characters of two bytes, so cutting it at an arbitrary byte could split one.
  for (const std::string& stem : {std::string(233, 'a'), std::string(251, 'b'), accented}) {
    const std::string name = stem + ".wav";
    SCOPED_TRACE(name.size());
    const Outcome r = run("-q " + path("in.wav") + " " + path(name));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameSamples(enhancedByChain(input), readSound(name)));
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename());
    // The whole folder is compared, so a temporary file left under a shortened name, whatever it
    // is, would be found.
    EXPECT_EQ(names, (std::set<std::string>{"in.wav", name})) << "nothing else is left";
    // Removed so that the next pass can again expect the input and one output.
    std::filesystem::remove(path(name));
  }
}

// `luminaural --raw in - | head`: the reader leaving ends the render as
// SIGPIPE does, without an error of ours.
TEST_F(Cli, AReaderThatLeavesEndsTheRawRenderQuietly) {
  writeRaw("long.raw", testing::worstCaseStream(1 << 20, 48));
  for (const char* threads : {"1", "4"}) {
    // bash is called by name because PIPESTATUS is its own feature, which the shell behind
    // std::system may not have. Its first entry is the renderer's status; the pipeline's own
    // status would be that of head.
    const std::string command = std::string("bash -c '") + LUMINAURAL_CLI_PATH + " --raw --threads " + threads + " " +
                                path("long.raw") + " - 2>" + path("err") +
                                " | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}'";
    const int raw = std::system(command.c_str());
    // 128 + 13 = 141 is how the shell reports death by SIGPIPE. The 4 MiB of audio cannot fit in
    // the pipe, so the renderer is still writing when head leaves after 1000 bytes.
    EXPECT_EQ(WEXITSTATUS(raw), 128 + SIGPIPE) << threads;
    // No -q is given, so the silence comes from the way the render ended and not from a flag.
    EXPECT_EQ(slurp(path("err")), "") << threads;
  }
}

TEST_F(Cli, BypassWritesTheDecodedAudioWithoutTheEffect) {
  const Samples input = testing::worstCaseStream(5000, 39);
  writeSound("in.flac", input, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const Outcome r = run("--bypass -q " + path("in.flac") + " " + path("out.wav"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sameSamples(input, readSound("out.wav")));
}

// The renderer's control flags, and what the frame processor makes of a
// signal with them (the input itself when bypassed).
struct ControlCase {
  // The flags as typed, followed by what they should amount to. Both halves of a case are written
  // by hand, so a flag that is parsed wrongly shows up as a difference in the audio.
  const char* flags;
  int32_t level;
  MixOutput output;
  bool bypass;

  // A bypassed render is expected to equal its input whatever level or output mode is set beside
  // it.
  Samples expectedFor(const Samples& input) const {
    return bypass ? input : testing::referenceOutput(input, level, output);
  }
};

TEST_F(Cli, ControlsGiveTheFrameProcessorsOutputInAnyBlocks) {
  // 0 and 100 are the ends of the range. The empty flags and the lone --listen fix the default
  // level at 28, and the bypass row shows that a level given with it has no effect on the samples.
  const ControlCase cases[] = {
      {"--harmonics 0", 0, MixOutput::kEnhanced, false},
      {"", 28, MixOutput::kEnhanced, false},
      {"--harmonics 73", 73, MixOutput::kEnhanced, false},
      {"--harmonics 100", 100, MixOutput::kEnhanced, false},
      {"--harmonics 010", 10, MixOutput::kEnhanced, false},  // decimal, not octal
      {"--harmonics 08", 8, MixOutput::kEnhanced, false},
      {"--harmonics 73 --listen", 73, MixOutput::kAddedOnly, false},
      {"--listen", 28, MixOutput::kAddedOnly, false},
      {"--harmonics 100 --bypass", 100, MixOutput::kEnhanced, true},
  };
  const Samples signals[] = {testing::worstCaseStream(30000, 40), testing::musicalSignal(30000, 41)};
  for (size_t k = 0; k < 2; ++k) {
    writeRaw("in.raw", signals[k]);
    for (const auto& c : cases) {
      const Samples expected = c.expectedFor(signals[k]);
      // Guards the cases themselves: if the signal came out the same at level 28, a renderer that
      // ignored --harmonics would pass.
      ASSERT_FALSE(c.level != 28 && sameSamples(testing::referenceOutput(signals[k], 28), expected))
          << c.flags << ": the level would make no difference; the case would prove nothing";
      for (const char* blocks : {"1", "576", "4096"}) {
        const Outcome r = run(std::string("--raw -y --block-frames ") + blocks + " " + c.flags + " " + path("in.raw") +
                              " " + path("out.raw"));
        ASSERT_EQ(r.status, 0) << c.flags << "\n" << r.err;
        EXPECT_TRUE(sameSamples(expected, readRaw("out.raw"))) << c.flags << ", signal " << k << ", blocks " << blocks;
        // The summary is expected to name a level that differs from the default, also when the
        // effect is bypassed.
        if (c.level != 28) {
          EXPECT_NE(r.err.find("harmonics " + std::to_string(c.level)), std::string::npos) << r.err;
        }
      }
    }
  }
}

// Long renders run on several threads from guessed states; the bytes are
// those of one thread whatever the signal, mode or format.
TEST_F(Cli, ThreadsNeverChangeTheBytes) {
  // Signals of different character, because a guessed starting state that happens to be right for
  // one may be wrong for another. A wrong guess has to be noticed and put right, and only unlike
  // signals exercise that.
  const Samples signals[] = {testing::worstCaseStream(100000, 42), testing::musicalSignal(100000, 43),
                             testing::alternatingSquares(100000)};
  const ControlCase cases[] = {
      {"", 28, MixOutput::kEnhanced, false},
      {"--harmonics 100", 100, MixOutput::kEnhanced, false},
      {"--harmonics 5 --listen", 5, MixOutput::kAddedOnly, false},
      {"--bypass", 28, MixOutput::kEnhanced, true},
  };
  for (size_t k = 0; k < 3; ++k) {
    writeRaw("in.raw", signals[k]);
    writeSound("in.wav", signals[k], 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const auto& c : cases) {
      const Samples expected = c.expectedFor(signals[k]);
      // One thread is the plain case, while 3 and 4 divide the work differently. Each result is
      // compared with the reference and not with the one-thread run, so an error common to all
      // thread counts would show as well.
      for (const char* threads : {"1", "3", "4"}) {
        const std::string flags = std::string("-q -y --threads ") + threads + " " + c.flags + " ";
        ASSERT_EQ(run("--raw " + flags + path("in.raw") + " " + path("out.raw")).status, 0) << flags;
        EXPECT_TRUE(sameSamples(expected, readRaw("out.raw"))) << flags << ", signal " << k;
        ASSERT_EQ(run(flags + path("in.wav") + " " + path("out.wav")).status, 0) << flags;
        EXPECT_TRUE(sameSamples(expected, readSound("out.wav"))) << flags << ", signal " << k;
      }
    }
  }
  // Threads belong to a single render, so combining --threads with a batch into a folder is a
  // usage error and not a setting that is quietly ignored.
  const Outcome r = run("--threads 2 --output-dir " + path("many") + " " + path("in.wav"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--threads is for one render"), std::string::npos) << r.err;
}

TEST_F(Cli, InformationalFlags) {
  Outcome r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "luminaural " LUMINAURAL_VERSION "\nCopyright (C) 2026 Luminaural developers\nLicence: ISC\n");
  r = run("--about");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Luminaural Plugin v0.92\n\nBandwidth Extender, Harmonic Booster and 3D Echo\n"
            "You will need a good stereo and a good ear to notice quality\n"
            "improvement, otherwise this is not for you.  This plugin tries\n"
            "to patch mp3 format flaws, not poor audio hardware!\nFor more info see README file!\n");
  r = run("--help");
  EXPECT_EQ(r.status, 0);
  // Fragments instead of the full text, so that wording elsewhere in the help can change freely.
  // Those chosen are the three forms of the command, some options, the stated defaults and the
  // exit statuses.
  for (const char* part :
       {"Usage: luminaural [OPTIONS] INPUT OUTPUT\n", "luminaural [OPTIONS] INPUT... --output-dir DIR\n",
        "luminaural --raw [OPTIONS] INPUT|- OUTPUT|-\n", "--block-frames N ", "--harmonics N ", "--quality Q ",
        "mp3   LAME VBR quality V(10-Q)", "default 8, V2", "Exit status: 0 done; 1 an error", "2 a usage error"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
  }
  // The search is case-sensitive, and INPUT does not contain these three letters in a row, so it
  // finds only a type name shown beside an option.
  EXPECT_EQ(r.out.find("INT"), std::string::npos) << "plain option types:\n" << r.out;
}

// Raw input that is really an audio file gets its header played as noise:
// said once, in the usual form, and silenced by -q.
TEST_F(Cli, RawWarnsOfInputThatStartsLikeAnAudioFile) {
  const Samples audio = testing::worstCaseStream(3000, 44);
  writeSound("in.wav", audio, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeSound("in.flac", audio, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  writeSound("in.ogg", audio, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  // The header contains zero bytes, so its length of 10 is given explicitly; as a plain C string
  // it would end at the first of them. With the filler the file is 5008 bytes, 1252 frames of 4
  // bytes.
  std::ofstream(path("in.mp3"), std::ios::binary)
      << std::string("ID3\x04\0\0\0\0\0\0", 10) << std::string(4998, '\x55');
  writeRaw("in.raw", audio);
  const struct {
    const char* input;
    const char* kind;  // empty: no warning
  } cases[] = {{"in.wav", "a RIFF (WAV) file"},
               {"in.flac", "a FLAC file"},
               {"in.ogg", "an Ogg file"},
               {"in.mp3", "an ID3-tagged (MP3) file"},
               {"in.raw", ""}};
  for (const auto& c : cases) {
    const std::string kind = c.kind;
    for (const bool viaPipe : {false, true}) {
      // The warning names its source as the user knows it: the path as given, or "standard input"
      // when the data arrives on a pipe and has no name.
      const std::string name = viaPipe ? "standard input" : path(c.input);
      Outcome r = viaPipe ? run("--raw -y - " + path("out.raw"), {.stdinFrom = path(c.input)})
                          : run("--raw -y " + path(c.input) + " " + path("out.raw"));
      ASSERT_EQ(r.status, 0) << c.input << "\n" << r.err;
      const std::string warning = "luminaural: warning: " + name + " starts like " + kind;
      if (kind.empty()) {
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
        // The first and the last occurrence of the word are at the same place, so it occurs once.
        EXPECT_EQ(r.err.find("warning"), r.err.rfind("warning")) << "one warning: " << r.err;
      }
      // The bytes are still rendered as raw samples, header and all.
      const std::string bytes = slurp(path(c.input));
      // Equal sizes show that recognising the header did not make the renderer skip it.
      EXPECT_EQ(slurp(path("out.raw")).size(), bytes.size()) << c.input;
      r = run("--raw -q -y " + path(c.input) + " " + path("out.raw"));
      EXPECT_EQ(r.err, "") << c.input;
    }
  }
}

// Signal-to-noise ratio in dB of `actual` against `expected`, over the
// samples both have.
double snrDb(const std::vector<double>& expected, const std::vector<double>& actual) {
  // Energies are summed over matching indexes, so the two signals must be aligned; a shift by a
  // few samples counts as noise. Noise with a hundredth of the signal's energy gives 20 dB, equal
  // energies give 0 dB. The tiny lower bound on the noise avoids a division by zero for identical
  // signals.
  double signal = 0, noise = 0;
  for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
    signal += expected[i] * expected[i];
    noise += (expected[i] - actual[i]) * (expected[i] - actual[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-30));
}

std::vector<double> decoded(const std::string& file, int* rate = nullptr) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) {
    // This function returns a value, and the fatal ASSERT macros work only in functions returning
    // void, so a failure is recorded and an empty result handed back.
    ADD_FAILURE() << file << ": " << sf_strerror(nullptr);
    return {};
  }
  std::vector<double> s(static_cast<size_t>(info.frames * info.channels));
  // Cut down to the number of samples really read, so that a frame count in the header that the
  // data does not reach cannot leave zeros at the end.
  s.resize(static_cast<size_t>(sf_read_double(f, s.data(), static_cast<sf_count_t>(s.size()))));
  sf_close(f);
  if (rate) *rate = info.samplerate;
  return s;
}

std::vector<double> asDoubles(const Samples& s) {
  std::vector<double> d;
  // The divisor matches the scale of libsndfile's floating-point reads, where -32768 is -1.0, so
  // the two kinds of signal can be subtracted directly.
  for (int16_t v : s) d.push_back(v / 32768.0);
  return d;
}

// The lossy encoders follow --quality, and what they encode is the
// effect's output (MP3 goes to LAME as floats: libsndfile's 16-bit path
// garbled it).
TEST_F(Cli, QualitySetsTheLossyEncodersAndTheAudioSurvivesThem) {
  const Samples input = testing::musicalSignal(5 * 44100, 45);
  writeSound("in.wav", input, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::vector<double> enhanced = asDoubles(enhancedByChain(input));
  for (const char* format : {"mp3", "ogg", "opus"}) {
    SCOPED_TRACE(format);
    // Gives the size of the file and its decoded samples, since quality is judged by both. The
    // output name is reused from call to call, hence the -y.
    auto render = [&](const std::string& flags) {
      const std::string out = path(std::string("out.") + format);
      const Outcome r = run("-q -y " + flags + " " + path("in.wav") + " " + out);
      EXPECT_EQ(r.status, 0) << r.err;
      struct stat st {};
      stat(out.c_str(), &st);
      return std::pair<off_t, std::vector<double>>(st.st_size, decoded(out));
    };
    const auto smallest = render("--quality 0");
    const auto standard = render("");
    const auto best = render("--quality 10");
    // Each step up in quality must make the file more than one and a half times as large. A
    // --quality that was accepted but not passed on would give three files of the same size.
    EXPECT_LT(smallest.first * 3 / 2, standard.first);
    EXPECT_LT(standard.first * 3 / 2, best.first);
    // Each encoder has its own default: 8 for MP3, 6 for Ogg and 3 for Opus. Rendering with that
    // number spelled out must give a file of the same size as rendering without the flag.
    EXPECT_EQ(standard.first, render("--quality " + std::to_string(std::string(format) == "mp3"   ? 8
                                                                   : std::string(format) == "ogg" ? 6
                                                                                                  : 3))
                                  .first)
        << "the stated default";
    if (std::string(format) == "opus") continue;  // 44.1 kHz: resampled, measured below
    // The decoded length must equal the source's. Extra samples kept from the encoder's start-up
    // would also shift the audio, and snrDb compares index by index.
    EXPECT_EQ(standard.second.size(), enhanced.size());
    EXPECT_GT(snrDb(enhanced, standard.second), 15.0);
    // A higher quality has to bring the sound closer to the effect's output and not merely make
    // the file bigger.
    EXPECT_GT(snrDb(enhanced, best.second), snrDb(enhanced, smallest.second) + 5);
  }
}

// Opus has no 44.1 kHz: the effect runs at the source's rate and its output
// is resampled to 48 kHz, as the summary says.
TEST_F(Cli, OpusFromAnyRateIsResampledAfterTheEffect) {
  const Samples input = testing::musicalSignal(3 * 44100, 46);
  writeSound("in.wav", input, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // What the effect adds alone, which depends on the rate it runs at.
  const Outcome r = run("-y --listen --quality 10 " + path("in.wav") + " " + path("out.opus"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("132300 frames (3.00 s of audio at 44100 Hz)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("resampled to 48000 Hz for Opus"), std::string::npos) << r.err;
  int rate = 0;
  const std::vector<double> opus = decoded(path("out.opus"), &rate);
  EXPECT_EQ(rate, 48000);
  // Three seconds at 48000 Hz are 144000 frames or 288000 samples; the tolerance of 20 samples is
  // 10 frames.
  EXPECT_NEAR(static_cast<double>(opus.size()), 2 * 3 * 48000, 2 * 10);

  // The same added part at 44.1 kHz, resampled as the renderer resamples,
  // and the added part of the input resampled first (the effect at 48 kHz).
  auto resampled = [&](const Samples& at44k, const std::string& name) {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path(name).c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    {
      // The writer gets the source's rate while the file was opened at 48000, so it has to
      // resample. The inner braces end its life before the file it writes to is closed.
      cli::FrameWriter writer(f, 2, 44100);
      EXPECT_TRUE(writer.write(at44k.data(), static_cast<int64_t>(at44k.size() / 2)));
      EXPECT_TRUE(writer.finish());
    }
    sf_close(f);
    return decoded(path(name));
  };
  const std::vector<double> expected = resampled(testing::referenceOutput(input, 28, MixOutput::kAddedOnly), "e.wav");
  Samples input48k;
  // The opposite order of work: the input is resampled first and brought back to 16 bits, and the
  // effect is then applied at the new rate.
  for (double x : resampled(input, "i.wav")) input48k.push_back(cli::decodeSample(static_cast<float>(x)));
  const std::vector<double> atWrongRate = asDoubles(testing::referenceOutput(input48k, 28, MixOutput::kAddedOnly));
  // (Measured: 9 dB, and -4 dB; Opus keeps little above 20 kHz, where much
  // of the added part is.)
  EXPECT_GT(snrDb(expected, opus), 6.0);
  // Below 0 dB the difference is larger than the signal itself. The output must therefore be near
  // the right order of work and also clearly away from the wrong one, or the limit above would
  // prove little.
  EXPECT_LT(snrDb(atWrongRate, opus), 0.0);
  // An Opus rate is written as it is.
  writeSound("in24.wav", input, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 24000);
  const Outcome direct = run("-y " + path("in24.wav") + " " + path("out24.opus"));
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_EQ(direct.err.find("resampled"), std::string::npos) << direct.err;
  // 24000 Hz is a rate Opus supports, so the file keeps it and the summary has no resampling to
  // report.
  decoded(path("out24.opus"), &rate);
  EXPECT_EQ(rate, 24000);
}

TEST(DecodeSample, RoundsToNearestAndClips) {
  struct Case {
    float x;
    int16_t expected;
  };
  // Infinities and huge values go to the limit of their sign, and NaN gives 0. Fractions of a step
  // round to the nearest: 1.4 gives 1, 1.6 gives 2 and -1.6 gives -2.
  const Case cases[] = {
      {0.0f, 0},     {0.5f, 16384},     {-0.5f, -16384},   {1.0f, 32767},       {-1.0f, -32768},
      {2.0f, 32767}, {-2.0f, -32768},   {1e30f, 32767},    {-INFINITY, -32768}, {INFINITY, 32767},
      {NAN, 0},      {1.4f / 32768, 1}, {1.6f / 32768, 2}, {-1.6f / 32768, -2}, {32766.0f / 32768, 32766},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::decodeSample(c.x), c.expected) << c.x;
  }
  // Every 16-bit value survives the trip through float.
  for (int v = INT16_MIN; v <= INT16_MAX; ++v) {
    // A float has 24 significant bits and the division by 32768 changes only the exponent, so v is
    // represented exactly and must come back as itself.
    ASSERT_EQ(cli::decodeSample(static_cast<float>(v) / 32768.0f), v);
  }
}

TEST(DecodeSample, VectorConversionMatchesTheRuleOnEveryEdge) {
  // The scaling by 32768 is exact, so the rounding only meets x * 32768:
  // every integer and every half from beyond one clip limit to beyond the
  // other, each with its three nearest floats on either side (the ties to
  // even and the values just off them), and the specials.
  std::vector<float> x = {0.0f,     -0.0f,  INFINITY, -INFINITY, NAN,   -NAN,     FLT_MAX,   -FLT_MAX,   FLT_MIN,
                          -FLT_MIN, 1e-45f, -1e-45f,  1.0f,      -1.0f, 0x1p-16f, -0x1p-16f, 0x1.8p-16f, -0x1.8p-16f};
  // Counting in halves keeps the loop in integers: twice = 5 stands for 2.5, a tie that rounds to
  // the even 2, and twice = 7 for 3.5, which rounds to 4. The range runs from -32770 to 32770,
  // past both clip limits.
  for (int32_t twice = -2 * 32770; twice <= 2 * 32770; ++twice) {
    float y = static_cast<float>(twice) / 2;
    // Three steps down, then seven values on the way up: three below y, y itself and three above.
    // The neighbours of a tie have to round away from it in their own direction.
    for (int step = 0; step < 3; ++step) y = std::nextafter(y, -INFINITY);
    for (int step = 0; step < 7; ++step, y = std::nextafter(y, INFINITY)) x.push_back(y / 32768);
  }
  uint32_t bits = 12345;  // and a spread of arbitrary bit patterns, NaN payloads among them
  for (int i = 0; i < 200000; ++i) {
    // Unsigned arithmetic wraps, and the start value is fixed, so every run tests the same
    // patterns and a failure can be repeated.
    bits = bits * 1664525u + 1013904223u;
    float f;
    // The bits are copied into the float unchanged, as a numeric conversion could not produce NaN
    // payloads or denormals at will.
    std::memcpy(&f, &bits, sizeof f);
    x.push_back(f);
  }
  // There are 1117586 values with this one, two more than a multiple of 4, 8 or 16.
  x.push_back(0.25f);  // a count that leaves lanes for the scalar tail
  Samples viaVectors(x.size());
  cli::decodeSamples(x.data(), viaVectors.data(), x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // The single-sample function serves as the reference for the batch conversion; its own values
    // are checked in the test before this one.
    ASSERT_EQ(viaVectors[i], cli::decodeSample(x[i])) << "x = " << x[i] << " (" << x[i] * 32768 << " scaled)";
  }
}

// The renderer reads 8- and 16-bit PCM with libsndfile's 16-bit reads and
// everything else as floats through decodeSample; the two must agree on
// every sample value the short reads are taken for.
TEST_F(Cli, ShortReadsGiveTheDecodeRuleWhereverTheyAreTaken) {
  Samples everyValue;
  // The counter is wider than the sample type, because a 16-bit one could not go past 32767 and
  // the loop would not end.
  for (int32_t v = INT16_MIN; v <= INT16_MAX; ++v) everyValue.push_back(static_cast<int16_t>(v));
  struct Case {
    const char* name;
    int format;
    bool exact;
  };
  const Case cases[] = {
      {"16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},   {"16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
      {"16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true}, {"16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, true},
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},   {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, true},
      {"24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},  {"f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
      {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, false},
  };
  for (const Case& c : cases) {
    // The classification is checked for each format, also where it is false. Only the formats
    // declared exact are then written and read both ways.
    EXPECT_EQ(cli::shortReadsAreExact(c.format), c.exact) << c.name;
    if (!c.exact) continue;
    writeSound(c.name, everyValue, 1, c.format);
    SF_INFO info{};
    SNDFILE* f = sf_open(path(c.name).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << c.name;
    ASSERT_EQ(info.frames, static_cast<sf_count_t>(everyValue.size())) << c.name;
    Samples shorts(everyValue.size()), viaFloat(everyValue.size());
    std::vector<float> floats(everyValue.size());
    ASSERT_EQ(sf_readf_short(f, shorts.data(), info.frames), info.frames);
    // The first read has moved the position to the end of the file, so it is set back before the
    // same frames are read as floats.
    sf_seek(f, 0, SEEK_SET);
    ASSERT_EQ(sf_readf_float(f, floats.data(), info.frames), info.frames);
    sf_close(f);
    cli::decodeSamples(floats.data(), viaFloat.data(), floats.size());
    // The two readings are compared with each other and not with everyValue: an 8-bit file cannot
    // hold all the 16-bit values, but both ways of reading it must still agree.
    EXPECT_TRUE(sameSamples(viaFloat, shorts)) << c.name;
  }
}

}  // namespace
}  // namespace luminaural

namespace luminaural {
namespace {

// Wide sources: 24-bit and 32-bit integers (right-justified) and floats, in
// and out of files with libsndfile.
class CliDepth : public Cli {
 protected:
  // Takes interleaved stereo samples as plain integers of the given width. An ASSERT that fails
  // here ends this helper only; the calling test goes on and fails later on the missing file.
  void writeInts(const std::string& name, const std::vector<int32_t>& x, int bits, int format,
                 const char* title = nullptr, int rate = 44100) {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* f = sf_open(path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    if (title) sf_set_string(f, SF_STR_TITLE, title);
    std::vector<int32_t> left(x.size());
    // libsndfile takes integers at full 32-bit scale, so a 24-bit value moves up by 8 bits and 1
    // becomes 256. The shift is done unsigned so that it is well defined for negative samples.
    for (size_t i = 0; i < x.size(); ++i) left[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) << (32 - bits));
    ASSERT_EQ(sf_write_int(f, left.data(), static_cast<sf_count_t>(left.size())), static_cast<sf_count_t>(x.size()));
    sf_close(f);
  }
  // The samples as `bits`-bit integers, and the file's format.
  std::vector<int32_t> readInts(const std::string& name, int bits, int* format = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path(name).c_str(), SFM_READ, &info);
    if (!f) {
      ADD_FAILURE() << name << ": " << sf_strerror(nullptr);
      return {};
    }
    std::vector<int32_t> x(static_cast<size_t>(info.frames * info.channels));
    sf_read_int(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    // Undoes the scaling of writeInts: at 24 bits each value is divided by 256, at 32 bits by 1.
    // For a file no deeper than `bits` the division has no remainder.
    for (auto& v : x) v /= 1 << (32 - bits);
    if (format) *format = info.format;
    return x;
  }
  int formatOf(const std::string& name) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path(name).c_str(), SFM_READ, &info);
    // 0 is no valid format, so an output that does not open fails the comparison with the expected
    // one.
    if (!f) return 0;
    sf_close(f);
    return info.format;
  }
};

// Music with every low bit in use, a 24-bit tone at -60 dBFS on the right.
std::vector<int32_t> music24(size_t frames) {
  const Samples base = testing::musicalSignal(frames, 8);
  std::vector<int32_t> x(base.size());
  testing::Noise noise(5);
  for (size_t i = 0; i < x.size(); ++i) {
    // The 16-bit music supplies the upper bits, and noise from -128 to 127 fills the 8 below them.
    // Without it the low bits would be zero, and losing them would go unnoticed.
    x[i] = base[i] * 256 + static_cast<int32_t>(noise.between(0, 255)) - 128;
    // Odd indexes are the right channel, where the music is replaced by a sine with a thousandth
    // of the full-scale amplitude, about 8389 steps of 24 bits.
    if (i % 2) x[i] = static_cast<int32_t>(std::lround(8388607e-3 * std::sin(static_cast<double>(i / 2) * 0.0627)));
  }
  return x;
}

TEST_F(CliDepth, EachSourceIsWrittenAtItsDepthWhereTheFormatHoldsIt) {
  const std::vector<int32_t> x = music24(3000);
  writeInts("in24.flac", x, 24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  writeInts("in32.wav", x, 24, SF_FORMAT_WAV | SF_FORMAT_PCM_32);  // written left-justified: a 32-bit file
  std::vector<float> floats(x.size());
  // The factor of 1.5 lets loud passages go beyond full scale, which float files can hold.
  for (size_t i = 0; i < x.size(); ++i) floats[i] = static_cast<float>(x[i]) / 8388608.0f * 1.5f;
  ASSERT_TRUE(testing::writeFloatWav(path("inf.wav"), floats, 2));
  writeSound("in16.wav", testing::musicalSignal(3000, 2), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const struct {
    const char* args;
    int format;           // of the output; 0: refused
    const char* summary;  // in the summary, or "" for none of the depth words
  } cases[] = {
      {"in24.flac out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "written as 24-bit PCM"},
      {"in24.flac out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "written as 24-bit PCM"},
      {"in24.flac out.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, "written as 24-bit PCM"},
      {"in24.flac out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "reduced to 16 bits from a 24-bit source"},
      {"--bits 16 in24.flac out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "reduced to 16 bits from a 24-bit source"},
      {"--bits float in24.flac out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "written as float"},
      {"--bits 32 in24.flac out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, "written as 32-bit PCM"},
      {"--bits 32 in24.flac out.flac", 0, "cannot hold 32-bit samples (FLAC holds up to 24 bits)"},
      {"--bits 24 in24.flac out.mp3", 0, "cannot hold 24-bit samples"},
      {"in32.wav out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "written as 32-bit PCM"},
      {"in32.wav out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "written as 24-bit PCM"},
      {"inf.wav out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "written as float"},
      {"inf.wav out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "written as float"},
      {"inf.wav out.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, "written as float"},
      {"inf.wav out.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, "written as float"},
      {"inf.wav out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "written as 24-bit PCM"},
      {"in16.wav out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ""},
      {"--bits 24 in16.wav out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "written as 24-bit PCM"},
  };
  for (const auto& c : cases) {
    std::string args = c.args;
    // Finds the last two words of the arguments, the input and the output; what comes before them
    // is flags. For "in24.flac out.flac" the last space is at 9 and there is no earlier one, so
    // rfind gives npos, adding 1 wraps it to 0, and the input starts at 0 with no flags.
    const size_t in = args.rfind(' ', args.rfind(' ') - 1) + 1, out = args.rfind(' ') + 1;
    const std::string output = args.substr(out);
    const Outcome r = run("-y " + args.substr(0, in) + path(args.substr(in, out - 1 - in)) + " " + path(output));
    if (c.format == 0) {
      EXPECT_EQ(r.status, 2) << "a --bits the output cannot hold is a usage error: " << c.args;
      // This depends on the removal below: an earlier case has already written out.flac, and were
      // it still there, the refused case would seem to have made it.
      EXPECT_EQ(access(path(output).c_str(), F_OK), -1) << c.args;
    } else {
      ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
      EXPECT_EQ(formatOf(output), c.format) << c.args;
      std::remove(path(output).c_str());
    }
    if (*c.summary) {
      EXPECT_NE(r.err.find(c.summary), std::string::npos) << c.args << ": " << r.err;
    } else {
      // A 16-bit source written at 16 bits is the ordinary case, and the summary says nothing
      // about depth.
      EXPECT_EQ(r.err.find("written as"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("reduced"), std::string::npos) << r.err;
    }
  }
  // Raw samples are 16-bit by definition, so a depth given with --raw is a usage error.
  EXPECT_EQ(run("--raw --bits 24 - -").status, 2);
}

// The 16-bit views and the chain's outputs on them, by the per-frame reference.
struct ViewsAndChain {
  // q holds the 16-bit samples the chain sees and y what it makes of them. The difference y - q is
  // what the deeper formats add to the original samples.
  Samples q, y;
};
ViewsAndChain chainOn(Samples q, MixOutput output = MixOutput::kEnhanced) {
  // Computed before q is moved into the result, since a moved-from vector could no longer serve as
  // input.
  Samples y = testing::referenceOutput(q, kDefaultHarmonicLevel, output);
  return {std::move(q), std::move(y)};
}

TEST_F(CliDepth, TwentyFourBitsKeepTheirLowBitsAndAddOnlyTheSixteenBitPart) {
  const std::vector<int32_t> x = music24(40000);
  writeInts("in.flac", x, 24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  Samples q(x.size());
  // A 24-bit integer fits a float exactly, so the only rounding is the one decodeSample does to
  // reach 16 bits.
  for (size_t i = 0; i < x.size(); ++i) q[i] = cli::decodeSample(static_cast<float>(x[i]) / 8388608.0f);
  for (const bool listen : {false, true}) {
    const ViewsAndChain c = chainOn(q, listen ? MixOutput::kAddedOnly : MixOutput::kEnhanced);
    const std::string name = listen ? "listen.flac" : "out.flac";
    ASSERT_EQ(run(std::string("-q -y ") + (listen ? "--listen " : "") + path("in.flac") + " " + path(name)).status, 0);
    const std::vector<int32_t> out = readInts(name, 24);
    ASSERT_EQ(out.size(), x.size());
    size_t lowBitsKept = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      if (listen) {
        // With --listen the original is left out, so the output is the chain's 16-bit result
        // alone, scaled up by 256.
        ASSERT_EQ(out[i], 256 * c.y[i]) << i;
        continue;
      }
      // The original keeps its full precision and gets the chain's change in 16-bit steps of 256.
      // For x = 1000 the view is 4; if the chain gave 10, the output would be 1000 + 256 * 6 =
      // 2536, whose low 8 bits, 232, are those of 1000.
      ASSERT_EQ(out[i] - x[i], 256 * (c.y[i] - c.q[i])) << i;
      // Counts outputs that are not plain 16-bit values, to show that the source really had low
      // bits to keep.
      if (out[i] % 256 != 0) ++lowBitsKept;
    }
    if (!listen) {
      EXPECT_GT(lowBitsKept, x.size() / 2);
    }
  }
  // --bits 16 is today's rule: the views through the chain.
  ASSERT_EQ(run("-q -y --bits 16 " + path("in.flac") + " " + path("out16.flac")).status, 0);
  EXPECT_TRUE(sameSamples(chainOn(q).y, readSound("out16.flac")));
  // Threads change no byte at this depth either.
  ASSERT_EQ(run("-q -y --threads 1 " + path("in.flac") + " " + path("one.wav")).status, 0);
  ASSERT_EQ(run("-q -y --threads 4 --block-frames 100 " + path("in.flac") + " " + path("four.wav")).status, 0);
  ASSERT_EQ(run("-q -y --threads 1 --block-frames 100 " + path("in.flac") + " " + path("one100.wav")).status, 0);
  // These two runs differ only in the number of threads, so the files can be compared byte for
  // byte, headers included. The FLAC and WAV outputs below can agree only in their samples.
  EXPECT_EQ(slurp(path("four.wav")), slurp(path("one100.wav")));
  EXPECT_EQ(readInts("one.wav", 24), readInts("out.flac", 24));
}

// A 32-bit file whose samples lie at, just above and just below half
// steps of the 16-bit view, at every magnitude the music reaches: both the
// default render (32 bits kept) and --bits 16 take the views x / 65536
// rounded to nearest, halves to even.
TEST_F(CliDepth, ThirtyTwoBitViewsRoundHalvesToEvenInEveryPath) {
  const Samples base = testing::musicalSignal(20000, 8);
  std::vector<int32_t> x(base.size());
  Samples q(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // Each value lies half a 16-bit step above the music, shifted by -1, 0 or 1 in turn, so ties
    // and their closest neighbours on both sides are all present.
    const int64_t v = int64_t{base[i]} * 65536 + 32768 + static_cast<int64_t>(i % 3) - 1;
    x[i] = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
    // The rule from its definition: floor of x / 65536, up past a half or
    // at a half to even.
    const int64_t floor = (int64_t{x[i]} - ((int64_t{x[i]} % 65536 + 65536) % 65536)) / 65536;
    const int64_t rest = int64_t{x[i]} - 65536 * floor;
    // The upper limit matters when rounding up from 32767, which would give a value that 16 bits
    // cannot hold.
    q[i] = static_cast<int16_t>(
        std::min<int64_t>(floor + (rest > 32768 || (rest == 32768 && floor % 2 != 0) ? 1 : 0), 32767));
  }
  writeInts("in32.wav", x, 32, SF_FORMAT_WAV | SF_FORMAT_PCM_32);
  const ViewsAndChain c = chainOn(q);
  ASSERT_EQ(run("-q -y " + path("in32.wav") + " " + path("out32.wav")).status, 0);
  const std::vector<int32_t> out = readInts("out32.wav", 32);
  ASSERT_EQ(out.size(), x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // Worked out in 64 bits because the sum can go beyond 32 bits; the renderer is expected to
    // limit it there and not to wrap round.
    const int64_t exact = int64_t{x[i]} + 65536 * int64_t{c.y[i] - c.q[i]};
    ASSERT_EQ(out[i], std::clamp<int64_t>(exact, INT32_MIN, INT32_MAX)) << "sample " << i << " of " << x[i];
  }
  ASSERT_EQ(run("-q -y --bits 16 " + path("in32.wav") + " " + path("out16.wav")).status, 0);
  EXPECT_TRUE(sameSamples(c.y, readSound("out16.wav")));
}

TEST_F(CliDepth, FloatFilesKeepWhatTheViewDrops) {
  const Samples base = testing::musicalSignal(30000, 9);
  std::vector<float> x(base.size());
  Samples q(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // Above full scale (peaks near +6 dBFS) and below the 16-bit step.
    x[i] = static_cast<float>(base[i]) / 32768.0f * 3.0f + static_cast<float>(i % 7) * 1e-6f;
    // The first 5000 frames are a tone of about 0.03 of a 16-bit step, so every view of it is 0.
    if (i / 2 < 5000) x[i] = 1e-6f * static_cast<float>(std::sin(static_cast<double>(i / 2) * 0.1));  // -120 dBFS first
    q[i] = cli::decodeSample(x[i]);
  }
  ASSERT_TRUE(testing::writeFloatWav(path("in.wav"), x, 2));
  const ViewsAndChain c = chainOn(q);
  ASSERT_EQ(run("-q -y " + path("in.wav") + " " + path("out.wav")).status, 0);
  const std::vector<float> out = readFloats("out.wav");
  ASSERT_EQ(out.size(), x.size());
  float peak = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    // Calculated in double and rounded to float once, so the comparison can ask for exact
    // equality.
    const auto expected = static_cast<float>(static_cast<double>(x[i]) + (c.y[i] - c.q[i]) / 32768.0);
    ASSERT_EQ(out[i], expected) << "sample " << i << " of " << x[i] << ", view " << c.q[i] << ", chain " << c.y[i];
    if (i / 2 < 5000) {
      // With views of 0 from the very start the chain has nothing to work on, so the quiet tone
      // must come through bit for bit.
      ASSERT_EQ(out[i], x[i]) << "-120 dBFS passes unchanged, " << i;
    }
    peak = std::max(peak, std::fabs(out[i]));
  }
  EXPECT_GT(peak, 1.3f);  // beyond full scale, unclipped
}

TEST_F(CliDepth, CollectionsAndContinuousRendersKeepTheDepthAndTags) {
  const std::vector<int32_t> x = music24(20000);
  // The cut is at sample 18000, which is frame 9000. That is 15 blocks of 576 and 360 frames more,
  // so a block of the expected stream runs across the join between the songs.
  const std::vector<int32_t> first(x.begin(), x.begin() + 18000), second(x.begin() + 18000, x.end());
  writeInts("a.flac", first, 24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "Side A");
  writeInts("b.flac", second, 24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  const Outcome r = run("--continuous " + path("a.flac") + " " + path("b.flac") + " --output-dir " + path("out"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("2 written as 24-bit"), std::string::npos) << r.err;
  // One stream through both, as the stream's own 24-bit edges give it.
  EnhancerStream stream;
  std::vector<int32_t> expected = x;
  for (size_t at = 0; at < expected.size() / 2; at += 576) {
    stream.processPcm(expected.data() + 2 * at, static_cast<int32_t>(std::min<size_t>(576, expected.size() / 2 - at)),
                      24);
  }
  std::vector<int32_t> got = readInts("out/a.flac", 24);
  const std::vector<int32_t> more = readInts("out/b.flac", 24);
  got.insert(got.end(), more.begin(), more.end());
  EXPECT_EQ(got, expected);
  SF_INFO info{};
  SNDFILE* f = sf_open(path("out/a.flac").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  const char* title = sf_get_string(f, SF_STR_TITLE);
  // The string belongs to the open file, so it is read and compared before sf_close. A missing
  // title is turned into an empty string, which fails the comparison with a readable message.
  EXPECT_STREQ(title ? title : "", "Side A");
  sf_close(f);
}

TEST_F(CliDepth, AboveFiftyKilohertzThreadsNeverChangeTheBytes) {
  // Long enough for several of the renderer's buffers, each cut into spans
  // and segments on its threads; the expected output is the stream's, block
  // by block, delayed by its latency and ended on silence.
  const size_t frames = 600001;
  std::vector<int32_t> x = music24(frames);
  // Loud on the left, so the effect clips there.
  for (size_t i = 0; i < x.size(); i += 2) x[i] = std::clamp(x[i] * 3, -8388608, 8388607);
  for (const int rate : {88200, 192000}) {
    SCOPED_TRACE(::testing::Message() << rate << " Hz");
    writeInts("in.wav", x, 24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, nullptr, rate);
    EnhancerStream stream;
    stream.setSampleRate(rate);
    const auto lag = static_cast<size_t>(stream.latency());
    std::vector<int32_t> expected = x;
    // The stream gives its output late by `lag` frames, so as many frames of silence are added to
    // push the last of the music out.
    expected.resize(2 * (frames + lag), 0);
    for (size_t at = 0; at < frames; at += 576) {
      stream.processPcm(expected.data() + 2 * at, static_cast<int32_t>(std::min<size_t>(576, frames - at)), 24);
    }
    stream.processPcm(expected.data() + 2 * frames, static_cast<int32_t>(lag), 24);
    // The first `lag` frames came out before the music did. Dropping them lines the expected
    // output up with the input and brings it back to the original number of frames.
    expected.erase(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(2 * lag));
    // The clip count: outputs of the 16-bit chain on the views at a 16-bit
    // limit where the delayed view is not, the tail's included.
    EnhancerStream sixteen;
    sixteen.setSampleRate(rate);
    Samples views(2 * (frames + lag), 0);
    for (size_t i = 0; i < x.size(); ++i) views[i] = sampleFromPcm(x[i], 24);
    Samples chained = views;
    for (size_t at = 0; at < frames + lag; at += 576) {
      sixteen.process(chained.data() + 2 * at, static_cast<int32_t>(std::min<size_t>(576, frames + lag - at)));
    }
    int64_t clips = 0;
    for (size_t i = 0; i < chained.size(); ++i) {
      // The view that belongs to an output lies `lag` frames, or 2 * lag samples, earlier; before
      // that the delay holds silence.
      const int16_t dry = i < 2 * lag ? 0 : views[i - 2 * lag];
      // An output at a limit counts only if its view was not already there: 32767 from a view of
      // 30000 is a clip, 32767 from 32767 is not.
      clips += (chained[i] == INT16_MAX || chained[i] == INT16_MIN) && chained[i] != dry;
    }
    ASSERT_GT(clips, 0) << "the music no longer clips: the count is untested";
    for (const char* threads : {"1", "3", "4"}) {
      const Outcome r = run(std::string("-y --threads ") + threads + " " + path("in.wav") + " " + path("out.wav"));
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<int32_t> out = readInts("out.wav", 24);
      ASSERT_EQ(out.size(), expected.size()) << threads << " threads";
      // The sizes were found equal just above, so the comparison cannot run past the end of the
      // expected samples. It reports the place of the first difference instead of printing a
      // million values.
      const auto differ = std::mismatch(out.begin(), out.end(), expected.begin());
      EXPECT_TRUE(differ.first == out.end())
          << threads << " threads: first difference at frame " << (differ.first - out.begin()) / 2;
      EXPECT_NE(r.err.find("; " + std::to_string(clips) + " samples clipped by the effect"), std::string::npos)
          << threads << " threads, " << clips << " expected: " << r.err;
    }
  }
}

TEST_F(CliDepth, AContinuousRenderAbove50kHzIsTheAlbumJoinedIntoOneFile) {
  // The view's filters carry from song to song, so the songs' outputs
  // joined are the joined album's output: at 16 and 24 bits, one and two
  // halvings, with a song shorter than the filters' delay (122 frames at
  // 96 kHz, 270 at 192 kHz) in the middle.
  const std::vector<int32_t> music = music24(30000);
  // Together exactly the 30000 frames of the album. The 100-frame song is over before its first
  // sample has come through the filters, so its output can only be completed with audio from the
  // next song.
  const size_t lengths[] = {12000, 100, 17900};
  for (const int rate : {96000, 192000}) {
    for (const int bits : {16, 24}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << bits << " bits");
      const std::string dir = std::to_string(rate) + "-" + std::to_string(bits) + "/";
      const int format = SF_FORMAT_FLAC | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
      // A copy for each pass, since the 16-bit case scales the samples down and the next pass
      // needs the full 24 bits again.
      std::vector<int32_t> album(music);
      if (bits == 16) {
        for (auto& v : album) v /= 256;
      }
      std::filesystem::create_directories(path(dir));
      writeInts(dir + "album.flac", album, bits, format, nullptr, rate);
      std::string songs;
      size_t at = 0;
      for (size_t k = 0; k < std::size(lengths); ++k) {
        const std::string name = dir + "song" + std::to_string(k) + ".flac";
        // Offsets are in frames and the samples interleaved, hence the factor of 2 here and in the
        // length.
        const auto from = album.begin() + static_cast<std::ptrdiff_t>(2 * at);
        writeInts(name, std::vector<int32_t>(from, from + static_cast<std::ptrdiff_t>(2 * lengths[k])), bits, format,
                  nullptr, rate);
        songs += " " + path(name);
        at += lengths[k];
      }
      // The album rendered as one file is the reference, so this test checks that splitting makes
      // no difference and leaves the sound itself to the other tests.
      ASSERT_EQ(run("-q " + path(dir + "album.flac") + " " + path(dir + "joined.flac")).status, 0);
      const Outcome r = run("-q --continuous" + songs + " --output-dir " + path(dir + "out"));
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<int32_t> played;
      for (size_t k = 0; k < std::size(lengths); ++k) {
        const std::vector<int32_t> song = readInts(dir + "out/song" + std::to_string(k) + ".flac", bits);
        // Each song must keep its own length, also the shortest. Without this, frames moved from
        // one song into its neighbour would not show, as the joined samples would still be the
        // same.
        EXPECT_EQ(song.size(), 2 * lengths[k]);
        played.insert(played.end(), song.begin(), song.end());
      }
      const std::vector<int32_t> joined = readInts(dir + "joined.flac", bits);
      ASSERT_EQ(played.size(), joined.size());
      for (size_t i = 0; i < joined.size(); ++i) {
        ASSERT_EQ(played[i], joined[i]) << "first difference at frame " << i / 2 << (i % 2 ? ", right" : ", left");
      }
    }
  }
}

}  // namespace
}  // namespace luminaural
