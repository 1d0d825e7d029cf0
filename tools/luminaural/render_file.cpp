/*
 * Renders one audio file to another: it opens the input, settles the output format, streams the
 * audio through a Renderer, copies tags and moves the result into place. A failure returns a
 * message naming the file concerned, and success returns nothing. For a regular or new target the
 * data goes to a temporary file, so an early return leaves the existing file alone and
 * OutputFile's destructor removes the partial one. Closing, tagging and renaming must happen in
 * that order.
 */
#include "tools/luminaural/render_file.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <mutex>

#include "tools/luminaural/audio_file.h"
#include "tools/luminaural/output_file.h"
#include "tools/luminaural/tags.h"

namespace luminaural::cli {
namespace {

// libsndfile keeps the error of a failed open in one global: opening under a
// lock keeps each message with its own file when files render in parallel.
// Opening a file takes microseconds; a pipe may wait for its writer, so it
// opens unlocked (its message may then be another file's, if both fail at
// that moment).
std::mutex gOpenLock;

SNDFILE* openInput(const std::string& path, SF_INFO& info, std::string& error) {
  struct stat st {};
  // The lock starts unheld and is taken just for regular files. It then lasts until return, so the
  // global error is read before another locked open can replace it.
  std::unique_lock<std::mutex> lock(gOpenLock, std::defer_lock);
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) lock.lock();
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) error = sf_strerror(nullptr);
  return f;
}

SNDFILE* openOutput(int fd, SF_INFO& info, std::string& error) {
  const std::lock_guard<std::mutex> lock(gOpenLock);
  // SF_TRUE hands the descriptor to libsndfile, to be closed together with the handle.
  SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!f) error = sf_strerror(nullptr);
  return f;
}

}  // namespace

std::optional<std::string> renderAudioFile(const FileRender& r, Renderer* shared, TaskRunner* runner,
                                           const FileRenderHooks& hooks, FileRendered* rendered) {
  SF_INFO inInfo{};
  std::string why;
  SoundFile in(openInput(r.input, inInfo, why));
  if (!in) return r.input + ": cannot read as audio: " + why;
  if (inInfo.channels < 1 || inInfo.samplerate < 1) return r.input + ": has no audio channels";

  SF_INFO outInfo{};
  outInfo.channels = inInfo.channels;
  outInfo.samplerate = inInfo.samplerate;
  // The output name must have an extension outputFormatFor knows, since the result is dereferenced
  // without a test.
  outInfo.format = *outputFormatFor(r.output);
  const Depth source = sourceDepthOf(inInfo.format);
  // A requested depth is taken as it is and may be refused below, while the default adapts to the
  // format. A 32-bit source goes to FLAC as 24-bit by default, but asking for 32 bits there is an
  // error.
  const Depth written = r.bits ? *r.bits : defaultDepthFor(source, outInfo.format);
  if (!formatHolds(outInfo.format, written)) {
    return r.output + ": this format cannot hold " + depthName(written) + " samples" +
           ((outInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? " (FLAC holds up to 24 bits)" : "");
  }
  outInfo.format = formatWithDepth(outInfo.format, written);
  // The depth may fit while the channel count or sample rate does not, so libsndfile judges the
  // full combination before any output is created.
  if (!sf_format_check(&outInfo)) {
    return r.output + ": this format cannot hold " + std::to_string(inInfo.channels) + " channels at " +
           std::to_string(inInfo.samplerate) + " Hz";
  }

  if (hooks.beforeOutput && !hooks.beforeOutput(why)) return r.output + ": " + why;
  OutputFile output;
  if (!output.open(r.output, why)) return r.output + ": " + why;
  // Declared after output so that it is destroyed first: on an early return libsndfile closes the
  // file before the temporary is unlinked.
  SoundFile out(openOutput(output.descriptor(), outInfo, why));
  output.releaseDescriptor();  // libsndfile closes it
  if (!out) return r.output + ": cannot write: " + why;

  std::optional<Renderer> own;
  Renderer* renderer = shared;
  // A shared renderer is used for stereo input alone. Other channel counts, or no shared one, get
  // a renderer built in own, which lives until the function returns.
  if (!renderer || inInfo.channels != 2) renderer = &own.emplace(inInfo.channels, r.controls, runner);
  const auto warn = [&](const std::string& text) {
    if (hooks.warn) hooks.warn(text);
  };
  if (!renderer->shapeIsEnhanced() && !r.controls.bypass) {
    warn(r.input + " has " + std::to_string(inInfo.channels) + (inInfo.channels == 1 ? " channel" : " channels") +
         "; the effect processes only stereo, so the audio is written unchanged");
  }
  // A shared renderer's counters run on across files, so this file's share is the difference. If
  // it stood at 1000 frames and ends at 1500, 500 are reported.
  const int64_t startFrames = renderer->framesProcessed();
  const int64_t startClipped = renderer->samplesClipped();
  const auto progress = [&](int64_t frames) {
    if (hooks.progress) hooks.progress(frames - startFrames, inInfo.frames, inInfo.samplerate);
  };
  const StreamResult result =
      written == Depth::k16
          ? renderSoundStream(in.get(), inInfo.channels, out.get(), r.blockFrames, *renderer, progress)
          : renderWideStream(in.get(), inInfo.channels, out.get(), r.blockFrames, *renderer, source, written,
                             progress);
  if (result == StreamResult::kWriteFailed) return r.output + ": write failed: " + out.error();
  if (result == StreamResult::kReadFailed) return r.input + ": read failed: " + in.error();
  // Closed explicitly, because flushing can still fail and the destructor would drop that result.
  // The tag copy also needs a finished file.
  if (!out.close()) return r.output + ": write failed: " + out.error();
  // Tags are added to the temporary file before the rename. Output written directly, such as to
  // standard output, has no such file and gets none.
  if (r.tags && output.isTemporary()) {
    const TagCopy tags = copyTags(r.input, output.temporaryPath(), r.output, r.replayGain);
    if (!tags.error.empty()) return r.output + ": " + tags.error;
    if (!tags.dropped.empty()) {
      warn(r.output + ": its format cannot hold " + describeDropped(tags.dropped) + " of " + r.input + "; not copied");
    }
  }
  if (!output.commit(why)) return r.output + ": cannot move the finished file into place: " + why;
  // Filled in only after the commit, so a failed render leaves the caller's struct as it was.
  if (rendered) {
    *rendered = {renderer->framesProcessed() - startFrames, renderer->samplesClipped() - startClipped,
                 inInfo.samplerate, source, written};
  }
  return std::nullopt;
}

}  // namespace luminaural::cli
