// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// luminaural: renders an audio file through the effect exactly as the
// player would play it.
//
//   luminaural [options] INPUT OUTPUT
//   luminaural [options] INPUT... --output-dir DIR
//   luminaural --raw [options] INPUT|- OUTPUT|-
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "about/about_text.h"
#include "cli/audio_file.h"
#include "cli/batch.h"
#include "cli/common.h"
#include "cli/output_file.h"
#include "cli/progress_bar.h"
#include "cli/render_file.h"
#include "cli/renderer.h"
#include "cli/thread_pool.h"
#include "luminaural_version.h"

namespace luminaural::cli {
namespace {

// Parses the command line into one Options, then runs one of three forms: many files through
// runBatch, one file through renderFile, or headerless samples through renderRaw. main settles
// option combinations first; only the two one-file forms go on to checkPaths, which refuses bad
// paths before an output is opened. Those helpers hand back a Failure, which main turns into a
// message and an exit status, or fill a FileRendered, which printSummary reports on standard
// error. The render settings derived from the raw options must be stored after the parse and
// before checkPaths or runBatch uses them.
constexpr int32_t kMaxBlockFrames = 1 << 20;

// The command line. The many-files form's options are parsed straight into
// what runBatch takes, with the settings every form shares (the render's,
// --overwrite, --quiet); the rest are the one-file forms' own.
struct Options {
  BatchOptions shared;
  // Set by main only when exactly two names were given without --output-dir; empty means missing.
  // '-' stands for a standard stream and is accepted only with --raw.
  std::string input;
  std::string output;
  // Only labels the summary: the raw samples are neither resampled nor processed differently for
  // it. 88,200 frames count as 2 s at 44100 and as 1 s at 88200.
  int32_t rawRate = 44100;
  bool raw = false;
  bool about = false;
  int threads = 0;  // 0: ThreadPool::defaultThreads()
  // As the command line says them, for the render settings once parsed.
  bool noTags = false;
  bool noReplayGain = false;
  std::string bits;  // --bits: empty for the source's depth

  // Read-only view of the settings that main fills through its own reference to the same object.
  const RenderSettings& render() const { return shared.render; }
};

// A failure to report: the message, and the exit status it ends with.
struct Failure {
  // kExitUsage makes main answer through usageError; any other status gets the plain error line.
  int status;
  std::string message;
};

// For what goes wrong with files and streams. Refusals of the command line itself build their
// Failure with kExitUsage instead.
Failure error(const std::string& message) {
  return {kExitError, message};
}

// Everything that can be refused before a file is opened or created.
std::optional<Failure> checkPaths(const Options& o) {
  // Tested first, so '-' is answered with the missing --raw and is not judged as a file name by
  // the tests below.
  if (!o.raw && (o.input == "-" || o.output == "-")) {
    return Failure{kExitUsage, "standard input and output ('-') need --raw"};
  }
  // The depth test below dereferences the same lookup without checking it again, so this one has
  // to stay ahead of it.
  if (!o.raw && !outputFormatFor(extensionOf(o.output))) {
    return Failure{kExitUsage, o.output + ": unknown output format; use one of: " + knownOutputExtensions()};
  }
  if (!o.raw && o.render().bits) {
    if (const std::optional<std::string> refusal =
            depthRefusal(*outputFormatFor(extensionOf(o.output)), *o.render().bits)) {
      return Failure{kExitUsage, o.output + ": " + *refusal};
    }
  }
  // Stays zeroed when the input is standard input, which is why the same-file test below asks for
  // the name again before comparing.
  struct stat in {};
  if (o.input != "-") {
    if (stat(o.input.c_str(), &in) != 0) return error(o.input + ": " + std::strerror(errno));
    if (S_ISDIR(in.st_mode)) return error(o.input + ": is a directory");
    // Only a regular file's size says that it is empty: a pipe or a device can report 0 and still
    // deliver data.
    if (S_ISREG(in.st_mode) && in.st_size == 0) return error(o.input + ": is empty");
  }
  if (o.output == "-") return std::nullopt;
  struct stat out {};
  if (stat(o.output.c_str(), &out) == 0) {
    if (S_ISDIR(out.st_mode)) return error(o.output + ": is a directory");
    // Compares what stat found, not the names, so another spelling of the input's path is caught
    // too. It stands before the overwrite test because --overwrite must not let a render replace
    // its own input.
    if (o.input != "-" && sameFile(in, out)) return error(o.output + ": is the input file; choose another output");
    // Only a regular file needs --overwrite; an existing pipe or a device such as /dev/null is
    // accepted without it.
    if (S_ISREG(out.st_mode) && !o.shared.overwrite) {
      return error(o.output + ": already exists; use --overwrite to replace it");
    }
    return std::nullopt;
  }
  // ENOENT is the normal case of an output still to be created, but it also comes back when the
  // folder is missing. For new/a.flac without a folder new, the stat of the folder below fails and
  // the message names the folder.
  if (errno != ENOENT) return error(o.output + ": " + std::strerror(errno));
  const std::string folder = folderOf(o.output);
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0) return error(o.output + ": folder " + folder + ": " + std::strerror(errno));
  if (!S_ISDIR(dir.st_mode)) return error(o.output + ": " + folder + " is not a folder");
  if (access(folder.c_str(), W_OK) != 0) return error(o.output + ": folder " + folder + " is not writable");
  return std::nullopt;
}

// Runs one render through renderAudioFile and wraps its error text as a Failure. The hooks hold
// references to this call's locals and to `o`, so they must not be kept beyond it.
std::optional<Failure> renderFile(const Options& o, FileRendered& rendered) {
  const FileRender r{o.input, o.output, o.render(), o.shared.overwrite};
  // Redrawn at most ten times a second, and once at the end.
  ProgressBar bar(40, !o.shared.quiet);
  // Starts at the clock's epoch, far enough back in practice that the first progress report is
  // drawn without waiting.
  std::chrono::steady_clock::time_point drawn{};
  FileRenderHooks hooks;
  hooks.warn = [&](const std::string& text) {
    if (!o.shared.quiet) printToStandardError("luminaural: warning: " + text + "\n");
  };
  hooks.progress = [&](int64_t done, int64_t total, int32_t) {
    const auto now = std::chrono::steady_clock::now();
    // Without a known total there is no ratio to draw. The time limit holds only while done <
    // total: 40 ms after the last drawing, 900 of 1000 is skipped but 1000 of 1000 is drawn, so
    // the bar can reach its end.
    if (total <= 0 || (done < total && now - drawn < std::chrono::milliseconds(100))) return;
    drawn = now;
    bar.draw(static_cast<double>(done), static_cast<double>(total));
  };
  // main has already replaced a thread count of 0 with the default. The pool is a local that
  // outlives the call it is lent to.
  ThreadPool pool(o.threads);
  const std::optional<std::string> failure = renderAudioFile(r, nullptr, &pool, hooks, &rendered);
  // Done before either return, so that an error line or the summary does not land on a half-drawn
  // bar.
  bar.clear();
  if (failure) return error(*failure);
  return std::nullopt;
}

// What a stream that starts with these bytes looks like, if it looks like
// an audio file rather than headerless samples; null otherwise.
const char* fileKindOf(const unsigned char* bytes, size_t size) {
  struct Signature {
    const char* magic;
    const char* kind;
  };
  // Each magic is measured with strlen, so an entry cannot contain a zero byte. An MP3 is
  // recognised only by a leading ID3 tag; one that starts straight with audio gives null.
  static const Signature kSignatures[] = {
      {"RIFF", "a RIFF (WAV)"}, {"RF64", "an RF64 (WAV)"}, {"FORM", "an AIFF"},
      {"fLaC", "a FLAC"},       {"OggS", "an Ogg"},        {"ID3", "an ID3-tagged (MP3)"},
  };
  for (const Signature& s : kSignatures) {
    const size_t n = std::strlen(s.magic);
    // The length test comes first so that memcmp stays inside a short buffer: two bytes match
    // nothing here.
    if (size >= n && std::memcmp(bytes, s.magic, n) == 0) return s.kind;
  }
  return nullptr;
}

// Headerless signed 16-bit little-endian stereo. A trailing partial frame
// is passed through as it came, with a warning.
std::optional<Failure> renderRaw(const Options& o, FileRendered& rendered) {
  int inFd = STDIN_FILENO;
  if (o.input != "-") {
    inFd = open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (inFd < 0) return error(o.input + ": " + std::strerror(errno));
  }
  // Closes the opened input on every return below. Standard input is left open, as it was not
  // opened here.
  struct CloseInput {
    int fd;
    ~CloseInput() {
      if (fd != STDIN_FILENO) close(fd);
    }
  } closeInput{inFd};
  const std::string inName = o.input == "-" ? "standard input" : o.input;
  const std::string outName = o.output == "-" ? "standard output" : o.output;

  OutputFile output;
  std::string why;
  // Opened only after the input, so an input that cannot be opened leaves the output untouched.
  if (!output.open(o.output, why)) return error(outName + ": " + why);

  ThreadPool pool(o.threads);
  // Two channels because the raw form is stereo by definition. The renderer is declared after the
  // pool it points to, and so is destroyed before it.
  Renderer renderer(2, o.render().controls, &pool);
  // An audio file given by mistake would have its header played as noise.
  const auto firstBytes = [&](const unsigned char* bytes, size_t size) {
    // Only warns; the render goes on whatever the bytes look like, since real samples may happen
    // to start with the same ones.
    const char* kind = fileKindOf(bytes, size);
    if (kind && !o.shared.quiet) {
      std::fprintf(stderr,
                   "luminaural: warning: %s starts like %s file; --raw takes every byte, its header too, as "
                   "samples (leave out --raw to decode it)\n",
                   inName.c_str(), kind);
    }
  };
  const RawResult result = renderRawStream(inFd, output.descriptor(), o.render().blockFrames, renderer, firstBytes);
  if (result.status == StreamResult::kReadFailed) {
    return error(inName + ": read failed: " + std::strerror(result.error));
  }
  if (result.status == StreamResult::kWriteFailed) {
    // `luminaural --raw in - | head`: the reader has what it wanted.
    if (result.error == EPIPE) endByBrokenPipe();
    return error(outName + ": write failed: " + std::strerror(result.error));
  }
  // A frame is 4 bytes, two channels of 16 bits. An input of 4,102 bytes holds 1,025 frames and
  // leaves 2 trailing bytes.
  if (result.trailingBytes != 0 && !o.shared.quiet) {
    std::fprintf(stderr, "luminaural: warning: %s ends in a partial frame; its %zu bytes are passed unchanged\n",
                 inName.c_str(), result.trailingBytes);
  }
  // Closing comes before the commit because a write error may surface only at close; the output is
  // then reported as failed and not committed.
  if (!output.closeDescriptor(why)) return error(outName + ": write failed: " + why);
  if (!output.commit(o.shared.overwrite, why)) return error(outName + ": " + why);
  // Filled by position, so the values must follow the member order of FileRendered. All the rates
  // are the same and both depths are 16-bit, which keeps the resampling and depth remarks out of
  // the summary.
  rendered = {renderer.framesProcessed(),
              renderer.samplesClipped(),
              0,
              o.rawRate,
              o.rawRate,
              Depth::k16,
              Depth::k16,
              o.rawRate};
  return std::nullopt;
}

// Builds one line on standard error, piece by piece, because standard output may be carrying the
// rendered samples. Each remark is added only where it applies.
void printSummary(const Options& o, const FileRendered& r, double seconds) {
  const double audioSeconds = static_cast<double>(r.frames) / r.sampleRate;
  std::fprintf(stderr, "luminaural: %lld frames (%.2f s of audio at %d Hz) in %.2f s", static_cast<long long>(r.frames),
               audioSeconds, r.sampleRate, seconds);
  // Skipped when no time was measured, which would divide by zero, and when there were no frames.
  // 10 s of audio rendered in 0.5 s prints as 20x.
  if (seconds > 0 && r.frames > 0) std::fprintf(stderr, ", %.0fx real time", audioSeconds / seconds);
  std::fprintf(stderr, "; %lld samples clipped by the effect%s", static_cast<long long>(r.clipped),
               r.clipped > 0 ? " (the input may be too loud)" : "");
  if (r.sourceClipped > 0) {
    std::fprintf(stderr, "; %lld samples beyond full scale clipped to fit %s", static_cast<long long>(r.sourceClipped),
                 r.written == Depth::k16   ? "16 bits"
                 : r.written == Depth::k24 ? "24 bits"
                                           : "32 bits");
  }
  if (r.outputRate != r.sampleRate && r.outputRate > 0) {
    std::fprintf(stderr, "; resampled to %d Hz for Opus", r.outputRate);
  }
  // The raw case must come first: its effect rate equals its sample rate, so at --rate 96000 it
  // would otherwise be reported as --native-rate.
  if (r.sampleRate > kViewAboveRate && o.raw) {
    std::fprintf(stderr, "; the effect ran at %d Hz, as the player runs it (--raw has no view)", r.sampleRate);
  } else if (r.sampleRate > kViewAboveRate) {
    if (r.effectRate != r.sampleRate) {
      std::fprintf(stderr, "; the effect heard a %d Hz view", r.effectRate);
    } else {
      std::fprintf(stderr, "; the effect ran at %d Hz (--native-rate)", r.sampleRate);
    }
  }
  // The two remarks exclude each other: a deeper output names its depth, while a 16-bit output is
  // mentioned only if the source was not 16-bit.
  if (r.written != Depth::k16) {
    std::fprintf(stderr, "; written as %s%s", depthName(r.written), r.written == Depth::kFloat ? "" : " PCM");
  } else if (r.source != Depth::k16) {
    std::fprintf(stderr, "; reduced to 16 bits from a %s source", depthName(r.source));
  }
  const StreamControls& controls = o.render().controls;
  if (controls.harmonicLevel != luminaural::kDefaultHarmonicLevel) {
    std::fprintf(stderr, "; harmonics %d", controls.harmonicLevel);
  }
  // Bypass is tested first, so with both flags set the summary says only that the render was
  // bypassed.
  if (controls.bypass) {
    std::fputs("; bypassed", stderr);
  } else if (controls.listen) {
    std::fputs("; listen (only what the effect adds)", stderr);
  }
  std::fputc('\n', stderr);
}

// A whole number in decimal, from `lowest` to `highest`: digits only, so a
// leading zero is not octal ("010" is 10) and signs, points and words are
// refused, with what is expected. Leaves the digits without leading zeros
// for CLI11's own conversion.
CLI::Validator wholeNumber(int64_t lowest, int64_t highest) {
  // Captured by copy in the lambda below, together with the bounds, because the validator is used
  // long after this function has returned.
  const std::string expected =
      "expected a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        // The parameter is unsigned char because isdigit is undefined for negative values, which
        // bytes outside ASCII can be in a plain char.
        const bool digits =
            !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
        if (!digits) return expected + ", not '" + text + "'";
        // "010" becomes "10". Text of zeros alone has no other digit to find, so "000" becomes "0"
        // and not an empty string.
        const size_t nonZero = text.find_first_not_of('0');
        const std::string trimmed = nonZero == std::string::npos ? "0" : text.substr(nonZero);
        // The length is tested before stoll runs, which would throw on a number too long for it.
        // Twelve digits always fit, but a `highest` of more than twelve digits could not be
        // reached.
        if (trimmed.size() > 12 || std::stoll(trimmed) < lowest || std::stoll(trimmed) > highest) {
          return expected + ", not '" + text + "'";
        }
        // Changes the option's own text, so this validator has to be attached with transform;
        // CLI11's check is for validators that leave the text alone.
        text = trimmed;
        // CLI11 takes an empty string as acceptance and anything else as the error message.
        return std::string();
      },
      "", "whole number");
}

// The usage lines of the three forms, in place of CLI11's one generic line.
class UsageFormatter : public CLI::Formatter {
 public:
  // Replaces only the usage part of the help; the option list and the footer still come from
  // CLI11's formatter. The lines are fixed text, so a new form has to be added here by hand.
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: luminaural [OPTIONS] INPUT OUTPUT\n"
           "       luminaural [OPTIONS] INPUT... --output-dir DIR\n"
           "       luminaural --raw [OPTIONS] INPUT|- OUTPUT|-\n"
           "       luminaural --about | --version | --help\n";
  }
};

}  // namespace
}  // namespace luminaural::cli

// Returns the exit status. Refusals run from the parse to option combinations to the paths, so a
// contradictory command line is answered before any file is looked at.
int main(int argc, char** argv) {
  using namespace luminaural::cli;
  Options o;
  // These references reach into `o`, so the parse writes straight into the settings that runBatch
  // and the one-file forms read.
  BatchOptions& many = o.shared;
  RenderSettings& render = o.shared.render;
  CLI::App app{
      "Renders an audio file through the Luminaural enhancer, exactly as the player plays it.\n"
      "Any format libsndfile reads goes in; the output format follows OUTPUT's extension\n"
      "(at the source's bit depth where the format holds it). With --raw, both sides are headerless\n"
      "signed 16-bit little-endian stereo and '-' means standard input or output.\n"
      "With --output-dir, every INPUT (files, or folders searched recursively) is\n"
      "rendered into DIR, mirroring the folders, on several threads.",
      "luminaural"};
  app.formatter(std::make_shared<UsageFormatter>());
  app.footer(
      "Lossy outputs (--quality Q, 0 smallest to 10 best; lossless formats ignore it):\n"
      "  mp3   LAME VBR quality V(10-Q) (Q 0: V9.999); default 8, V2, about 190 kb/s for stereo\n"
      "  ogg   Vorbis quality Q (as oggenc -q Q); default 6, about 192 kb/s for stereo\n"
      "  opus  6 + 25 Q kb/s per channel; default 3, 81 kb/s per channel (162 kb/s for stereo);\n"
      "        sources at rates Opus lacks (44.1 kHz, ...) are resampled to 48 kHz after the effect\n"
      "\n"
      "Exit status: 0 done; 1 an error (with --output-dir: any file failed); 2 a usage error\n"
      "(a bad option or value, an unknown output format, '-' without --raw).");
  app.set_version_flag("--version",
                       "luminaural " LUMINAURAL_VERSION "\nCopyright (C) 2026 Luminaural developers\nLicence: ISC");
  // One list takes every name, because whether the second is an output or another input depends on
  // --output-dir, which may come later on the line. It is not marked as required, so that --about
  // works alone; main checks the count itself.
  app.add_option("INPUT OUTPUT", many.inputs,
                 "the audio file to read ('-' with --raw: standard input), then the file to write ('-' with --raw: "
                 "standard output); with --output-dir, any number of files and folders to read")
      ->type_name("");
  app.add_flag("--about", o.about, "print the plug-in's about text and exit");
  // The range and default in this help text are typed in by hand, here and in the options below,
  // and must be kept in step with the constants.
  app.add_option("--block-frames", render.blockFrames,
                 "frames per block handed to the effect, 1 to 1048576 (default 576)")
      ->transform(wholeNumber(1, kMaxBlockFrames))
      ->option_text("N");
  app.add_flag("-y,--overwrite", many.overwrite, "replace OUTPUT if it exists");
  app.add_flag("-q,--quiet", many.quiet, "no progress, summary or warnings");
  app.add_option("--harmonics", render.controls.harmonicLevel,
                 "how strongly the harmonics are added, a whole number from 0 to 100 (default 28, the player's "
                 "fixed setting)")
      ->transform(wholeNumber(luminaural::kMinHarmonicLevel, luminaural::kMaxHarmonicLevel))
      ->option_text("N");
  app.add_flag("--listen", render.controls.listen, "write only what the effect adds, without the dry signal");
  app.add_flag("--bypass", render.controls.bypass,
               "write the input without the effect, at the depth it is written (its own, or --bits), for A/B "
               "comparison (the effect still runs unheard)");
  app.add_flag("--native-rate", render.nativeRate,
               "above 50 kHz, run the effect at the source's rate (weaker, mostly above hearing) instead of on a "
               "view at the rate halved until it is 50 kHz or below (44.1/48 kHz from 88.2 to 384 kHz)");
  app.add_option("--quality", render.quality,
                 "lossy encoders' quality, 0 (smallest) to 10 (best); default per format, see below")
      ->transform(wholeNumber(kMinQuality, kMaxQuality))
      ->option_text("Q");
  // Kept as a word and only checked here; main converts it with depthFromName after the parse, so
  // a word added to this list must be known there too.
  app.add_option("--bits", o.bits,
                 "the output's sample depth: 16, 24, 32 or float (default: the source's where the format holds "
                 "it; FLAC takes 24-bit for float and 32-bit sources, lossy formats 16-bit)")
      ->check(CLI::IsMember({"16", "24", "32", "float"}))
      ->option_text("16|24|32|float");
  app.add_flag("--raw", o.raw, "headerless signed 16-bit little-endian stereo in and out");
  app.add_option("--rate", o.rawRate, "sample rate of --raw audio, for the summary (default 44100)")
      ->transform(wholeNumber(1, 1 << 24))
      ->option_text("HZ");
  // Zero is refused, so a thread count above 0 after the parse means the option was given. The
  // --output-dir branch relies on this.
  app.add_option("--threads", o.threads,
                 "threads one render computes on, 1 to 64 (default: the cores, at most 4); the output is the same "
                 "on any number")
      ->transform(wholeNumber(1, 64))
      ->option_text("N");
  app.add_option("--output-dir", many.outputDir, "render every INPUT into DIR, mirroring folders")->option_text("DIR");
  app.add_option("--format", many.format,
                 "with --output-dir: the output format's extension (default: each input's own, where it can be "
                 "written, otherwise flac)")
      ->option_text("EXT");
  app.add_option("-j,--jobs", many.jobs, "with --output-dir: files rendered at once, 1 to 1024 (default: one per core)")
      ->transform(wholeNumber(1, 1024))
      ->option_text("N");
  app.add_flag("--continuous", many.continuous,
               "with --output-dir: one stream through the inputs in the order given, as the player plays a "
               "playlist (gapless albums); one file at a time");
  app.add_flag("--no-tags", o.noTags, "do not copy the input's tags and pictures");
  app.add_flag("--no-replaygain", o.noReplayGain,
               "do not copy ReplayGain values (they measure the input, not the output)");
  app.add_flag("--keep-damaged", render.keepDamaged,
               "render what decodes of a damaged or cut-short input, with a warning (by default such an input "
               "is an error and nothing is written)");
  app.add_flag("-v,--verbose", many.verbose,
               "with --output-dir: name every file the folder scan leaves out as not audio, not only the first "
               "three");
  app.failure_message([](const CLI::App*, const CLI::Error& e) { return usageErrorText(e.what()); });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here as exceptions too. For them app.exit prints the text and
    // returns 0; CLI11's various error codes are all folded into the one usage status.
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }

  if (o.about) {
    std::fputs(luminaural::kAboutText, stdout);
    return 0;
  }
  // An explicit --bits 16 is let through, since it asks for what --raw does anyway.
  if (o.raw && !o.bits.empty() && o.bits != "16") {
    return usageError("--raw is 16-bit; --bits " + o.bits + " cannot go with it");
  }
  render.tags = !o.noTags;
  render.replayGain = !o.noReplayGain;
  // Has to happen before runBatch and checkPaths: the first is handed these settings, the second
  // tests the depth against the output format.
  render.bits = depthFromName(o.bits);
  // This branch always returns, so checkPaths, which judges one input and one output, is not
  // applied to a batch.
  if (!many.outputDir.empty()) {
    if (o.raw) return usageError("--raw renders one stream; it cannot go with --output-dir");
    if (o.threads > 0) {
      return usageError(
          "--threads is for one render; with --output-dir each file renders on one thread and --jobs sets how many "
          "at once");
    }
    if (many.inputs.empty()) return usageError("INPUT is required");
    // Called before rendering starts, here and in the one-file branch below, so that it is in
    // place before an output can be pending.
    removePendingOutputOnSignals();
    return runBatch(many);
  }
  // Refused because the one-file forms would otherwise ignore them without a word.
  if (!many.format.empty() || many.jobs > 0 || many.continuous) {
    return usageError("--format, --jobs and --continuous need --output-dir");
  }
  // Three names or more stop here. A single one leaves both input and output empty and is caught
  // by the test for missing names below, as is a name given as an empty string.
  if (many.inputs.size() > 2) return usageError("several INPUTs need --output-dir DIR");
  if (many.inputs.size() == 2) {
    o.input = many.inputs[0];
    o.output = many.inputs[1];
  }
  if (o.input.empty() || o.output.empty()) return usageError("INPUT and OUTPUT are required");

  std::optional<Failure> failure = checkPaths(o);
  FileRendered rendered;
  // Started after the path checks, so the summary's time covers setting up the threads, rendering
  // and finishing the output.
  const auto started = std::chrono::steady_clock::now();
  // Turns "not given" into a real count before either form builds its pool from it.
  if (o.threads == 0) o.threads = ThreadPool::defaultThreads();
  if (!failure) {
    removePendingOutputOnSignals();
    failure = o.raw ? renderRaw(o, rendered) : renderFile(o, rendered);
  }
  if (failure) {
    // checkPaths also finds mistakes in the command line, such as an unknown extension; these are
    // answered like the parser's own errors.
    if (failure->status == kExitUsage) return usageError(failure->message);
    std::fprintf(stderr, "luminaural: error: %s\n", failure->message.c_str());
    return failure->status;
  }
  // Reached only after success, so the figures in `rendered` have been filled in.
  if (!o.shared.quiet) {
    printSummary(o, rendered, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  return 0;
}
