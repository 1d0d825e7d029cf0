// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/tags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/tiostream.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/audio_file.h"
#include "luminaural_version.h"

namespace luminaural::cli {

const char kEncoderName[] = "Luminaural " LUMINAURAL_VERSION;

namespace {

// The containers TagLib tags and we read or write. Ogg is told apart by
// content (Vorbis, Opus); the rest by extension.
enum class Kind { kNone, kFlac, kVorbis, kOpus, kMpeg, kWav, kAiff };

Kind kindByName(const std::string& path) {
  const std::string e = extensionOf(path);
  if (e == "flac") return Kind::kFlac;
  if (e == "ogg" || e == "oga") return Kind::kVorbis;
  if (e == "opus") return Kind::kOpus;
  if (e == "mp3") return Kind::kMpeg;
  if (e == "wav") return Kind::kWav;
  if (e == "aiff" || e == "aif" || e == "aifc") return Kind::kAiff;
  return Kind::kNone;
}

// One embedded picture, in the fields every format here can carry (FLAC's
// picture block also keeps the image's size, which ID3v2 does not).
struct Picture {
  int type = 0;  // the same numbering in ID3v2 and FLAC: 3 is the front cover
  TagLib::String mime;
  TagLib::String description;
  TagLib::ByteVector data;
  int width = 0, height = 0, depth = 0, colors = 0;
};

struct Metadata {
  TagLib::PropertyMap properties;
  std::vector<std::string> unreadable;  // input frames with no property name
  std::vector<Picture> pictures;
  // An MP3 input's ID3v1 tag, kept beside the ID3v2 one in an MP3 output
  // for players that read only ID3v1.
  bool id3v1 = false;
  // The language of each ID3v2 comment (by its description), which the
  // property map does not carry.
  std::map<TagLib::String, TagLib::ByteVector> commentLanguages;

  bool empty() const { return properties.isEmpty() && unreadable.empty() && pictures.empty(); }
};

Picture fromFlac(const TagLib::FLAC::Picture& p) {
  return {static_cast<int>(p.type()),
          p.mimeType(),
          p.description(),
          p.data(),
          p.width(),
          p.height(),
          p.colorDepth(),
          p.numColors()};
}

TagLib::FLAC::Picture* toFlac(const Picture& p) {
  auto* out = new TagLib::FLAC::Picture;
  out->setType(static_cast<TagLib::FLAC::Picture::Type>(p.type));
  out->setMimeType(p.mime);
  out->setDescription(p.description);
  out->setData(p.data);
  out->setWidth(p.width);
  out->setHeight(p.height);
  out->setColorDepth(p.depth);
  out->setNumColors(p.colors);
  return out;
}

void readCommentLanguages(TagLib::ID3v2::Tag* tag, Metadata& m) {
  if (!tag) return;
  for (TagLib::ID3v2::Frame* frame : tag->frameList("COMM")) {
    const auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
    if (comment && comment->language().size() == 3) m.commentLanguages[comment->description()] = comment->language();
  }
}

// TagLib writes every comment it makes from a property map in "XXX", no
// language; each gets the one its comment in the input had.
void writeCommentLanguages(TagLib::ID3v2::Tag* tag, const Metadata& m) {
  for (TagLib::ID3v2::Frame* frame : tag->frameList("COMM")) {
    auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
    if (!comment) continue;
    const auto language = m.commentLanguages.find(comment->description());
    if (language != m.commentLanguages.end()) comment->setLanguage(language->second);
  }
}

void readId3Pictures(TagLib::ID3v2::Tag* tag, std::vector<Picture>& pictures) {
  if (!tag) return;
  for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
    const auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!apic) continue;
    Picture p;
    p.type = static_cast<int>(apic->type());
    p.mime = apic->mimeType();
    p.description = apic->description();
    p.data = apic->picture();
    pictures.push_back(p);
  }
}

void writeId3Pictures(TagLib::ID3v2::Tag* tag, const std::vector<Picture>& pictures) {
  for (const Picture& p : pictures) {
    auto* apic = new TagLib::ID3v2::AttachedPictureFrame;
    apic->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.type));
    apic->setMimeType(p.mime);
    apic->setDescription(p.description);
    apic->setPicture(p.data);
    apic->setTextEncoding(TagLib::String::UTF8);
    tag->addFrame(apic);  // the tag owns it
  }
}

// What the user is told of a tag: its name, or that it has none. TagLib
// names a user-defined frame whose fields are empty (a damaged one reads so)
// with the empty string, and one whose description is in an encoding it
// does not know with a string that has no UTF-8 form: both are unnamed.
std::string nameForUser(const TagLib::String& name) {
  const std::string text = name.to8Bit(true);
  return text.empty() ? "an unnamed tag" : text;
}

void takeProperties(const TagLib::PropertyMap& from, Metadata& m) {
  for (const auto& [key, values] : from) {
    if (!m.properties.contains(key)) m.properties.insert(key, values);
  }
  for (const TagLib::String& id : from.unsupportedData()) {
    // Pictures are carried on their own.
    if (id != "APIC" && id != "PIC") m.unreadable.push_back(nameForUser(id));
  }
}

void readXiph(TagLib::Ogg::XiphComment* tag, Metadata& m) {
  if (!tag) return;
  takeProperties(tag->properties(), m);
  for (const TagLib::FLAC::Picture* p : tag->pictureList()) m.pictures.push_back(fromFlac(*p));
}

Metadata readMetadata(const std::string& path) {
  Metadata m;
  // Read-only: a file opened for writing is one a library's watcher sees
  // closed after a write, and rescans, though nothing was written.
  const Kind kind = kindByName(path);
  if (kind == Kind::kNone) return m;
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen()) return m;
  TagLib::IOStream* const source = &stream;
  TagLib::ID3v2::FrameFactory* const frames = TagLib::ID3v2::FrameFactory::instance();
  switch (kind) {
    case Kind::kFlac: {
      TagLib::FLAC::File f(source, frames, false);
      if (!f.isValid()) break;
      takeProperties(f.properties(), m);
      for (const TagLib::FLAC::Picture* p : f.pictureList()) m.pictures.push_back(fromFlac(*p));
      break;
    }
    case Kind::kVorbis:
    case Kind::kOpus: {
      // An .ogg may hold Opus and an .opus Vorbis: try both.
      TagLib::Ogg::Vorbis::File vorbis(source, false);
      if (vorbis.isValid()) {
        readXiph(vorbis.tag(), m);
        break;
      }
      stream.seek(0);
      TagLib::Ogg::Opus::File opus(source, false);
      if (opus.isValid()) readXiph(opus.tag(), m);
      break;
    }
    case Kind::kMpeg: {
      TagLib::MPEG::File f(source, frames, false);
      if (!f.isValid()) break;
      // TagLib's map is the first tag's (ID3v2, APE, ID3v1); ID3v1 may still
      // hold a field the others lack.
      takeProperties(f.properties(), m);
      if (f.hasID3v1Tag()) takeProperties(f.ID3v1Tag()->properties(), m);
      m.id3v1 = f.hasID3v1Tag();
      readCommentLanguages(f.ID3v2Tag(), m);
      readId3Pictures(f.ID3v2Tag(), m.pictures);
      break;
    }
    case Kind::kWav: {
      TagLib::RIFF::WAV::File f(source, false);
      if (!f.isValid()) break;
      // ID3v2 holds everything; RIFF INFO may still name something it lacks.
      if (f.hasID3v2Tag()) takeProperties(f.ID3v2Tag()->properties(), m);
      if (f.hasInfoTag()) takeProperties(f.InfoTag()->properties(), m);
      if (f.hasID3v2Tag()) {
        readCommentLanguages(f.ID3v2Tag(), m);
        readId3Pictures(f.ID3v2Tag(), m.pictures);
      }
      break;
    }
    case Kind::kAiff: {
      TagLib::RIFF::AIFF::File f(source, false);
      if (!f.isValid()) break;
      if (f.hasID3v2Tag()) {
        takeProperties(f.tag()->properties(), m);
        readCommentLanguages(f.tag(), m);
        readId3Pictures(f.tag(), m.pictures);
      }
      break;
    }
    case Kind::kNone:
      break;
  }
  return m;
}

void noteUnwritten(const TagLib::PropertyMap& refused, std::vector<std::string>& dropped) {
  for (const auto& entry : refused) dropped.push_back(nameForUser(entry.first));
}

void writeXiph(TagLib::Ogg::XiphComment* tag, const Metadata& m, std::vector<std::string>& dropped) {
  noteUnwritten(tag->setProperties(m.properties), dropped);
  tag->removeAllPictures();
  for (const Picture& p : m.pictures) tag->addPicture(toFlac(p));
}

// RIFF INFO keeps the track and the year as bare numbers: "3/12" is track
// 3, "1999-05-01" the year 1999.
TagLib::PropertyMap forInfo(TagLib::PropertyMap map) {
  for (const char* key : {"TRACKNUMBER", "DATE"}) {
    if (!map.contains(key) || map[key].isEmpty()) continue;
    const std::string value = map[key].front().to8Bit(true);
    const size_t digits = value.find_first_not_of("0123456789");
    map.replace(key, TagLib::StringList(TagLib::String(value.substr(0, digits))));
  }
  return map;
}

// The file TagLib writes the tags into, through a descriptor of our own
// that keeps the first failure: TagLib's own file stream drops the results
// of its writes, so on a full disk a save would "succeed" with the audio
// cut off behind the tags.
class CheckedStream : public TagLib::IOStream {
 public:
  explicit CheckedStream(const std::string& path) : name_(path), fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0) note(errno);
  }
  ~CheckedStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  CheckedStream(const CheckedStream&) = delete;
  CheckedStream& operator=(const CheckedStream&) = delete;

  // Stores and closes the file; the errno of the first failure, or 0.
  int finish() {
    if (fd_ >= 0) {
      if (fdatasync(fd_) != 0 && errno != EINVAL) note(errno);
      if (::close(fd_) != 0) note(errno);
      fd_ = -1;
    }
    return error_;
  }

  TagLib::FileName name() const override { return name_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override {
    // No more than the file holds from here (TagLib asks for a buffer's
    // worth at a time).
    const auto left = static_cast<unsigned long>(std::max(0L, fileSize() - tell()));
    TagLib::ByteVector data(static_cast<unsigned>(std::min(length, left)), 0);
    size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::read(fd_, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) note(errno);
        break;
      }
      got += static_cast<size_t>(n);
    }
    data.resize(static_cast<unsigned>(got));
    return data;
  }
  void writeBlock(const TagLib::ByteVector& data) override {
    const long at = tell();
    if (at >= 0 && writeAt(data.data(), data.size(), at)) seek(at + static_cast<long>(data.size()));
  }
  // Replaces `replace` bytes at `start` with `data`, moving what follows.
  void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override {
    const long at = static_cast<long>(start);
    const long grow = static_cast<long>(data.size()) - static_cast<long>(replace);
    if (grow != 0) move(at + static_cast<long>(replace), grow);
    if (writeAt(data.data(), data.size(), at)) seek(at + static_cast<long>(data.size()));
  }
  void removeBlock(unsigned long start, unsigned long length) override {
    move(static_cast<long>(start + length), -static_cast<long>(length));
    seek(static_cast<long>(start));
  }
  bool readOnly() const override { return false; }
  bool isOpen() const override { return fd_ >= 0; }
  void seek(long offset, Position p = Beginning) override {
    ::lseek(fd_, offset, p == Beginning ? SEEK_SET : p == Current ? SEEK_CUR : SEEK_END);
  }
  long tell() const override { return static_cast<long>(::lseek(fd_, 0, SEEK_CUR)); }
  long length() override { return fileSize(); }
  void truncate(long length) override {
    if (::ftruncate(fd_, length) != 0) note(errno);
  }

 private:
  void note(int error) {
    if (error_ == 0) error_ = error;
  }
  long fileSize() const {
    struct stat st {};
    return fstat(fd_, &st) == 0 ? static_cast<long>(st.st_size) : 0;
  }
  bool writeAt(const char* bytes, size_t count, long at) {
    for (size_t done = 0; done < count;) {
      const ssize_t n = ::pwrite(fd_, bytes + done, count - done, at + static_cast<long>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        note(n < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool readAt(char* bytes, size_t count, long at) {
    for (size_t done = 0; done < count;) {
      const ssize_t n = ::pread(fd_, bytes + done, count - done, at + static_cast<long>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        note(n < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Moves everything from `from` to the end by `by` bytes (a negative `by`
  // toward the start, cutting the file shorter), a megabyte at a time, in
  // the order that never overwrites what is still to be moved.
  void move(long from, long by) {
    constexpr long kChunk = 1 << 20;
    const long end = fileSize();
    std::vector<char> buffer(static_cast<size_t>(std::min(kChunk, std::max(0L, end - from))));
    if (by > 0) {
      for (long pos = end; pos > from;) {
        const long n = std::min(kChunk, pos - from);
        pos -= n;
        if (!readAt(buffer.data(), static_cast<size_t>(n), pos) ||
            !writeAt(buffer.data(), static_cast<size_t>(n), pos + by)) {
          return;
        }
      }
    } else {
      for (long pos = from; pos < end;) {
        const long n = std::min(kChunk, end - pos);
        if (!readAt(buffer.data(), static_cast<size_t>(n), pos) ||
            !writeAt(buffer.data(), static_cast<size_t>(n), pos + by)) {
          return;
        }
        pos += n;
      }
      truncate(end + by);
    }
  }

  std::string name_;
  int fd_;
  int error_ = 0;
};

// Writes `m` into the file at `path`, of the given kind; false when TagLib
// could not open or save it.
bool writeMetadata(TagLib::IOStream* stream, Kind kind, const Metadata& m, std::vector<std::string>& dropped) {
  TagLib::ID3v2::FrameFactory* frames = TagLib::ID3v2::FrameFactory::instance();
  switch (kind) {
    case Kind::kFlac: {
      TagLib::FLAC::File f(stream, frames, false);
      if (!f.isValid()) return false;
      noteUnwritten(f.xiphComment(true)->setProperties(m.properties), dropped);
      f.removePictures();
      for (const Picture& p : m.pictures) f.addPicture(toFlac(p));
      return f.save();
    }
    case Kind::kVorbis: {
      TagLib::Ogg::Vorbis::File f(stream, false);
      if (!f.isValid()) return false;
      writeXiph(f.tag(), m, dropped);
      return f.save();
    }
    case Kind::kOpus: {
      TagLib::Ogg::Opus::File f(stream, false);
      if (!f.isValid()) return false;
      writeXiph(f.tag(), m, dropped);
      return f.save();
    }
    case Kind::kMpeg: {
      TagLib::MPEG::File f(stream, frames, false);
      if (!f.isValid()) return false;
      TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
      noteUnwritten(tag->setProperties(m.properties), dropped);
      writeCommentLanguages(tag, m);
      writeId3Pictures(tag, m.pictures);
      int tags = TagLib::MPEG::File::ID3v2;
      if (m.id3v1) {
        // What its fixed fields hold; the rest is in ID3v2.
        f.ID3v1Tag(true)->setProperties(m.properties);
        tags |= TagLib::MPEG::File::ID3v1;
      }
      return f.save(tags, TagLib::File::StripOthers);
    }
    case Kind::kWav: {
      TagLib::RIFF::WAV::File f(stream, false);
      if (!f.isValid()) return false;
      // Everything in ID3v2; the fields RIFF INFO has as well, for players
      // that read only INFO (what INFO cannot hold is in ID3v2).
      noteUnwritten(f.ID3v2Tag()->setProperties(m.properties), dropped);
      writeCommentLanguages(f.ID3v2Tag(), m);
      f.InfoTag()->setProperties(forInfo(m.properties));
      writeId3Pictures(f.ID3v2Tag(), m.pictures);
      return f.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers);
    }
    case Kind::kAiff: {
      TagLib::RIFF::AIFF::File f(stream, false);
      if (!f.isValid()) return false;
      noteUnwritten(f.tag()->setProperties(m.properties), dropped);
      writeCommentLanguages(f.tag(), m);
      writeId3Pictures(f.tag(), m.pictures);
      return f.save();
    }
    case Kind::kNone:
      break;
  }
  return false;
}

// Where each kind names the program that encoded it: the Vorbis comment
// ENCODER, ID3v2's TSSE (TagLib's ENCODING); empty for no tags.
const char* encoderKeyFor(Kind kind) {
  switch (kind) {
    case Kind::kFlac:
    case Kind::kVorbis:
    case Kind::kOpus:
      return "ENCODER";
    case Kind::kMpeg:
    case Kind::kWav:
    case Kind::kAiff:
      return "ENCODING";
    case Kind::kNone:
      break;
  }
  return "";
}

// The input's encoder and its settings, which describe how the input was
// made, not the output.
void dropEncoder(TagLib::PropertyMap& properties) {
  for (const char* key : {"ENCODER", "ENCODING", "ENCODER_OPTIONS", "ENCODERSETTINGS"}) properties.erase(key);
}

bool isReplayGain(const TagLib::String& key) {
  return key.startsWith("REPLAYGAIN_") || key.startsWith("R128_");
}

// TagLib reports oddities in files on standard error; the outcome reaches
// the user through our own messages instead.
class Silent : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

std::mutex gTagLibLock;

}  // namespace

TagCopy copyTags(const std::string& input, const std::string& written, const std::string& outputName,
                 bool keepReplayGain) {
  // TagLib shares data between its objects behind the scenes; one file at a
  // time keeps it out of any race. Tags take milliseconds, renders seconds.
  const std::lock_guard<std::mutex> lock(gTagLibLock);
  static Silent silent;
  TagLib::setDebugListener(&silent);

  TagCopy result;
  Metadata m = readMetadata(input);
  if (!keepReplayGain) {
    TagLib::PropertyMap kept;
    for (const auto& [key, values] : m.properties) {
      if (!isReplayGain(key)) kept.insert(key, values);
    }
    m.properties = kept;
  }
  dropEncoder(m.properties);
  const Kind kind = kindByName(outputName);
  if (kind == Kind::kNone && m.empty()) return result;
  if (kind != Kind::kNone) {
    m.properties.replace(encoderKeyFor(kind), TagLib::StringList(TagLib::String(kEncoderName, TagLib::String::UTF8)));
  }

  result.dropped = m.unreadable;
  if (kind == Kind::kNone) {
    noteUnwritten(m.properties, result.dropped);
  } else {
    CheckedStream stream(written);
    const bool saved = writeMetadata(&stream, kind, m, result.dropped);
    const int error = stream.finish();
    if (error != 0) {
      result.error = std::string("write failed: ") + std::strerror(error);
      return result;
    }
    if (!saved) {
      result.error = "cannot write its tags";
      return result;
    }
  }
  const size_t pictures = m.pictures.size();
  if (kind == Kind::kNone && pictures > 0) {
    result.dropped.push_back(std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures"));
  }
  return result;
}

std::string describeDropped(const std::vector<std::string>& dropped) {
  std::string s;
  for (size_t i = 0; i < dropped.size(); ++i) {
    if (i > 0) s += i + 1 == dropped.size() ? " and " : ", ";
    s += dropped[i];
  }
  return s;
}

}  // namespace luminaural::cli
