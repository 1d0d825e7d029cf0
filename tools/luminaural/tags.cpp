#include "tools/luminaural/tags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace luminaural::cli {

const char kEncoderName[] = "Luminaural 0.92";

namespace {

// The containers TagLib tags and we read or write. Ogg is told apart by
// content (Vorbis, Opus); the rest by extension.
enum class Kind { kNone, kFlac, kVorbis, kOpus, kMpeg, kWav, kAiff };

std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot + 1);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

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

void takeProperties(const TagLib::PropertyMap& from, Metadata& m) {
  for (const auto& [key, values] : from) {
    if (!m.properties.contains(key)) m.properties.insert(key, values);
  }
  for (const TagLib::String& id : from.unsupportedData()) {
    // Pictures are carried on their own.
    if (id != "APIC" && id != "PIC") m.unreadable.push_back(id.to8Bit(true));
  }
}

void readXiph(TagLib::Ogg::XiphComment* tag, Metadata& m) {
  if (!tag) return;
  takeProperties(tag->properties(), m);
  for (const TagLib::FLAC::Picture* p : tag->pictureList()) m.pictures.push_back(fromFlac(*p));
}

Metadata readMetadata(const std::string& path) {
  Metadata m;
  const char* name = path.c_str();
  switch (kindByName(path)) {
    case Kind::kFlac: {
      TagLib::FLAC::File f(name, false);
      if (!f.isValid()) break;
      takeProperties(f.properties(), m);
      for (const TagLib::FLAC::Picture* p : f.pictureList()) m.pictures.push_back(fromFlac(*p));
      break;
    }
    case Kind::kVorbis:
    case Kind::kOpus: {
      // An .ogg may hold Opus and an .opus Vorbis: try both.
      TagLib::Ogg::Vorbis::File vorbis(name, false);
      if (vorbis.isValid()) {
        readXiph(vorbis.tag(), m);
        break;
      }
      TagLib::Ogg::Opus::File opus(name, false);
      if (opus.isValid()) readXiph(opus.tag(), m);
      break;
    }
    case Kind::kMpeg: {
      TagLib::MPEG::File f(name, false);
      if (!f.isValid()) break;
      takeProperties(f.properties(), m);
      readId3Pictures(f.ID3v2Tag(), m.pictures);
      break;
    }
    case Kind::kWav: {
      TagLib::RIFF::WAV::File f(name, false);
      if (!f.isValid()) break;
      // ID3v2 holds everything; RIFF INFO may still name something it lacks.
      if (f.hasID3v2Tag()) takeProperties(f.ID3v2Tag()->properties(), m);
      if (f.hasInfoTag()) takeProperties(f.InfoTag()->properties(), m);
      if (f.hasID3v2Tag()) readId3Pictures(f.ID3v2Tag(), m.pictures);
      break;
    }
    case Kind::kAiff: {
      TagLib::RIFF::AIFF::File f(name, false);
      if (!f.isValid()) break;
      if (f.hasID3v2Tag()) {
        takeProperties(f.tag()->properties(), m);
        readId3Pictures(f.tag(), m.pictures);
      }
      break;
    }
    case Kind::kNone:
      break;
  }
  return m;
}

// TagLib names a user-defined frame whose fields are empty (a damaged one
// reads so) with the empty string; the user still sees that something went.
void noteUnwritten(const TagLib::PropertyMap& refused, std::vector<std::string>& dropped) {
  for (const auto& entry : refused) {
    dropped.push_back(entry.first.isEmpty() ? "an unnamed tag" : entry.first.to8Bit(true));
  }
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

// Writes `m` into the file at `path`, of the given kind; false when TagLib
// could not open or save it.
bool writeMetadata(const std::string& path, Kind kind, const Metadata& m, std::vector<std::string>& dropped) {
  const char* name = path.c_str();
  switch (kind) {
    case Kind::kFlac: {
      TagLib::FLAC::File f(name, false);
      if (!f.isValid()) return false;
      noteUnwritten(f.xiphComment(true)->setProperties(m.properties), dropped);
      f.removePictures();
      for (const Picture& p : m.pictures) f.addPicture(toFlac(p));
      return f.save();
    }
    case Kind::kVorbis: {
      TagLib::Ogg::Vorbis::File f(name, false);
      if (!f.isValid()) return false;
      writeXiph(f.tag(), m, dropped);
      return f.save();
    }
    case Kind::kOpus: {
      TagLib::Ogg::Opus::File f(name, false);
      if (!f.isValid()) return false;
      writeXiph(f.tag(), m, dropped);
      return f.save();
    }
    case Kind::kMpeg: {
      TagLib::MPEG::File f(name, false);
      if (!f.isValid()) return false;
      TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
      noteUnwritten(tag->setProperties(m.properties), dropped);
      writeId3Pictures(tag, m.pictures);
      return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
    }
    case Kind::kWav: {
      TagLib::RIFF::WAV::File f(name, false);
      if (!f.isValid()) return false;
      // Everything in ID3v2; the fields RIFF INFO has as well, for players
      // that read only INFO (what INFO cannot hold is in ID3v2).
      noteUnwritten(f.ID3v2Tag()->setProperties(m.properties), dropped);
      f.InfoTag()->setProperties(forInfo(m.properties));
      writeId3Pictures(f.ID3v2Tag(), m.pictures);
      return f.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers);
    }
    case Kind::kAiff: {
      TagLib::RIFF::AIFF::File f(name, false);
      if (!f.isValid()) return false;
      noteUnwritten(f.tag()->setProperties(m.properties), dropped);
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
  } else if (!writeMetadata(written, kind, m, result.dropped)) {
    result.error = "cannot write its tags";
    return result;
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
