// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The LV2 bundle, through real hosts (lilv's lv2ls, lv2info and lv2apply,
// and lv2file) and directly through its descriptor.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "enhancer/frame_processor.h"
#include "hosts/daw/host_model.h"
#include "tests/signals.h"
#include "tests/sound_files.h"

namespace luminaural {
namespace {

using testing::Samples;

// Feeds a known 16-bit stream to the plug-in and demands the same samples, bit for bit, that a
// reference computes. One fixture reaches the plug-in through command-line hosts in child
// processes and compares files with the renderer's output. The other opens the binary itself,
// calls the descriptor's functions and compares with enhanceFramesReference, an EnhancerStream or
// dawhost::playedStream. Ports are addressed by number: 0 and 1 are the inputs, 2 and 3 the
// outputs, 4 to 6 the harmonics, listen and enabled controls, 7 the position events and 8 the
// latency. An instance is instantiated, connected, activated, run block by block and cleaned up
// before its library is closed.
constexpr char kUri[] = "urn:luminaural:enhancer";

// What the hosts' command lines start with (a sanitizer runtime to preload,
// when the plug-in is built with one).
#ifndef LUMINAURAL_HOST_PREFIX
#define LUMINAURAL_HOST_PREFIX ""
#endif

// A file that can't be opened reads as an empty string, so callers notice a missing file by its
// size or by a search that finds nothing.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The temporary directory is made once and shared by the tests of this fixture, which reuse its
// file names; two tests run at once in one process would overwrite each other's files.
class Lv2Hosts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/luminaural-lv2-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The child processes inherit the variable, and the 1 replaces a value already set, so the
    // hosts look for bundles where the build put this one and not among those installed on the
    // machine.
    setenv("LV2_PATH", LUMINAURAL_LV2_PATH, 1);
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static std::string path(const std::string& name) { return dir_ + "/" + name; }

  // Runs a command line, returning its standard output; fails on a non-zero
  // exit.
  static std::string run(const std::string& command) {
    // Each call overwrites the captures of the one before. The returned string is a copy, so it
    // stays valid after the next run.
    const std::string out = path("stdout");
    const int status = std::system((command + " >" + out + " 2>" + path("stderr")).c_str());
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
    // After a failure the caller still gets whatever the command printed.
    EXPECT_EQ(status, 0) << command << "\n" << slurp(path("stderr"));
    return slurp(out);
  }

  // Static because the suite's set-up runs before a fixture object exists; inline lets it be
  // defined here.
  static inline std::string dir_;
};

TEST_F(Lv2Hosts, ListAndDescribeThePlugin) {
  // The prefix and the command are joined as adjacent literals, so a prefix that isn't empty must
  // be a string literal and end in a space.
  EXPECT_NE(run(LUMINAURAL_HOST_PREFIX "lv2ls").find(kUri), std::string::npos);
  const std::string info = run(std::string(LUMINAURAL_HOST_PREFIX "lv2info ") + kUri);
  // The run of spaces is part of what is matched: it follows the column layout of lv2info's
  // output.
  EXPECT_NE(info.find("Name:              Luminaural"), std::string::npos) << info;
  EXPECT_NE(info.find("hardRTCapable"), std::string::npos) << info;
  for (const char* port :
       {"in_left", "in_right", "out_left", "out_right", "harmonics", "listen", "enabled", "latency"}) {
    EXPECT_NE(info.find(port), std::string::npos) << port;
  }
}

// The description is filled in at build time: hosts must read the controls'
// documented ranges and defaults, and the latency's documented maximum (at
// 352.8 and 384 kHz).
TEST_F(Lv2Hosts, TheDescriptionGivesTheDocumentedRangesAndDefaults) {
  const std::string info = run(std::string(LUMINAURAL_HOST_PREFIX "lv2info ") + kUri);
  const struct {
    const char* symbol;
    double minimum, maximum, defaultValue;  // NaN: none
  } ports[] = {{"harmonics", 0, 100, 28}, {"listen", 0, 1, 0}, {"enabled", 0, 1, 1}, {"latency", 0, 558, NAN}};
  for (const auto& p : ports) {
    // The newline ends the match at the whole symbol, so a longer symbol that begins with the same
    // letters isn't taken for it.
    const size_t at = info.find(std::string("Symbol:      ") + p.symbol + "\n");
    ASSERT_NE(at, std::string::npos) << p.symbol;
    // The port's section runs up to the next "Port " heading. For the last port there is none:
    // find gives npos, the length comes out far too large and substr cuts it at the end of the
    // text.
    const std::string port = info.substr(at, info.find("Port ", at) - at);
    // Reads the number after the field's name; atof skips the padding between them. A field that
    // isn't printed gives NaN, which equals nothing, so a missing minimum or maximum fails the
    // comparisons below.
    const auto value = [&port](const char* field) {
      const size_t f = port.find(field);
      return f == std::string::npos ? NAN : std::atof(port.c_str() + f + std::strlen(field));
    };
    EXPECT_EQ(value("Minimum:"), p.minimum) << p.symbol;
    EXPECT_EQ(value("Maximum:"), p.maximum) << p.symbol;
    // NaN is unequal even to itself, so "no default" needs a check of its own: the latency is an
    // output and must state none.
    if (std::isnan(p.defaultValue)) {
      EXPECT_TRUE(std::isnan(value("Default:"))) << p.symbol;
    } else {
      EXPECT_EQ(value("Default:"), p.defaultValue) << p.symbol;
    }
  }
}

TEST_F(Lv2Hosts, RenderExactlyAsTheRendererDoesWithEveryControl) {
  // 16-bit samples, given to the hosts as floats of value / 32768.
  const Samples input = testing::worstCaseStream(60000, 51);
  {
    std::ofstream raw(path("in.raw"), std::ios::binary);
    // Two bytes for each 16-bit sample, left and right interleaved, in the machine's byte order.
    raw.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(2 * input.size()));
  }
  std::vector<float> floats(input.size());
  // Exact: a 16-bit value fits in a float's 24-bit significand and 32768 is a power of two.
  // Multiplying by 32768 later gives the integer back without rounding.
  for (size_t i = 0; i < input.size(); ++i) floats[i] = static_cast<float>(input[i]) / 32768.0f;
  ASSERT_TRUE(testing::writeFloatWav(path("in.wav"), floats, 2));

  // The renderer's flags, and the same controls as each host spells them.
  const struct {
    const char* renderer;
    const char* lv2apply;
    const char* lv2file;
  } cases[] = {
      {"", "", ""},
      {"--harmonics 73", "-c harmonics 73", "-p harmonics:73"},
      {"--harmonics 0", "-c harmonics 0", "-p harmonics:0"},
      {"--listen", "-c listen 1", "-p listen:1"},
      {"--bypass", "-c enabled 0", "-p enabled:0"},
  };
  for (const auto& c : cases) {
    // The renderer's output is the reference for this case. It gets the integers themselves, while
    // the hosts get the float WAV of the same samples.
    run(std::string(LUMINAURAL_CLI_PATH) + " -q -y --raw " + c.renderer + " " + path("in.raw") + " " + path("cli.raw"));
    const std::string cliBytes = slurp(path("cli.raw"));
    ASSERT_EQ(cliBytes.size(), 2 * input.size());
    Samples expected(input.size());
    std::memcpy(expected.data(), cliBytes.data(), cliBytes.size());
    // Without this check a plug-in that merely copied its input could pass. Bypass is left out
    // because there an unchanged stream is a valid result.
    if (std::string(c.renderer) != "--bypass") {
      ASSERT_FALSE(testing::sameSamples(input, expected)) << "the effect changed nothing; the test would prove nothing";
    }

    // The URI must stay the last word and the paths free of spaces, because the output's name is
    // cut out of this command line below.
    const std::string hosts[] = {
        "lv2apply " + std::string(c.lv2apply) + " -i " + path("in.wav") + " -o " + path("lv2apply.wav") + " " + kUri,
        "lv2file " + std::string(c.lv2file) + " -i " + path("in.wav") + " -o " + path("lv2file.wav") + " " + kUri,
    };
    for (const std::string& host : hosts) {
      // Both outputs of the previous case go first; otherwise a host that wrote nothing would be
      // judged by an old file.
      std::remove(path("lv2apply.wav").c_str());
      std::remove(path("lv2file.wav").c_str());
      run(LUMINAURAL_HOST_PREFIX + host);
      // Takes the text between " -o " and the last space: from "... -o /tmp/d/lv2file.wav urn:x"
      // it gets "/tmp/d/lv2file.wav". The 4 is the length of " -o ", once to step over it and once
      // to take it off the length.
      const std::string output = host.substr(host.find(" -o ") + 4, host.rfind(' ') - host.find(" -o ") - 4);
      SF_INFO outInfo{};
      SNDFILE* o = sf_open(output.c_str(), SFM_READ, &outInfo);
      ASSERT_NE(o, nullptr) << host;
      ASSERT_EQ(outInfo.channels, 2);
      std::vector<float> rendered(static_cast<size_t>(outInfo.frames) * 2);
      sf_read_float(o, rendered.data(), static_cast<sf_count_t>(rendered.size()));
      sf_close(o);
      // Equal lengths are part of the test: a host run that lost or added frames fails here before
      // samples are compared.
      ASSERT_EQ(rendered.size(), expected.size()) << host;
      Samples asIntegers(rendered.size());
      for (size_t i = 0; i < rendered.size(); ++i) {
        const float scaled = rendered[i] * 32768.0f;
        // The cast drops a fraction, so a value off the 16-bit grid must be caught before it: 0.5
        // scales to 16384 and passes, while 16384.25 would become 16384 and differ from itself
        // uncast.
        ASSERT_EQ(scaled, static_cast<float>(static_cast<int16_t>(scaled)))
            << host << ": sample " << i << " is " << rendered[i] << ", not n / 32768";
        asIntegers[i] = static_cast<int16_t>(scaled);
      }
      EXPECT_TRUE(testing::sameSamples(expected, asIntegers)) << host;
    }
  }
}

// The plug-in loaded directly, as a host does, to drive instances by hand.
class Lv2Plugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every function at once, so an undefined symbol fails here with a message
    // and not in the middle of a run. RTLD_LOCAL keeps the plug-in's symbols from serving
    // libraries loaded later.
    library_ = dlopen(LUMINAURAL_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    // The descriptor lives in the library, so it and every instance made from it must be done with
    // before TearDown closes the library.
    descriptor_ = entry(0);
    ASSERT_NE(descriptor_, nullptr);
    EXPECT_STREQ(descriptor_->URI, kUri);
    // A null descriptor ends the list for hosts, which count the index up from 0; the bundle's
    // binary thus holds exactly one plug-in.
    EXPECT_EQ(entry(1), nullptr);
  }
  void TearDown() override {
    // gtest calls this after a failed SetUp too, when the library may not have been opened.
    if (library_) dlclose(library_);
  }

  // One instance with its signal and what it should produce. An instance running in place uses
  // left and right for input and output alike, and its outLeft and outRight stay empty.
  struct Stream {
    LV2_Handle handle;
    std::vector<float> left, right, outLeft, outRight;
    EnhancerState reference;
    Samples expected;
  };

  void* library_ = nullptr;
  const LV2_Descriptor* descriptor_ = nullptr;
};

TEST_F(Lv2Plugin, InstancesKeepTheirOwnStateAndMayRunInPlace) {
  constexpr size_t kFrames = 50000;
  EffectSettings settings{0, 0};
  initEffectSettings(settings);
  Stream streams[2];
  for (size_t k = 0; k < 2; ++k) {
    Stream& s = streams[k];
    // The seeds differ (60 and 61), so the streams do too, and state leaking from one instance
    // into the other would change its output.
    const Samples input = testing::worstCaseStream(kFrames, static_cast<uint32_t>(60 + k));
    s.left.resize(kFrames);
    s.right.resize(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
      s.left[i] = static_cast<float>(input[2 * i]) / 32768.0f;
      s.right[i] = static_cast<float>(input[2 * i + 1]) / 32768.0f;
    }
    s.expected = input;
    // Processes the copy of the input in place, in a single call. The plug-in must match it
    // however its own blocks are cut.
    enhanceFramesReference(s.reference, settings, s.expected.data(), static_cast<int32_t>(kFrames));
    // No feature list is passed, and ports 4 to 8 stay unconnected throughout this test: the
    // plug-in has to run without them, at the default settings.
    s.handle = descriptor_->instantiate(descriptor_, 44100, LUMINAURAL_LV2_PATH, nullptr);
    ASSERT_NE(s.handle, nullptr);
    if (k == 0) {
      // The first instance writes its output over its input.
      descriptor_->connect_port(s.handle, 0, s.left.data());
      descriptor_->connect_port(s.handle, 1, s.right.data());
      descriptor_->connect_port(s.handle, 2, s.left.data());
      descriptor_->connect_port(s.handle, 3, s.right.data());
    } else {
      s.outLeft.resize(kFrames);
      s.outRight.resize(kFrames);
      descriptor_->connect_port(s.handle, 0, s.left.data());
      descriptor_->connect_port(s.handle, 1, s.right.data());
      descriptor_->connect_port(s.handle, 2, s.outLeft.data());
      descriptor_->connect_port(s.handle, 3, s.outRight.data());
    }
    descriptor_->activate(s.handle);
  }

  // Both run at once, in turns, in blocks of differing lengths (0 too), the
  // ports re-pointed for each block as hosts do.
  testing::Noise sizes(3);
  size_t at[2] = {0, 0};
  while (at[0] < kFrames || at[1] < kFrames) {
    for (size_t k = 0; k < 2; ++k) {
      Stream& s = streams[k];
      // Capped at what is left: with 49000 frames done, a draw of 2500 becomes 1000. An instance
      // that has finished goes on being run with 0 frames until the other one is done too.
      const size_t n = std::min<size_t>(sizes.between(0, 3000), kFrames - at[k]);
      float* outL = k == 0 ? s.left.data() : s.outLeft.data();
      float* outR = k == 0 ? s.right.data() : s.outRight.data();
      descriptor_->connect_port(s.handle, 0, s.left.data() + at[k]);
      descriptor_->connect_port(s.handle, 1, s.right.data() + at[k]);
      descriptor_->connect_port(s.handle, 2, outL + at[k]);
      descriptor_->connect_port(s.handle, 3, outR + at[k]);
      descriptor_->run(s.handle, static_cast<uint32_t>(n));
      at[k] += n;
    }
  }
  for (size_t k = 0; k < 2; ++k) {
    Stream& s = streams[k];
    const std::vector<float>& outL = k == 0 ? s.left : s.outLeft;
    const std::vector<float>& outR = k == 0 ? s.right : s.outRight;
    Samples got(2 * kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
      got[2 * i] = static_cast<int16_t>(outL[i] * 32768.0f);
      got[2 * i + 1] = static_cast<int16_t>(outR[i] * 32768.0f);
    }
    EXPECT_TRUE(testing::sameSamples(s.expected, got)) << "instance " << k;
    // LV2 lets a plug-in leave deactivate null, so it is checked before the call; cleanup is
    // required.
    descriptor_->deactivate ? descriptor_->deactivate(s.handle) : void();
    descriptor_->cleanup(s.handle);
  }
}

TEST_F(Lv2Plugin, ControlPortsReachTheStreamAtTheNextRun) {
  constexpr size_t kFrames = 30000, kBlock = 500;
  const Samples input = testing::worstCaseStream(kFrames, 71);
  std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    left[i] = floatFromSample(input[2 * i]);
    right[i] = floatFromSample(input[2 * i + 1]);
  }
  LV2_Handle h = descriptor_->instantiate(descriptor_, 44100, LUMINAURAL_LV2_PATH, nullptr);
  ASSERT_NE(h, nullptr);
  float harmonics = 28, listen = 0, enabled = 1;
  // The control ports are connected once, by address. The loop below then changes only the
  // variables, which must outlive the instance.
  descriptor_->connect_port(h, 4, &harmonics);
  descriptor_->connect_port(h, 5, &listen);
  descriptor_->connect_port(h, 6, &enabled);
  descriptor_->activate(h);

  // A host's values, block by block: levels off the grid and out of range,
  // switches with values other than 0 and 1.
  const struct {
    // A switch is on above 0.5, so a listen of 0.7 counts as on and an enabled of -1 as bypassed.
    // The levels 250 and -3 lie outside the control's range of 0 to 100.
    float harmonics, listen, enabled;
  } blocks[] = {{28, 0, 1}, {72.6f, 0, 1}, {72.6f, 0.7f, 1}, {250, 0.7f, 1}, {-3, 0, 0}, {50, 0, -1}, {50, 0, 1}};
  EnhancerStream model;
  Samples expected = input;
  for (size_t at = 0, b = 0; at < kFrames; at += kBlock, ++b) {
    // Each row holds for 6 blocks, or 3000 frames. The 60 blocks make ten such spans: rows 0 to 6,
    // then 0 to 2 again, so the step from the last row back to the first is covered as well.
    const auto& v = blocks[(b / 6) % 7];
    harmonics = v.harmonics;
    listen = v.listen;
    enabled = v.enabled;
    descriptor_->connect_port(h, 0, left.data() + at);
    descriptor_->connect_port(h, 1, right.data() + at);
    descriptor_->connect_port(h, 2, outLeft.data() + at);
    descriptor_->connect_port(h, 3, outRight.data() + at);
    descriptor_->run(h, kBlock);
    // Set before the model processes the same block, so the plug-in must apply a changed control
    // from the first frame of the run that sees it. The model has a bypass flag, the inverse of
    // the enabled port.
    model.setControls({harmonicLevelFrom(v.harmonics), v.listen > 0.5f, !(v.enabled > 0.5f)});
    model.process(expected.data() + 2 * at, kBlock);
  }
  Samples got(2 * kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    got[2 * i] = sampleFromFloat(outLeft[i]);
    got[2 * i + 1] = sampleFromFloat(outRight[i]);
  }
  EXPECT_TRUE(testing::sameSamples(expected, got));
  descriptor_->cleanup(h);
}

TEST_F(Lv2Plugin, ActivateStartsTheStreamAfresh) {
  LV2_Handle h = descriptor_->instantiate(descriptor_, 48000, LUMINAURAL_LV2_PATH, nullptr);
  ASSERT_NE(h, nullptr);
  const Samples input = testing::worstCaseStream(4000, 70);
  // Each output vector holds both channels, the left in its first 4000 values and the right after
  // them, so one comparison covers both.
  std::vector<float> left(4000), right(4000), first(8000), second(8000);
  for (size_t i = 0; i < 4000; ++i) {
    left[i] = static_cast<float>(input[2 * i]) / 32768.0f;
    right[i] = static_cast<float>(input[2 * i + 1]) / 32768.0f;
  }
  for (std::vector<float>* out : {&first, &second}) {
    descriptor_->connect_port(h, 0, left.data());
    descriptor_->connect_port(h, 1, right.data());
    descriptor_->connect_port(h, 2, out->data());
    descriptor_->connect_port(h, 3, out->data() + 4000);
    // The same instance is used for both passes. If activate kept any state, the second pass would
    // start from what frame 4000 left behind and differ from the first.
    descriptor_->activate(h);
    descriptor_->run(h, 4000);
  }
  // The floats are compared directly, with no conversion to 16 bits.
  EXPECT_EQ(first, second);
  descriptor_->cleanup(h);
}

// The host's sample rate reaches the stream, and the latency port (the
// last, index 8) reports its delay on every run, runs of no frames too: a
// host reads it before it starts and compensates it. Bypass is the source
// delayed by exactly that many frames.
TEST_F(Lv2Plugin, TheSampleRateReachesTheStreamAndTheLatencyPortReportsItsDelay) {
  constexpr size_t kFrames = 12000, kBlock = 700;
  const Samples input = testing::worstCaseStream(kFrames, 73);
  std::vector<float> left(kFrames), right(kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    left[i] = floatFromSample(input[2 * i]);
    right[i] = floatFromSample(input[2 * i + 1]);
  }
  const struct {
    double rate;
    float latency;
  } cases[] = {{44100, 0}, {48000, 0}, {88200, 122}, {96000, 122}, {192000, 270}, {384000, 558}};
  for (const auto& c : cases) {
    for (const bool bypass : {false, true}) {
      LV2_Handle h = descriptor_->instantiate(descriptor_, c.rate, LUMINAURAL_LV2_PATH, nullptr);
      ASSERT_NE(h, nullptr);
      // Starts at -1, which is no valid delay: at 44.1 and 48 kHz the right answer is 0, and a
      // port left unwritten would otherwise pass.
      float enabled = bypass ? 0.0f : 1.0f, latency = -1;
      descriptor_->connect_port(h, 6, &enabled);
      descriptor_->connect_port(h, 8, &latency);
      descriptor_->activate(h);
      std::vector<float> outLeft(kFrames), outRight(kFrames);
      descriptor_->connect_port(h, 0, left.data());
      descriptor_->connect_port(h, 1, right.data());
      descriptor_->connect_port(h, 2, outLeft.data());
      descriptor_->connect_port(h, 3, outRight.data());
      descriptor_->run(h, 0);
      EXPECT_EQ(latency, c.latency) << c.rate << " Hz, before the first frames";
      for (size_t at = 0; at < kFrames; at += kBlock) {
        // 12000 frames are 17 blocks of 700 and a last one of 100.
        const size_t n = std::min(kBlock, kFrames - at);
        // Cleared before every run, so a value reported once and then left alone fails.
        latency = -1;
        descriptor_->connect_port(h, 0, left.data() + at);
        descriptor_->connect_port(h, 1, right.data() + at);
        descriptor_->connect_port(h, 2, outLeft.data() + at);
        descriptor_->connect_port(h, 3, outRight.data() + at);
        descriptor_->run(h, static_cast<uint32_t>(n));
        ASSERT_EQ(latency, c.latency) << c.rate << " Hz, block at " << at;
      }
      descriptor_->cleanup(h);

      EnhancerStream model({kDefaultHarmonicLevel, false, bypass});
      // The rate is set before the first frame is processed, as the plug-in gets it at
      // instantiation. The check that follows ties the table's figures to the stream's own delay.
      model.setSampleRate(c.rate);
      ASSERT_EQ(model.latency(), static_cast<int32_t>(c.latency));
      Samples expected = input;
      for (size_t at = 0; at < kFrames; at += kBlock) {
        model.process(expected.data() + 2 * at, static_cast<int32_t>(std::min(kBlock, kFrames - at)));
      }
      // Here the model itself is checked against a plain shift of the input. As the plug-in is
      // then compared with the model, its bypass is proved to be that shift too.
      if (bypass) {
        // The source, delayed: silence first, then the input itself.
        const auto delay = static_cast<size_t>(c.latency);
        Samples delayed(2 * kFrames, 0);
        // At 96 kHz the delay is 122 frames, so the first 244 interleaved values stay 0 and the
        // input's last 122 frames never come out.
        std::copy(input.begin(), input.end() - static_cast<ptrdiff_t>(2 * delay),
                  delayed.begin() + static_cast<ptrdiff_t>(2 * delay));
        ASSERT_TRUE(testing::sameSamples(delayed, expected));
      }
      Samples got(2 * kFrames);
      for (size_t i = 0; i < kFrames; ++i) {
        got[2 * i] = sampleFromFloat(outLeft[i]);
        got[2 * i + 1] = sampleFromFloat(outRight[i]);
      }
      EXPECT_TRUE(testing::sameSamples(expected, got)) << c.rate << " Hz" << (bypass ? ", bypassed" : "");
    }
  }
}

// A host that sends its transport: each time:Position is followed at its
// event's frame, and the stream restarts where a rolling transport is not at
// the song frame the stream expects (0 after activation, advanced by every
// frame processed, rolling or not). Each case is a host's blocks with the
// positions it sends, and the input frames where the output must start
// afresh.
TEST_F(Lv2Plugin, TransportPositionRestartsTheStreamWhereItJumps) {
  std::vector<std::string> uris;
  // Numbers URIs from 1 in order of first use, since LV2 reserves 0 for "not mapped", and gives a
  // known URI its old number. The lambda captures nothing, as it must to become a C function
  // pointer; the list reaches it through the handle and has to outlive the map.
  LV2_URID_Map map = {&uris, [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
                        auto* known = static_cast<std::vector<std::string>*>(handle);
                        for (size_t i = 0; i < known->size(); ++i) {
                          if ((*known)[i] == uri) return static_cast<LV2_URID>(i + 1);
                        }
                        known->push_back(uri);
                        return static_cast<LV2_URID>(known->size());
                      }};
  const LV2_Feature mapFeature = {LV2_URID__map, &map};
  // LV2 ends the feature list with a null pointer. The plug-in gets the very map the forge uses,
  // so both give the position's keys the same numbers.
  const LV2_Feature* features[] = {&mapFeature, nullptr};
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &map);
  const LV2_URID position = map.map(map.handle, LV2_TIME__Position);
  const LV2_URID speedKey = map.map(map.handle, LV2_TIME__speed);
  const LV2_URID frameKey = map.map(map.handle, LV2_TIME__frame);

  // A position event: at a frame of its block, with a speed (or none, < 0)
  // and a song frame (or none, < 0).
  struct Event {
    // The offset counts from the start of the block, while the song frame is absolute. A negative
    // speed or frame means that the event leaves that property out.
    uint32_t at;
    float speed;
    int64_t frame;
  };
  struct Block {
    uint32_t frames;
    std::vector<Event> events;
  };
  // Blocks of `frames`, `count` of them, each with a position at its start
  // when `every` (as JUCE hosts send it), the song frame advancing while
  // rolling.
  auto blocks = [](std::vector<Block>& out, size_t count, uint32_t frames, float speed, int64_t songFrame, bool every) {
    // The song frame is a copy, advanced here alone: 8 blocks of 300 from 1200 send 1200, 1500 and
    // so on to 3300. With a speed of 0 each block repeats the same frame.
    for (size_t k = 0; k < count; ++k) {
      out.push_back({frames, every || k == 0 ? std::vector<Event>{{0, speed, songFrame}} : std::vector<Event>{}});
      if (speed != 0) songFrame += frames;
    }
  };
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::vector<size_t> restarts;
  };
  std::vector<Case> cases;
  {
    // Stopped at 0 while the stream runs on, then rolling from 0 at a frame
    // inside a block.
    Case c{"stopped, then rolling", {}, {1320}};
    // 1200 frames pass while the transport stands at 0, which must not restart anything. The next
    // event comes 120 frames later, at input frame 1320, where a rolling transport at 0 is a jump.
    // The 180 frames left in that block make 180 the next song frame.
    blocks(c.blocks, 4, 300, 0, 0, true);
    c.blocks.push_back({300, {{120, 1, 0}}});
    blocks(c.blocks, 6, 300, 1, 180, false);
    cases.push_back(c);
  }
  {
    // Rolling to the end, then from 0 again with no stopped block between.
    Case c{"rolling from 0 again after the end", {}, {3050}};
    // 3000 frames roll by and the jump comes 50 into the next block, at 3050; its remaining 250
    // frames give the song frame that follows.
    blocks(c.blocks, 10, 300, 1, 0, true);
    c.blocks.push_back({300, {{50, 1, 0}}});
    blocks(c.blocks, 5, 300, 1, 250, true);
    cases.push_back(c);
  }
  {
    // A loop back from 2600 to 1000 inside a block, positions every block.
    Case c{"a loop jump", {}, {2600}};
    blocks(c.blocks, 8, 300, 1, 0, true);
    // The first event, at 2400, is just what the stream expects after 8 blocks. The second, 200
    // frames on, says 1000 where 2600 is due, and the block's last 100 frames lead to 1100.
    c.blocks.push_back({300, {{0, 1, 2400}, {200, 1, 1000}}});
    blocks(c.blocks, 5, 300, 1, 1100, true);
    cases.push_back(c);
  }
  {
    // No transport in the first blocks, then rolling on from where they
    // left off (a position at a block's start, then one inside a block):
    // contiguous, no restart. The speed alone tells no position.
    Case c{"a first block without transport, then contiguous rolling", {}, {}};
    blocks(c.blocks, 2, 300, 0, 0, false);
    c.blocks.front().events.clear();
    c.blocks.push_back({300, {{0, 1, -1}}});
    // The speed came at input frame 600 without a song frame; this block starts at 900 and states
    // 900 without a speed. Then 1000 follows 100 frames on, so every stated frame equals the count
    // of frames processed.
    c.blocks.push_back({300, {{0, -1, 900}, {100, 1, 1000}}});
    blocks(c.blocks, 8, 300, 1, 1200, true);
    cases.push_back(c);
  }

  for (const Case& c : cases) {
    size_t total = 0;
    for (const Block& b : c.blocks) total += b.frames;
    const Samples input = testing::worstCaseStream(total, 83);
    Samples expected = input;
    {
      EnhancerStream stream;
      size_t done = 0;
      // One segment more than there are restarts: for a restart at 1320 in 3300 frames, 0 to 1320
      // and 1320 to 3300. The restart after the last segment affects no output, as the stream is
      // then dropped.
      for (size_t k = 0; k <= c.restarts.size(); ++k) {
        const size_t end = k < c.restarts.size() ? c.restarts[k] : total;
        stream.process(expected.data() + 2 * done, static_cast<int32_t>(end - done));
        done = end;
        stream.restart();
      }
    }
    LV2_Handle h = descriptor_->instantiate(descriptor_, 44100, LUMINAURAL_LV2_PATH, features);
    ASSERT_NE(h, nullptr);
    // Atoms must start on 8-byte boundaries. The port is connected once, and the buffer is written
    // anew before each run.
    alignas(8) uint8_t sequence[512];
    descriptor_->connect_port(h, 7, sequence);
    descriptor_->activate(h);
    std::vector<float> l(total), r(total);
    for (size_t i = 0; i < total; ++i) {
      l[i] = floatFromSample(input[2 * i]);
      r[i] = floatFromSample(input[2 * i + 1]);
    }
    size_t at = 0;
    for (const Block& b : c.blocks) {
      // Goes back to the start of the buffer, so a run sees its own block's events and none from
      // the block before.
      lv2_atom_forge_set_buffer(&forge, sequence, sizeof(sequence));
      LV2_Atom_Forge_Frame seqFrame, objFrame;
      // The unit 0 means that event times are in audio frames.
      lv2_atom_forge_sequence_head(&forge, &seqFrame, 0);
      for (const Event& e : b.events) {
        // The time stamp comes first, being the head of the event whose body is the object. Events
        // must be listed in order of time.
        lv2_atom_forge_frame_time(&forge, e.at);
        lv2_atom_forge_object(&forge, &objFrame, 0, position);
        if (e.speed >= 0) {
          lv2_atom_forge_key(&forge, speedKey);
          lv2_atom_forge_float(&forge, e.speed);
        }
        if (e.frame >= 0) {
          lv2_atom_forge_key(&forge, frameKey);
          lv2_atom_forge_long(&forge, e.frame);
        }
        // The object is closed before the next event begins, and the sequence after the last one.
        // A block with no events still gives the port a valid, empty sequence.
        lv2_atom_forge_pop(&forge, &objFrame);
      }
      lv2_atom_forge_pop(&forge, &seqFrame);
      descriptor_->connect_port(h, 0, l.data() + at);
      descriptor_->connect_port(h, 1, r.data() + at);
      // Output goes over the input in the same two vectors, so after the loop they hold the
      // result.
      descriptor_->connect_port(h, 2, l.data() + at);
      descriptor_->connect_port(h, 3, r.data() + at);
      descriptor_->run(h, b.frames);
      at += b.frames;
    }
    descriptor_->cleanup(h);
    Samples got(2 * total);
    for (size_t i = 0; i < total; ++i) {
      got[2 * i] = sampleFromFloat(l[i]);
      got[2 * i + 1] = sampleFromFloat(r[i]);
    }
    EXPECT_TRUE(testing::sameSamples(expected, got)) << c.name;
  }
}

// Hosts as they really play (hosts/daw/host_model.h), with a time:Position
// at every block's start: Ardour's latency pre-roll before "playing at 0",
// Audacity's "playing at 0" with every block, Qtractor's loop wrapping
// inside a block (LV2 positions state no loop). Every frame fed reaches the
// output as the stream gives it, at 44.1, 96 and 192 kHz, bypassed too.
TEST_F(Lv2Plugin, HostsAsTheyPlayLoseNoFrameAndRestartOnlyWhereTheyJump) {
  std::vector<std::string> uris;
  LV2_URID_Map map = {&uris, [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
                        auto* known = static_cast<std::vector<std::string>*>(handle);
                        for (size_t i = 0; i < known->size(); ++i) {
                          if ((*known)[i] == uri) return static_cast<LV2_URID>(i + 1);
                        }
                        known->push_back(uri);
                        return static_cast<LV2_URID>(known->size());
                      }};
  const LV2_Feature mapFeature = {LV2_URID__map, &map};
  const LV2_Feature* features[] = {&mapFeature, nullptr};
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &map);
  const LV2_URID position = map.map(map.handle, LV2_TIME__Position);
  const LV2_URID speedKey = map.map(map.handle, LV2_TIME__speed);
  const LV2_URID frameKey = map.map(map.handle, LV2_TIME__frame);
  constexpr uint32_t kBlock = 1024;
  const Samples signal = testing::worstCaseStream(12000, 91);

  for (const double rate : dawhost::kHostRates) {
    // Made only to ask for the delay at this rate, which sizes the scenarios and the shifted input
    // compared at the end.
    EnhancerStream sizer;
    sizer.setSampleRate(rate);
    const auto latency = static_cast<size_t>(sizer.latency());
    // The two lengths passed add up to the signal's 12000 frames: a latency of 122 leaves 11878.
    for (const dawhost::HostScenario& sc :
         dawhost::hostScenarios(latency, signal.size() / 2 - latency, kBlock, false)) {
      // What the host feeds differs with the scenario, so the buffers and the expected stream are
      // sized by it and not by the signal.
      const Samples fed = sc.fed(signal);
      const size_t total = fed.size() / 2;
      for (const bool bypass : {false, true}) {
        LV2_Handle h = descriptor_->instantiate(descriptor_, rate, LUMINAURAL_LV2_PATH, features);
        ASSERT_NE(h, nullptr);
        alignas(8) uint8_t sequence[256];
        float enabled = bypass ? 0.0f : 1.0f;
        descriptor_->connect_port(h, 6, &enabled);
        descriptor_->connect_port(h, 7, sequence);
        descriptor_->activate(h);
        std::vector<float> l(total), r(total);
        for (size_t i = 0; i < total; ++i) {
          l[i] = floatFromSample(fed[2 * i]);
          r[i] = floatFromSample(fed[2 * i + 1]);
        }
        size_t at = 0;
        for (const dawhost::HostPhase& ph : sc.phases) {
          dawhost::HostTransport host;
          host.set(ph.transport);
          // Blocks start afresh with each phase, so a phase's last block may be shorter than 1024
          // frames, while the position in the buffers runs on across phases.
          for (size_t done = 0; done < ph.frames; done += kBlock) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, ph.frames - done));
            // The order matters: the transport is read before the block, sent with it, and moved
            // on by the frames actually run only afterwards.
            const dawhost::Transport& t = host.before(ph.transport.playing);
            lv2_atom_forge_set_buffer(&forge, sequence, sizeof(sequence));
            LV2_Atom_Forge_Frame seqFrame, objFrame;
            lv2_atom_forge_sequence_head(&forge, &seqFrame, 0);
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &objFrame, 0, position);
            lv2_atom_forge_key(&forge, speedKey);
            lv2_atom_forge_float(&forge, t.playing ? 1.0f : 0.0f);
            lv2_atom_forge_key(&forge, frameKey);
            lv2_atom_forge_long(&forge, t.songFrame);
            lv2_atom_forge_pop(&forge, &objFrame);
            lv2_atom_forge_pop(&forge, &seqFrame);
            descriptor_->connect_port(h, 0, l.data() + at);
            descriptor_->connect_port(h, 1, r.data() + at);
            descriptor_->connect_port(h, 2, l.data() + at);
            descriptor_->connect_port(h, 3, r.data() + at);
            descriptor_->run(h, n);
            host.after(n);
            at += n;
          }
        }
        descriptor_->cleanup(h);
        Samples got(2 * total);
        for (size_t i = 0; i < total; ++i) {
          got[2 * i] = sampleFromFloat(l[i]);
          got[2 * i + 1] = sampleFromFloat(r[i]);
        }
        // The expected stream is told where to restart by the scenario; the plug-in has to find
        // those places from the positions alone.
        const Samples expected = dawhost::playedStream(fed, rate, {kDefaultHarmonicLevel, false, bypass}, sc.restarts);
        EXPECT_TRUE(testing::sameSamples(expected, got))
            << sc.name << " at " << rate << " Hz" << (bypass ? ", bypassed" : "");
        // This check is given no restart points: bypassed, the output must be one unbroken delay
        // of everything fed, so a restart may neither drop nor repeat a frame.
        if (bypass) {
          EXPECT_TRUE(testing::sameSamples(dawhost::delayedBy(fed, latency), got))
              << sc.name << " at " << rate << " Hz: the input delayed by the latency";
        }
      }
    }
  }
}

}  // namespace
}  // namespace luminaural
