// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A test host for the plug-in library: it loads the library as the player
// does and drives it through the records alone. Built natively (against
// riv_uvariruzed.so) and for Windows (against riv_uvariruzed.dll, run under
// Wine), so the two builds can be compared byte for byte.
//
//   dsp_host generate OUTPUT --frames N [--seed S]   write a worst-case raw stream
//   dsp_host check LIBRARY                            header, module and format gate
//   dsp_host render LIBRARY INPUT OUTPUT [--block-frames N | --random-blocks SEED]
//   dsp_host time LIBRARY [--frames N] [--block-frames N] [--rounds N]
//   dsp_host about LIBRARY [--ownerless]              (Windows) the about box, for real
//
// Raw streams are signed 16-bit little-endian interleaved stereo.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/pcm_bytes.h"
#include "enhancer/frame_processor.h"
#include "enhancer/kernel_dispatch.h"
#include "hosts/player/about_probe.h"
#include "hosts/player/library_loader.h"
#include "hosts/player/misaligned_call.h"
#include "plugin/host_interface.h"
#include "tests/test_signals.h"

namespace luminaural::host {
namespace {

using plugin::EffectModule;
using plugin::PluginHeader;

// Counts and prints checks; the summary line is what test runners read.
class Checks {
 public:
  // Gives the condition back, so a caller can stop where its next step would go through a null
  // pointer, and otherwise ignore the result and go on to the next check.
  bool expect(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    (ok ? passed_ : failed_)++;
    return ok;
  }
  // The return value becomes the process's exit status: 0 only when no check failed.
  int finish(const char* name) const {
    std::printf("%s: %d passed, %d failed\n", name, passed_, failed_);
    return failed_ == 0 ? 0 : 1;
  }

 private:
  int passed_ = 0;
  int failed_ = 0;
};

// Reads the whole file in pieces of up to 64 KiB, then decodes it. An odd last byte is dropped: 5
// bytes give 2 samples. When the file cannot be opened `samples` is left as it was; after a read
// error it holds what arrived before the error, and the result is false.
bool readFile(const std::string& path, std::vector<int16_t>& samples) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  // fread returns 0 both at the end of the file and on an error; ferror tells the two apart, and
  // must be asked while the stream is still open.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  samples.resize(bytes.size() / 2);
  pcm::fromLittleEndian(bytes.data(), samples.data(), samples.size());
  return ok;
}

// Encodes everything in memory first, then writes it in one call. An existing file at `path` is
// replaced.
bool writeFile(const std::string& path, const std::vector<int16_t>& samples) {
  std::vector<unsigned char> bytes(2 * samples.size());
  pcm::toLittleEndian(samples.data(), bytes.data(), samples.size());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose flushes what stdio still buffers, so a full disk may show only here. It stands on the
  // left of && so that the file is closed after a short write too.
  return std::fclose(f) == 0 && ok;
}

// Goes from the export to the header, the module and its callbacks, each reached through the one
// before. A missing link ends the run at once with the summary; other failures are counted and the
// run goes on, so one run can report several.
int runCheck(const std::string& path) {
  PluginLibrary library(path);
  Checks checks;
  if (!checks.expect(library.headerGetter() != nullptr, "load " + path + " and find the export" +
                                                            (library.error().empty() ? "" : ": " + library.error()))) {
    return checks.finish("check");
  }
  PluginHeader* header = library.headerGetter()();
  if (!checks.expect(header != nullptr, "the export returns a header")) return checks.finish("check");
  checks.expect(library.headerGetter()() == header, "every call returns the same header");
#if defined(_WIN32)
  // The player passes its main window as an argument the export does not
  // declare; under cdecl the caller removes it again. (Elsewhere this would
  // be a call through the wrong function type, so only the Windows build
  // makes it.)
  using PlayerStyleGetter = PluginHeader*(LUMINAURAL_CDECL*)(void* mainWindow);
  int fakeWindow = 0;
  // The step through void (*)() is for GCC, whose -Wcast-function-type warns about a direct cast
  // between unlike function types but accepts this one as matching any.
  const auto playerStyle = reinterpret_cast<PlayerStyleGetter>(reinterpret_cast<void (*)()>(library.headerGetter()));
  checks.expect(playerStyle(&fakeWindow) == header,
                "called with the player's extra argument, it returns the same header");
#endif
  checks.expect(header->version == 0x20, "header version is 0x20");
  checks.expect(header->description && std::strcmp(header->description, "Luminaural Plugin v0.92") == 0,
                "header description");
  EffectModule* module = header->getModule(0);
  if (!checks.expect(module != nullptr, "module 0 exists")) return checks.finish("check");
  checks.expect(header->getModule(0) == module, "module 0 is the same on every call");
  checks.expect(header->getModule(1) == nullptr, "module 1 is null");
  checks.expect(header->getModule(-1) == nullptr, "module -1 is null");
  checks.expect(module->description && std::strcmp(module->description, "Luminaural 0.92") == 0, "module description");
  checks.expect(module->parentWindow == nullptr && module->libraryInstance == nullptr && module->userData == nullptr,
                "parent window, instance and user data are null at load");
  // Every callback is tested before the first is called. Leaving here owes no quit, because
  // initialise has not run yet.
  if (!checks.expect(module->configure && module->initialise && module->modifySamples && module->quit,
                     "all four callbacks are set")) {
    return checks.finish("check");
  }
  checks.expect(module->initialise(module) == 0, "initialise returns 0");

  struct Shape {
    int32_t bits, channels;
  };
  signals::Noise noise(5);
  // Each shape differs from 16-bit stereo, the format the render and time commands use, in one
  // respect only: its sample width or its channel count.
  for (const Shape shape : {Shape{8, 2}, Shape{24, 2}, Shape{32, 2}, Shape{16, 1}, Shape{16, 3}, Shape{16, 6}}) {
    const int32_t frames = 1000;
    // 16 int16_t a frame are 32 bytes, more than the 24 that six 32-bit channels take, so even a
    // callback that misjudged the format would stay inside the block for these shapes.
    std::vector<int16_t> block(static_cast<size_t>(frames) * 16);  // room for 32-bit, 6 channels
    // Noise makes a change to the block visible; silence might come through processing unaltered.
    for (int16_t& v : block) v = noise.sample();
    const std::vector<int16_t> original = block;
    const int32_t returned = module->modifySamples(module, block.data(), frames, shape.bits, shape.channels, 44100);
    checks.expect(
        returned == frames && block == original,
        std::to_string(shape.bits) + "-bit " + std::to_string(shape.channels) + "-channel block comes back unchanged");
  }
  // The format is 16-bit stereo here, so the frame count is the only thing that can hold
  // processing back. The block has two real frames, whose first and last samples would show a
  // write.
  for (const int32_t frames : {0, -5}) {
    int16_t block[4] = {100, -100, 200, -200};
    const int32_t returned = module->modifySamples(module, block, frames, 16, 2, 44100);
    checks.expect(returned == frames && block[0] == 100 && block[3] == -200,
                  std::to_string(frames) + " frames: returned, nothing processed");
  }
  module->quit(module);
  return checks.finish("check");
}

// The module's callbacks, called either plainly or through a stack
// misaligned by a given number of bytes.
struct Callbacks {
  // Borrowed, not owned: the PluginLibrary it came from has to outlive this struct, as it does in
  // runRender, where it is declared first.
  EffectModule* module;
  uint32_t misalign;  // 0: a plain call

  // Keeps the low 32 bits of an address, which is the whole of it only in a 32-bit build. Only
  // misaligned calls use it, and main refuses those where canMisalignCalls() is false.
  static uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

  int32_t initialise() const {
    if (!misalign) return module->initialise(module);
    // misalignedCall pushes six words whatever the callback takes, since its stack arithmetic
    // counts on 24 bytes of arguments; zeros fill the five places initialise does not declare.
    return misalignedCall(reinterpret_cast<const void*>(module->initialise), {word(module), 0, 0, 0, 0, 0}, misalign);
  }
  int32_t modify(int16_t* samples, int32_t frames) const {
    if (!misalign) return module->modifySamples(module, samples, frames, 16, 2, 44100);
    // The words stand in the order of the callback's parameters, the same as in the plain call
    // above.
    return misalignedCall(reinterpret_cast<const void*>(module->modifySamples),
                          {word(module), word(samples), static_cast<uint32_t>(frames), 16, 2, 44100}, misalign);
  }
  void quit() const {
    if (!misalign) return module->quit(module);
    misalignedCall(reinterpret_cast<const void*>(module->quit), {word(module), 0, 0, 0, 0, 0}, misalign);
  }
};

// Renders in place in memory: the input is read whole, each block overwritten by its result, and
// the output written only after quit, so a failure before that leaves no output file. A negative
// `randomSeed` selects fixed blocks; `blockFrames` must then be at least 1, or the loop would
// never advance.
int runRender(const std::string& path, const std::string& input, const std::string& output, int32_t blockFrames,
              int64_t randomSeed, uint32_t misalign) {
  PluginLibrary library(path);
  EffectModule* module = library.firstModule();
  if (!module) {
    std::fprintf(stderr, "dsp_host: cannot use %s: %s\n", path.c_str(), library.error().c_str());
    return 1;
  }
  std::vector<int16_t> samples;
  if (!readFile(input, samples)) {
    std::fprintf(stderr, "dsp_host: cannot read %s\n", input.c_str());
    return 1;
  }
  // Two samples make a frame. With 7 samples, 3 frames are processed and the seventh is written
  // out without having been handed to the plug-in.
  const size_t frames = samples.size() / 2;
  signals::Noise sizes(static_cast<uint32_t>(randomSeed));
  const Callbacks callbacks{module, misalign};
  if (callbacks.initialise() != 0) {
    std::fprintf(stderr, "dsp_host: initialise failed\n");
    return 1;
  }
  for (size_t at = 0; at < frames;) {
    const size_t wanted = randomSeed >= 0 ? sizes.between(1, 20000) : static_cast<size_t>(blockFrames);
    // The last block is cut to what remains: 1000 frames in blocks of 576 go as 576 and 424. The
    // cast cannot overflow, as main limits a block to 1 << 24 frames and random sizes end at
    // 20000.
    const auto n = static_cast<int32_t>(wanted < frames - at ? wanted : frames - at);
    if (callbacks.modify(samples.data() + 2 * at, n) != n) {
      std::fprintf(stderr, "dsp_host: the plug-in changed a block's length\n");
      return 1;
    }
    at += static_cast<size_t>(n);
  }
  callbacks.quit();
  if (!writeFile(output, samples)) {
    std::fprintf(stderr, "dsp_host: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

// Frames per second through the library's callback and through each kernel
// linked into this host, on the same worst-case stream in blocks of the
// same size. Rounds are interleaved so a noisy machine slows all alike; the
// median round counts.
int runTiming(const std::string& path, size_t frames, int32_t blockFrames, int rounds) {
  PluginLibrary library(path);
  EffectModule* module = library.firstModule();
  if (!module) {
    std::fprintf(stderr, "dsp_host: cannot use %s: %s\n", path.c_str(), library.error().c_str());
    return 1;
  }
  module->initialise(module);
  // The seed is fixed, so runs with the same frame count time the same stream.
  const signals::Samples source = signals::worstCaseStream(frames, 9);
  EffectSettings settings{0, 0};
  initEffectSettings(settings);

  struct Contender {
    const char* name;
    // False for a kernel that cannot be used here; its `rates` then stays empty and must not reach
    // median().
    bool available;
    std::vector<double> rates;
  };
  std::vector<Contender> contenders = {
      {"reference (linked in)", true, {}},
      {"sse2 kernel (linked in)", kernelAvailable(EnhanceKernel::kSse2), {}},
      {"avx2 kernel (linked in)", kernelAvailable(EnhanceKernel::kAvx2), {}},
      {"the library's callback", true, {}},
  };
  // Matched by index to the first three contenders, so the two lists must keep the same order;
  // index 3 is the library.
  const EnhanceKernel kernels[] = {EnhanceKernel::kReference, EnhanceKernel::kSse2, EnhanceKernel::kAvx2};
  std::vector<int16_t> work;
  // One state for each kernel, so none continues from another's history. They carry over from
  // round to round, as the module does, which is initialised once before all rounds.
  EnhancerState states[3];
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < contenders.size(); ++k) {
      if (!contenders[k].available) continue;
      // Processing is in place, so each turn needs a fresh copy of the source, or it would run on
      // the previous contender's output. The copy is made before the clock starts.
      work = source;
      const auto start = std::chrono::steady_clock::now();
      for (size_t at = 0; at < frames; at += static_cast<size_t>(blockFrames)) {
        const auto n = static_cast<int32_t>(std::min(static_cast<size_t>(blockFrames), frames - at));
        if (k < 3) {
          enhanceFramesWith(kernels[k], states[k], settings, work.data() + 2 * at, n);
        } else {
          module->modifySamples(module, work.data() + 2 * at, n, 16, 2, 44100);
        }
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      contenders[k].rates.push_back(static_cast<double>(frames) / seconds);
    }
  }
  module->quit(module);

  // Takes its list by value, so sorting leaves the caller's order alone. The list must not be
  // empty. Of 7 rounds it picks the fourth smallest; of an even number the upper middle one, such
  // as the third of 4.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // The reference is always available and main asks for at least one round, so this list has an
  // entry.
  const double reference = median(contenders[0].rates);
  std::printf("%-30s %14s %12s   (%zu frames in blocks of %d, median of %d rounds)\n", "implementation", "frames/s",
              "x reference", frames, blockFrames, rounds);
  for (const Contender& c : contenders) {
    if (!c.available) {
      std::printf("%-30s %14s\n", c.name, "not available");
      continue;
    }
    const double rate = median(c.rates);
    std::printf("%-30s %14.0f %12.2f\n", c.name, rate, rate / reference);
  }
  // bestKernel() is asked of the code linked into this host, not of the loaded library, hence the
  // condition in the text.
  std::printf("(the library dispatches to: %s, if built the same way as this host)\n", kernelName(bestKernel()));
  return 0;
}

}  // namespace
}  // namespace luminaural::host

int main(int argc, char** argv) {
  using namespace luminaural;
  CLI::App app{"Test host for the Luminaural DSP plug-in library"};
  // Exactly one subcommand must be given, which lets the end of main take `about` for granted once
  // the others are ruled out.
  app.require_subcommand(1);
  // Paths like /tmp/x are paths, not Windows-style options, on every system.
  app.allow_windows_style_options(false);

  std::string library, input, output;
  // Shared by generate, which requires it, and time, where 0 stands for "not given" and becomes
  // 4410000, or 100 seconds at 44100 Hz.
  size_t frames = 0;
  uint32_t seed = 1;
  int32_t blockFrames = 576;
  // -1 means no random blocks. The type is 64 bits wide so that every 32-bit seed fits beside that
  // mark; the option's range starts at 0, so the mark cannot be typed in.
  int64_t randomSeed = -1;
  uint32_t misalign = 0;
  bool ownerless = false;

  CLI::App* generate = app.add_subcommand("generate", "write a worst-case raw stereo stream");
  generate->add_option("OUTPUT", output)->required();
  generate->add_option("--frames", frames)->required();
  generate->add_option("--seed", seed);

  CLI::App* check = app.add_subcommand("check", "check the header, the module and the format gate");
  check->add_option("LIBRARY", library)->required();

  CLI::App* render = app.add_subcommand("render", "run a raw stereo stream through the plug-in");
  render->add_option("LIBRARY", library)->required();
  render->add_option("INPUT", input)->required();
  render->add_option("OUTPUT", output)->required();
  // The lower bound of 1 keeps the block loop moving; the option is kept in a variable so that
  // --random-blocks can exclude it.
  auto* fixed = render->add_option("--block-frames", blockFrames, "frames per block")->check(CLI::Range(1, 1 << 24));
  render->add_option("--random-blocks", randomSeed, "random block sizes from 1 to 20000, from this seed")
      ->check(CLI::Range(int64_t{0}, int64_t{UINT32_MAX}))
      ->excludes(fixed);
  render->add_option("--misalign", misalign, "call every callback with the stack this many bytes off 16 (32-bit)")
      ->check(CLI::IsMember({0u, 4u, 8u, 12u}));

  int rounds = 7;
  CLI::App* timing = app.add_subcommand("time", "measure frames per second against the per-frame reference");
  timing->add_option("LIBRARY", library)->required();
  timing->add_option("--frames", frames, "frames per round (default 4410000)");
  timing->add_option("--block-frames", blockFrames, "frames per block (default 576)")->check(CLI::Range(1, 1 << 24));
  timing->add_option("--rounds", rounds, "rounds, interleaved (default 7)")->check(CLI::Range(1, 1000));

  CLI::App* about = app.add_subcommand("about", "show the about box and check it through the window system");
  about->add_option("LIBRARY", library)->required();
  about->add_flag("--ownerless", ownerless, "leave the parent window null");

  // On --help or a bad command line this macro prints the message and returns from main with
  // CLI11's exit code, so nothing below runs.
  CLI11_PARSE(app, argc, argv);

  if (*generate) {
    if (!host::writeFile(output, signals::worstCaseStream(frames, seed))) {
      std::fprintf(stderr, "dsp_host: cannot write %s\n", output.c_str());
      return 1;
    }
    return 0;
  }
  if (*check) return host::runCheck(library);
  if (*timing) return host::runTiming(library, frames ? frames : 4410000, blockFrames, rounds);
  if (*render) {
    // Must be settled before rendering: in other builds misalignedCall returns 0 without calling
    // anything, so initialise would seem to succeed and the first block would then be reported as
    // changed in length. Status 2 marks a request this build cannot serve, 1 a run that failed.
    if (misalign != 0 && !host::canMisalignCalls()) {
      std::fprintf(stderr, "dsp_host: --misalign needs a 32-bit x86 build\n");
      return 2;
    }
    return host::runRender(library, input, output, blockFrames, randomSeed, misalign);
  }
  return host::runAboutProbe(library, ownerless);
}
