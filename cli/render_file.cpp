// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/render_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/audio_file.h"
#include "cli/declared_length.h"
#include "cli/frame_writer.h"
#include "cli/mpeg_input.h"
#include "cli/output_file.h"
#include "cli/tags.h"

namespace luminaural::cli {
namespace {

// libsndfile keeps the error of a failed open in one global: opening under a
// lock keeps each message with its own file when files render in parallel.
// Opening a file takes microseconds; a pipe may wait for its writer, so it
// opens unlocked (its message may then be another file's, if both fail at
// that moment).
std::mutex gOpenLock;

// An MPEG file (told by its content, as libsndfile tells it) is decoded by
// libmpg123 itself (mpeg_input.h), into `mpeg`; a pipe is read once, so it
// stays with libsndfile.
SNDFILE* openInput(const std::string& path, SF_INFO& info, std::unique_ptr<MpegInput>& mpeg, std::string& error) {
  struct stat st {};
  std::unique_lock<std::mutex> lock(gOpenLock, std::defer_lock);
  const bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    if (std::optional<std::string> damage = riffListDamage(path)) {
      error = *damage;
      return nullptr;
    }
    lock.lock();
  }
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    error = sf_strerror(nullptr);
    return nullptr;
  }
  if (!regular || (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG) return f;
  sf_close(f);
  mpeg = MpegInput::open(path, info, error);
  return mpeg ? mpeg->release() : nullptr;
}

// The output's descriptor as libsndfile writes through it, keeping the
// first failure. libsndfile's own checks miss some: its MP3 encoder reports
// success on a full disk, its Ogg writer reports "Unspecified internal
// error" for the same (and leaks its encoder's state). So the sink tells
// libsndfile every write went through, drops what comes after a failure,
// and the render stops at the next buffer with the system's reason.
struct Sink {
  int fd = -1;
  int error = 0;  // errno of the first failed write
  // Bytes written since the system was last asked to start storing them,
  // and the offset it was asked to store up to.
  sf_count_t unstarted = 0;
  off_t startedTo = 0;
};

// A file is stored before it takes its final name (OutputFile), and a
// render writes hundreds of megabytes a second: started only then, storing
// them keeps the render waiting about as long again as it took. So the system is
// asked to start storing each few megabytes as they are written, while the
// render goes on; the final sync then finds little left. It is only a
// request: its failure changes nothing, and what fails to be stored is
// reported by that sync.
constexpr sf_count_t kStartStoringEvery = sf_count_t{4} << 20;

void startStoring(Sink& sink) {
#ifdef SYNC_FILE_RANGE_WRITE
  const off_t at = lseek(sink.fd, 0, SEEK_CUR);
  if (at > sink.startedTo) sync_file_range(sink.fd, sink.startedTo, at - sink.startedTo, SYNC_FILE_RANGE_WRITE);
  if (at >= 0) sink.startedTo = at;
#endif
  sink.unstarted = 0;
}

sf_count_t sinkLength(void* user) {
  struct stat st {};
  return fstat(static_cast<Sink*>(user)->fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t sinkSeek(sf_count_t offset, int whence, void* user) {
  return lseek(static_cast<Sink*>(user)->fd, offset, whence);
}

sf_count_t sinkRead(void* data, sf_count_t count, void* user) {
  for (;;) {
    const ssize_t n = read(static_cast<Sink*>(user)->fd, data, static_cast<size_t>(count));
    if (n >= 0 || errno != EINTR) return n < 0 ? 0 : n;
  }
}

sf_count_t sinkWrite(const void* data, sf_count_t count, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (sf_count_t done = 0; sink.error == 0 && done < count;) {
    const ssize_t n = write(sink.fd, bytes + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink.error = n < 0 ? errno : EIO;
    } else {
      done += n;
    }
  }
  sink.unstarted += count;
  if (sink.error == 0 && sink.unstarted >= kStartStoringEvery) startStoring(sink);
  return count;
}

sf_count_t sinkTell(void* user) {
  return lseek(static_cast<Sink*>(user)->fd, 0, SEEK_CUR);
}

SF_VIRTUAL_IO gSinkIo = {sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};

// Opens the output on the sink's descriptor, which stays ours to close. A
// pipe cannot be sought, and libsndfile writes to one only knowing it is
// one, so it takes the descriptor itself (a pipe's reader that goes away
// ends the process with SIGPIPE; nothing is left half done in a file).
SNDFILE* openOutput(Sink& sink, SF_INFO& info, std::string& error) {
  const std::lock_guard<std::mutex> lock(gOpenLock);
  const bool seekable = lseek(sink.fd, 0, SEEK_CUR) >= 0;
  SNDFILE* f =
      seekable ? sf_open_virtual(&gSinkIo, SFM_WRITE, &info, &sink) : sf_open_fd(sink.fd, SFM_WRITE, &info, SF_FALSE);
  if (!f) error = sink.error != 0 ? std::strerror(sink.error) : sf_strerror(nullptr);
  return f;
}

// What a failed write reports: the system's reason where the sink saw one.
std::string writeFailure(const Sink& sink, const SoundFile& out) {
  return sink.error != 0 ? std::strerror(sink.error) : out.error();
}

// Frames as seconds, for messages.
std::string seconds(int64_t frames, int32_t rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / rate);
  return text;
}

// Whether libsndfile logged an error its decoder reported while the file
// was read (FLAC's lost sync, bad header or frame CRC), which it may not
// pass on as a read error: the decode then simply ends early or goes on.
bool decoderLoggedErrors(SNDFILE* in) {
  std::vector<char> log(16384);
  sf_command(in, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  log.back() = '\0';
  return std::strstr(log.data(), "DECODER_ERROR_STATUS_") != nullptr;
}

// MPEG frames are 1152 samples (576 in MPEG 2 and 2.5). Some encoders count
// the frame that holds the length header itself; no intact file falls short
// of its declared length by more than two frames.
constexpr int64_t kMpegSlack = 2 * 1152;

// The damage a finished decode shows, as its message, if any: an error the
// decoder reported, a file that ends before its stream (declared_length.h),
// or fewer frames than the file declares where what it declares is exact
// (an MPEG file's only with a length header; otherwise its length is an
// estimate from its size).
std::optional<std::string> damageOf(SNDFILE* in, const MpegInput* mpegInput, const std::string& path,
                                    const SF_INFO& info, int64_t decoded) {
  const bool mpeg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  DeclaredLength declared;
  if (!mpeg) {
    declared = declaredLengthOf(path, info);
  } else if (info.frames > 0 && info.frames != SF_COUNT_MAX && mpegDeclaresItsLength(path)) {
    declared.frames = info.frames;
  }
  // (A damaged frame header can read as another stream's and set the same
  // flag; then less decodes, which is damage, below.)
  if (mpegInput && mpegInput->longerThanDeclared() && declared.frames >= 0 && decoded > declared.frames) {
    return "longer than its length header says: " + seconds(decoded, info.samplerate) + " decoded, " +
           seconds(declared.frames, info.samplerate) +
           " declared (files joined, or edited after the header was written)";
  }
  const bool reported =
      sf_error(in) != SF_ERR_NO_ERROR || decoderLoggedErrors(in) || (mpegInput && !mpegInput->failure().empty());
  const bool cutShort = declared.cut || (declared.frames >= 0 && decoded < declared.frames - (mpeg ? kMpegSlack : 0));
  if (!reported && !cutShort) return std::nullopt;
  std::string text = "damaged or cut short: " + seconds(decoded, info.samplerate);
  if (declared.frames >= 0) text += " of " + seconds(declared.frames, info.samplerate);
  return text + " decoded";
}

// The `frames` 16-bit stereo frames that follow the input in a continuous
// render at `rate`, from the next songs in order: songs that are not stereo
// leave the stream alone and are passed over; a song at another rate
// restarts it (and one that cannot be read stops the render), so the rest
// is silence. Empty where nothing follows.
std::vector<int16_t> followingFrames(const FileRenderHooks& hooks, int32_t rate, int64_t frames) {
  std::vector<int16_t> after;
  if (!hooks.following || frames <= 0) return after;
  after.assign(2 * static_cast<size_t>(frames), 0);
  int64_t got = 0;
  for (size_t i = 0; got < frames; ++i) {
    const std::string* next = hooks.following(i);
    if (!next) break;
    SF_INFO info{};
    std::string why;
    std::unique_ptr<MpegInput> mpeg;  // read through the decoder the song's own render uses
    SoundFile in(openInput(*next, info, mpeg, why));
    if (!in || info.samplerate != rate) break;
    if (info.channels != 2) continue;
    got += readSixteenBitFrames(in.get(), after.data() + 2 * got, frames - got);
  }
  return after;
}

}  // namespace

std::optional<std::string> renderAudioFile(const FileRender& r, Renderer* shared, TaskRunner* runner,
                                           const FileRenderHooks& hooks, FileRendered* rendered) {
  const RenderSettings& settings = r.settings;
  struct stat st {};
  if (stat(r.input.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return r.input + ": is empty";
  SF_INFO inInfo{};
  std::string why;
  std::unique_ptr<MpegInput> mpeg;
  SoundFile in(openInput(r.input, inInfo, mpeg, why));
  if (!in) return r.input + ": cannot read as audio: " + why;
  if (inInfo.channels < 1 || inInfo.samplerate < 1) return r.input + ": has no audio channels";

  SF_INFO outInfo{};
  outInfo.channels = inInfo.channels;
  outInfo.format = *outputFormatFor(extensionOf(r.output));
  const Depth source = sourceDepthOf(inInfo.format);
  const Depth written = settings.bits ? *settings.bits : defaultDepthFor(source, outInfo.format);
  if (const std::optional<std::string> refusal = depthRefusal(outInfo.format, written))
    return r.output + ": " + *refusal;
  outInfo.format = formatWithDepth(outInfo.format, written);
  // Which speaker each channel is for (a 5.1 WAV's channel mask), kept
  // where the output can say it. Only beyond stereo, whose order every
  // format fixes: a stereo WAV stays a plain one, byte for byte as before.
  std::vector<int> channelMap(static_cast<size_t>(inInfo.channels));
  const auto mapBytes = static_cast<int>(channelMap.size() * sizeof(int));
  const bool hasChannelMap =
      inInfo.channels > 2 && sf_command(in.get(), SFC_GET_CHANNEL_MAP_INFO, channelMap.data(), mapBytes) == SF_TRUE;
  // In a WAV the mask needs WAVE_FORMAT_EXTENSIBLE.
  if (hasChannelMap && (outInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
    outInfo.format = SF_FORMAT_WAVEX | (outInfo.format & SF_FORMAT_SUBMASK);
  }
  // The effect runs at the input's rate; only the output is resampled.
  outInfo.samplerate = outputRateFor(outInfo.format, inInfo.samplerate);
  if (!outputCanHold(outInfo)) {
    return r.output + ": this format cannot hold " + std::to_string(inInfo.channels) + " channels at " +
           std::to_string(inInfo.samplerate) + " Hz";
  }

  if (hooks.beforeOutput && !hooks.beforeOutput(why)) return r.output + ": " + why;
  OutputFile output;
  if (!output.open(r.output, why)) return r.output + ": " + why;
  Sink sink{output.descriptor()};
  SoundFile out(openOutput(sink, outInfo, why));
  if (!out) return r.output + (sink.error != 0 ? ": write failed: " : ": cannot write: ") + why;
  if (!setQuality(out.get(), outInfo.format, settings.quality))
    return r.output + ": cannot set the quality: " + out.error();
  if (outInfo.samplerate != inInfo.samplerate && (outInfo.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
    // Opus keeps the source's rate in its header, for players that convert back.
    int sourceRate = inInfo.samplerate;
    sf_command(out.get(), SFC_SET_ORIGINAL_SAMPLERATE, &sourceRate, sizeof sourceRate);
  }
  if (hasChannelMap) sf_command(out.get(), SFC_SET_CHANNEL_MAP_INFO, channelMap.data(), mapBytes);
  FrameWriter writer(out.get(), inInfo.channels, inInfo.samplerate);
  if (!writer.ready()) return r.output + ": " + writer.error();

  std::optional<Renderer> own;
  Renderer* renderer = shared;
  if (!renderer || inInfo.channels != 2) renderer = &own.emplace(inInfo.channels, settings.controls, runner);
  renderer->setSampleRate(inInfo.samplerate, settings.nativeRate);
  const auto warn = [&](const std::string& text) {
    if (hooks.warn) hooks.warn(text);
  };
  if (!renderer->shapeIsEnhanced() && !settings.controls.bypass) {
    warn(r.input + " has " + std::to_string(inInfo.channels) + (inInfo.channels == 1 ? " channel" : " channels") +
         "; the effect processes only stereo, so the audio is written unchanged");
  }
  const int64_t startFrames = renderer->framesProcessed();
  const int64_t startClipped = renderer->samplesClipped();
  const auto progress = [&](int64_t frames) {
    if (hooks.progress) hooks.progress(frames - startFrames, inInfo.frames, inInfo.samplerate);
  };
  const auto sinkFailed = [&] { return sink.error != 0; };
  int64_t sourceClipped = 0;
  const std::vector<int16_t> after =
      renderer == shared ? followingFrames(hooks, inInfo.samplerate, renderer->latency()) : std::vector<int16_t>{};
  const int16_t* following = after.empty() ? nullptr : after.data();
  const StreamResult result =
      written == Depth::k16 ? renderSoundStream(in.get(), inInfo.channels, out.get(), settings.blockFrames, *renderer,
                                                progress, sinkFailed, &writer, &sourceClipped, following)
                            : renderWideStream(in.get(), inInfo.channels, out.get(), settings.blockFrames, *renderer,
                                               source, written, progress, sinkFailed, &sourceClipped, following);
  if (result == StreamResult::kWriteFailed || sink.error != 0) {
    // A pipe's reader that went away ends the run, as SIGPIPE would.
    if (sink.error == EPIPE || errno == EPIPE) endByBrokenPipe();
    return r.output +
           ": write failed: " + (sink.error == 0 && !writer.error().empty() ? writer.error() : writeFailure(sink, out));
  }
  // The system failing to read the file is not the file's damage.
  if (result == StreamResult::kReadFailed && sf_error(in.get()) == SF_ERR_SYSTEM) {
    return r.input + ": read failed: " + in.error();
  }
  const std::optional<std::string> damage =
      damageOf(in.get(), mpeg.get(), r.input, inInfo, renderer->framesProcessed() - startFrames);
  if (damage && !settings.keepDamaged) return r.input + ": " + *damage;
  if (!out.close() || sink.error != 0) return r.output + ": write failed: " + writeFailure(sink, out);
  if (!output.closeDescriptor(why)) return r.output + ": write failed: " + why;
  if (damage) warn(r.input + ": " + *damage + "; the output holds what decoded (--keep-damaged)");
  if (settings.tags && output.isTemporary()) {
    const TagCopy tags = copyTags(r.input, output.temporaryPath(), r.output, settings.replayGain);
    if (!tags.error.empty()) return r.output + ": " + tags.error;
    if (!tags.dropped.empty()) {
      warn(r.output + ": its format cannot hold " + describeDropped(tags.dropped) + " of " + r.input + "; not copied");
    }
  }
  if (!output.commit(r.replace, why)) return r.output + ": " + why;
  if (rendered) {
    *rendered = {renderer->framesProcessed() - startFrames,
                 renderer->samplesClipped() - startClipped,
                 written == Depth::kFloat ? 0 : sourceClipped,
                 inInfo.samplerate,
                 outInfo.samplerate,
                 source,
                 written,
                 renderer->effectRate()};
  }
  return std::nullopt;
}

}  // namespace luminaural::cli
