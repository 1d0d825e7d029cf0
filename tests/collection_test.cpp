// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The renderer on a music library: tags and pictures carried over, and
// many files rendered into a mirrored folder. Real files, real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/audio_file.h"
#include "luminaural_version.h"
#include "tests/renderer_fixture.h"
#include "tests/signals.h"

extern char** environ;

namespace luminaural {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::Outcome;
using testing::sameSamples;
using testing::Samples;
using testing::slurp;

// --- Tags as the test sees them, read and written with TagLib itself.

struct Picture {
  int type;
  std::string mime, description, data;
  bool operator==(const Picture&) const = default;
};

std::string extensionOf(const std::string& path) {
  return fs::path(path).extension().string().substr(1);
}

// Every picture in the file, in order.
std::vector<Picture> picturesIn(const std::string& path) {
  std::vector<Picture> out;
  auto fromFlac = [&](const TagLib::List<TagLib::FLAC::Picture*>& list) {
    for (const TagLib::FLAC::Picture* p : list) {
      out.push_back({p->type(), p->mimeType().to8Bit(true), p->description().to8Bit(true),
                     std::string(p->data().data(), p->data().size())});
    }
  };
  auto fromId3 = [&](TagLib::ID3v2::Tag* tag) {
    if (!tag) return;
    for (TagLib::ID3v2::Frame* f : tag->frameList("APIC")) {
      auto* p = static_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
      out.push_back({p->type(), p->mimeType().to8Bit(true), p->description().to8Bit(true),
                     std::string(p->picture().data(), p->picture().size())});
    }
  };
  const std::string e = extensionOf(path);
  if (e == "flac") {
    TagLib::FLAC::File f(path.c_str(), false);
    fromFlac(f.pictureList());
  } else if (e == "ogg") {
    TagLib::Ogg::Vorbis::File f(path.c_str(), false);
    fromFlac(f.tag()->pictureList());
  } else if (e == "opus") {
    TagLib::Ogg::Opus::File f(path.c_str(), false);
    fromFlac(f.tag()->pictureList());
  } else if (e == "mp3") {
    TagLib::MPEG::File f(path.c_str(), false);
    fromId3(f.ID3v2Tag());
  } else if (e == "wav") {
    TagLib::RIFF::WAV::File f(path.c_str(), false);
    fromId3(f.ID3v2Tag());
  } else {
    ADD_FAILURE() << "no pictures for " << path;
  }
  return out;
}

void addPictures(const std::string& path, const std::vector<Picture>& pictures) {
  auto flacPicture = [](const Picture& p) {
    auto* out = new TagLib::FLAC::Picture;
    out->setType(static_cast<TagLib::FLAC::Picture::Type>(p.type));
    out->setMimeType(p.mime);
    out->setDescription(TagLib::String(p.description, TagLib::String::UTF8));
    out->setData(TagLib::ByteVector(p.data.data(), static_cast<unsigned>(p.data.size())));
    return out;
  };
  auto toId3 = [&](TagLib::ID3v2::Tag* tag) {
    for (const Picture& p : pictures) {
      auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
      frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.type));
      frame->setMimeType(p.mime);
      frame->setDescription(TagLib::String(p.description, TagLib::String::UTF8));
      frame->setPicture(TagLib::ByteVector(p.data.data(), static_cast<unsigned>(p.data.size())));
      frame->setTextEncoding(TagLib::String::UTF8);
      tag->addFrame(frame);
    }
  };
  const std::string e = extensionOf(path);
  bool saved = false;
  if (e == "flac") {
    TagLib::FLAC::File f(path.c_str(), false);
    for (const Picture& p : pictures) f.addPicture(flacPicture(p));
    saved = f.save();
  } else if (e == "ogg") {
    TagLib::Ogg::Vorbis::File f(path.c_str(), false);
    for (const Picture& p : pictures) f.tag()->addPicture(flacPicture(p));
    saved = f.save();
  } else if (e == "mp3") {
    TagLib::MPEG::File f(path.c_str(), false);
    toId3(f.ID3v2Tag(true));
    saved = f.save();
  } else if (e == "wav") {
    TagLib::RIFF::WAV::File f(path.c_str(), false);
    toId3(f.ID3v2Tag());
    saved = f.save();
  }
  ASSERT_TRUE(saved) << path;
}

// The property map as text, one "KEY=value" a line, for readable diffs.
std::string propertiesOf(const std::string& path) {
  TagLib::FileRef f(path.c_str(), false);
  if (f.isNull()) {
    ADD_FAILURE() << "TagLib cannot open " << path;
    return "";
  }
  // The frames with no property name (ID3v2 pictures are such) are not
  // text tags: pictures are compared on their own.
  std::string text;
  for (const auto& [key, values] : f.file()->properties()) {
    text += key.to8Bit(true) + "=" + values.toString(" | ").to8Bit(true) + "\n";
  }
  return text;
}

void setProperties(const std::string& path, const std::map<std::string, std::vector<std::string>>& tags) {
  TagLib::FileRef f(path.c_str(), false);
  ASSERT_FALSE(f.isNull()) << path;
  TagLib::PropertyMap map;
  for (const auto& [key, values] : tags) {
    TagLib::StringList list;
    for (const std::string& v : values) list.append(TagLib::String(v, TagLib::String::UTF8));
    map.insert(key, list);
  }
  EXPECT_TRUE(f.file()->setProperties(map).isEmpty()) << path;
  ASSERT_TRUE(f.save()) << path;
}

// A small image-like blob: a PNG signature, then bytes of every value.
std::string generatedImage(int seed) {
  std::string data = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>((i * 37 + seed * 11) & 0xff));
  return data;
}

class Files : public testing::RendererTest {
 protected:
  Files() : RendererTest(48000) {}

  // Every file under `folder`, relative, with its size: what is there.
  std::string tree(const std::string& folder) const {
    std::ostringstream s;
    if (!fs::exists(path(folder))) return "";
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(path(folder))) {
      if (!e.is_directory()) names.push_back(fs::relative(e.path(), path(folder)).string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) s << n << ' ' << fs::file_size(path(folder + "/" + n)) << '\n';
    return s.str();
  }
};

// Hidden files anywhere under the folder: temporary files left behind.
std::string leftovers(const std::string& folder) {
  std::string found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.path().filename().string()[0] == '.' && e.path().filename() != ".stderr") found += e.path().string() + " ";
  }
  return found;
}

const std::map<std::string, std::vector<std::string>> kTags = {
    {"TITLE", {"Café ♪ 東京"}},
    {"ARTIST", {"First Artist", "Second Artist"}},
    {"ALBUM", {"An Album"}},
    {"ALBUMARTIST", {"The Band"}},
    {"TRACKNUMBER", {"3/12"}},
    {"DISCNUMBER", {"1/2"}},
    {"DATE", {"1999"}},
    {"GENRE", {"Jazz"}},
    {"COMMENT", {"a comment"}},
    {"REPLAYGAIN_TRACK_GAIN", {"-6.50 dB"}},
    {"REPLAYGAIN_TRACK_PEAK", {"0.988"}},
    {"LUMINAURAL TEST FIELD", {"kept"}},
};

// The properties text with the renderer's encoder tag added: ENCODER in a
// Vorbis comment, ID3v2's TSSE (ENCODING) elsewhere.
std::string withOurEncoder(const std::string& properties, const std::string& output) {
  const std::string e = extensionOf(output);
  const std::string key = e == "flac" || e == "ogg" || e == "opus" ? "ENCODER" : "ENCODING";
  std::vector<std::string> lines = {key + "=Luminaural " LUMINAURAL_VERSION};
  std::istringstream in(properties);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<Picture> testPictures() {
  return {{3, "image/png", "front", generatedImage(1)}, {4, "image/png", "back", generatedImage(2)}};
}

TEST_F(Files, TagsAndPicturesArriveInEveryFormatWithTheAudioUnchanged) {
  struct Case {
    const char* input;
    int format;
    const char* output;
  };
  const Case cases[] = {
      {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.flac"},
      {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.mp3"},
      {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.ogg"},
      {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.flac"},
      {"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "out.mp3"},
      {"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "out.wav"},
      {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav"},
      {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.opus"},
  };
  const Samples audio = testing::worstCaseStream(12000, 51);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " to " + c.output);
    writeSound(c.input, audio, 2, c.format);
    setProperties(path(c.input), kTags);
    addPictures(path(c.input), testPictures());
    const std::string expectedTags = propertiesOf(path(c.input));
    ASSERT_TRUE(contains(expectedTags, "ALBUMARTIST=The Band")) << expectedTags;
    ASSERT_EQ(picturesIn(path(c.input)), testPictures());

    Outcome r = run("-q -y " + path(c.input) + " " + path(c.output));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(propertiesOf(path(c.output)), withOurEncoder(expectedTags, c.output));
    EXPECT_EQ(picturesIn(path(c.output)), testPictures());
    const Samples tagged = readSound(c.output);

    const std::string bare = std::string("bare.") + extensionOf(c.output);
    r = run("-q -y --no-tags " + path(c.input) + " " + path(bare));
    ASSERT_EQ(r.status, 0) << r.err;
    // Only what the encoder writes of its own, if anything.
    const std::string bareTags = propertiesOf(path(bare));
    EXPECT_TRUE(bareTags == "" || bareTags == "ENCODER=libsndfile\n") << bareTags;
    EXPECT_TRUE(picturesIn(path(bare)).empty());
    // The tags change no sample; where the output is lossless, the samples
    // are the effect's on the decoded input. (libsndfile's MP3 encoder does
    // not give the same bytes twice, so an MP3 is only measured.)
    const std::string out = c.output;
    if (out == "out.mp3") {
      EXPECT_EQ(readSound(bare).size(), tagged.size());
    } else {
      EXPECT_TRUE(sameSamples(readSound(bare), tagged));
    }
    if (out == "out.flac" || out == "out.wav") {
      EXPECT_TRUE(sameSamples(testing::referenceOutput(readSound(c.input)), tagged));
    }
  }
}

TEST_F(Files, ReplayGainCanBeLeftOutAndWavKeepsRiffInfoToo) {
  writeSound("in.flac", testing::worstCaseStream(4000, 52), 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  setProperties(path("in.flac"), kTags);
  const Outcome r = run("-q --no-replaygain " + path("in.flac") + " " + path("out.wav"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string tags = propertiesOf(path("out.wav"));
  EXPECT_FALSE(contains(tags, "REPLAYGAIN")) << tags;
  EXPECT_TRUE(contains(tags, "GENRE=Jazz")) << tags;
  // Players that read only RIFF INFO still find the main fields.
  TagLib::RIFF::WAV::File wav(path("out.wav").c_str(), false);
  ASSERT_TRUE(wav.hasInfoTag());
  EXPECT_EQ(wav.InfoTag()->title().to8Bit(true), "Café ♪ 東京");
  EXPECT_EQ(wav.InfoTag()->album().to8Bit(true), "An Album");
  EXPECT_EQ(wav.InfoTag()->track(), 3u);
}

// Opus keeps its loudness as R128_TRACK_GAIN and R128_ALBUM_GAIN (Q7.8
// dB), which measure the input as REPLAYGAIN_* do.
TEST_F(Files, NoReplayGainDropsOpusR128GainsToo) {
  writeSound("in.wav", testing::worstCaseStream(4000, 58), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(run("-q " + path("in.wav") + " " + path("in.opus")).status, 0);
  setProperties(path("in.opus"), {{"TITLE", {"t"}},
                                  {"R128_TRACK_GAIN", {"-1536"}},
                                  {"R128_ALBUM_GAIN", {"-1024"}},
                                  {"REPLAYGAIN_TRACK_PEAK", {"0.9"}}});
  for (const char* output : {"out.opus", "out.flac"}) {
    SCOPED_TRACE(output);
    Outcome r = run("-q -y " + path("in.opus") + " " + path(output));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string kept = propertiesOf(path(output));
    for (const char* tag : {"R128_TRACK_GAIN=-1536", "R128_ALBUM_GAIN=-1024", "REPLAYGAIN_TRACK_PEAK=0.9", "TITLE=t"}) {
      EXPECT_TRUE(contains(kept, tag)) << "copied by default: " << tag << "\n" << kept;
    }
    r = run("-q -y --no-replaygain " + path("in.opus") + " " + path(output));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(propertiesOf(path(output)), withOurEncoder("TITLE=t\n", output));
  }
}

TEST_F(Files, TagsAFormatCannotHoldAreNamedOnce) {
  writeSound("in.flac", testing::worstCaseStream(4000, 53), 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  setProperties(path("in.flac"), {{"TITLE", {"t"}}, {"ARTIST", {"a"}}});
  addPictures(path("in.flac"), {testPictures()[0]});
  const Outcome r = run(path("in.flac") + " " + path("out.au"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "luminaural: warning: " + path("out.au") +
                                  ": its format cannot hold ARTIST, TITLE and 1 picture of " + path("in.flac")))
      << r.err;
  EXPECT_EQ(r.err.find("warning"), r.err.rfind("warning")) << "one warning line: " << r.err;
}

// A user-defined ID3v2 frame whose fields are empty (as a damaged one reads)
// is a tag TagLib names with the empty string; the warning names it too.
TEST_F(Files, AnUnnamedTagIsNamedInTheWarning) {
  writeSound("in.wav", testing::worstCaseStream(4000, 54), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  {
    TagLib::RIFF::WAV::File wav(path("in.wav").c_str(), false);
    auto* unnamed = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    unnamed->setText(TagLib::StringList());
    wav.ID3v2Tag()->addFrame(unnamed);  // the tag owns it
    wav.ID3v2Tag()->setTitle("t");
    ASSERT_TRUE(wav.save());
  }
  const struct {
    const char* output;
    const char* dropped;
  } cases[] = {{"out.au", "an unnamed tag and TITLE"}, {"out.flac", "an unnamed tag"}};
  for (const auto& c : cases) {
    const Outcome r = run(path("in.wav") + " " + path(c.output));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, ": its format cannot hold " + std::string(c.dropped) + " of " + path("in.wav")))
        << r.err;
  }
  // A fuzzer's find: a user-defined frame whose description is in an
  // unknown text encoding, which TagLib names with a string that has no
  // UTF-8 form. The decoder's own complaint about it is not printed either.
  const std::string found = std::string(LUMINAURAL_REGRESSIONS) + "/unnamed-tag.mp3";
  const Outcome r = run("-y " + found + " " + path("out.flac"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, ": its format cannot hold UNKNOWN/TDAT and an unnamed tag of " + found + "; not copied"))
      << r.err;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("luminaural: ", 0), 0u) << line;
  EXPECT_EQ(run("-q -y " + found + " " + path("out.flac")).err, "") << "-q silences every warning";
}

// The input's encoder tag (and its settings) described how the input was
// made; every output that holds tags names ours instead, also when the
// input had no tags at all.
TEST_F(Files, TheEncoderTagNamesOursNotTheInputs) {
  writeSound("tagged.flac", testing::worstCaseStream(4000, 55), 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  setProperties(path("tagged.flac"),
                {{"TITLE", {"t"}}, {"ENCODER", {"Lavf60.3.100"}}, {"ENCODER_OPTIONS", {"--bitrate 96"}}});
  writeSound("tagged.mp3", testing::worstCaseStream(4000, 56), 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
  setProperties(path("tagged.mp3"), {{"TITLE", {"t"}}, {"ENCODING", {"LAME 3.100 -V2"}}});  // ID3v2 TSSE
  writeSound("bare.wav", testing::worstCaseStream(4000, 57), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_TRUE(contains(propertiesOf(path("tagged.flac")), "ENCODER=Lavf60.3.100"));
  ASSERT_TRUE(contains(propertiesOf(path("tagged.mp3")), "ENCODING=LAME 3.100 -V2"));
  for (const char* input : {"tagged.flac", "tagged.mp3", "bare.wav"}) {
    const bool tagged = std::string(input) != "bare.wav";
    for (const char* output : {"out.flac", "out.ogg", "out.opus", "out.mp3", "out.wav", "out.aiff"}) {
      SCOPED_TRACE(std::string(input) + " to " + output);
      const Outcome r = run("-q -y " + path(input) + " " + path(output));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(propertiesOf(path(output)), withOurEncoder(tagged ? "TITLE=t\n" : "", output));
    }
  }
}

// An MP3 written as MP3 keeps ID3v1 where the input had it (players that
// read only ID3v1 still find the title), gets its ID3v2 (2.4) with the
// encoder named, and each comment keeps its language.
TEST_F(Files, AnMp3KeepsItsId3v1TagAndItsCommentsLanguage) {
  const Samples audio = testing::worstCaseStream(6000, 59);
  for (const char* name : {"v1.mp3", "both.mp3", "bare.mp3"}) {
    writeSound(name, audio, 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
  }
  {
    TagLib::MPEG::File f(path("v1.mp3").c_str(), false);
    f.ID3v1Tag(true)->setTitle("Only One");
    f.ID3v1Tag()->setArtist("The Band");
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
  }
  {
    TagLib::MPEG::File f(path("both.mp3").c_str(), false);
    f.ID3v2Tag(true)->setTitle("Both");
    auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    comment->setLanguage("deu");
    comment->setText("Hallo");
    f.ID3v2Tag()->addFrame(comment);  // the tag owns it
    f.ID3v1Tag(true)->setTitle("Both");
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v1 | TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers));
  }
  const struct {
    const char* input;
    const char* v1Title;  // null: no ID3v1 in the input, none in the output
    const char* title;
    const char* language;  // of the comment, if any
  } cases[] = {{"v1.mp3", "Only One", "Only One", nullptr},
               {"both.mp3", "Both", "Both", "deu"},
               {"bare.mp3", nullptr, "", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Outcome r = run("-q -y " + path(c.input) + " " + path("out.mp3"));
    ASSERT_EQ(r.status, 0) << r.err;
    TagLib::MPEG::File out(path("out.mp3").c_str(), false);
    ASSERT_TRUE(out.isValid());
    EXPECT_EQ(out.hasID3v1Tag(), c.v1Title != nullptr);
    if (c.v1Title) {
      EXPECT_EQ(out.ID3v1Tag()->title().to8Bit(true), c.v1Title);
    }
    ASSERT_TRUE(out.hasID3v2Tag());
    EXPECT_EQ(out.ID3v2Tag()->header()->majorVersion(), 4u);
    EXPECT_EQ(out.ID3v2Tag()->title().to8Bit(true), c.title);
    const TagLib::ID3v2::FrameList encoder = out.ID3v2Tag()->frameList("TSSE");
    ASSERT_EQ(encoder.size(), 1u);
    EXPECT_EQ(encoder.front()->toString().to8Bit(true), "Luminaural 0.92");
    const TagLib::ID3v2::FrameList comments = out.ID3v2Tag()->frameList("COMM");
    ASSERT_EQ(comments.size(), c.language ? 1u : 0u);
    if (c.language) {
      const auto* comment = static_cast<TagLib::ID3v2::CommentsFrame*>(comments.front());
      EXPECT_EQ(std::string(comment->language().data(), comment->language().size()), c.language);
      EXPECT_EQ(comment->text().to8Bit(true), "Hallo");
    }
  }
}

// --- Many files.

// A library: two stereo songs in folders, a mono one, a file that only
// looks like audio, one whose output is already there, and a text file.
class Collection : public Files {
 protected:
  void SetUp() override {
    Files::SetUp();
    writeSound("lib/a.wav", testing::worstCaseStream(30000, 61), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeSound("lib/disc 1/b.flac", testing::worstCaseStream(50000, 62), 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeSound("lib/disc 1/deep/mono.wav", testing::worstCaseStream(20000, 63), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeSound("lib/done.wav", testing::worstCaseStream(1000, 64), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::ofstream(path("lib/disc 1/broken.flac")) << "not audio";
    std::ofstream(path("lib/notes.txt")) << "liner notes";
  }
};

TEST_F(Collection, OneOrFourJobsWriteWhatSingleRendersWrite) {
  std::map<std::string, std::string> single;
  for (const char* song : {"a.wav", "disc 1/b.flac", "disc 1/deep/mono.wav"}) {
    fs::create_directories(fs::path(path("single/") + song).parent_path());
    ASSERT_EQ(run("-q '" + path("lib/") + song + "' '" + path("single/") + song + "'").status, 0) << song;
    single[song] = slurp(path("single/") + song);
  }
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const std::string out = std::string("out") + jobs;
    fs::create_directories(path(out));
    std::ofstream(path(out + "/done.wav")) << "rendered before";
    const Outcome r = run(std::string("--jobs ") + jobs + " " + path("lib") + " --output-dir " + path(out));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "luminaural: error: " + path("lib/disc 1/broken.flac") + ": cannot read as audio"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "3 files done, 1 failed, 1 skipped")) << r.err;
    EXPECT_TRUE(contains(r.err, "mono.wav has 1 channel")) << r.err;
    EXPECT_EQ(tree(out), "a.wav " + std::to_string(single["a.wav"].size()) + "\ndisc 1/b.flac " +
                             std::to_string(single["disc 1/b.flac"].size()) + "\ndisc 1/deep/mono.wav " +
                             std::to_string(single["disc 1/deep/mono.wav"].size()) + "\ndone.wav 15\n");
    for (const auto& [song, bytes] : single) EXPECT_TRUE(slurp(path(out + "/" + song)) == bytes) << song;
    EXPECT_EQ(slurp(path(out + "/done.wav")), "rendered before") << "skipped, not replaced";
  }
  // --overwrite replaces what is there; --format changes every extension.
  const Outcome r =
      run("-q -y --format flac " + path("lib/a.wav") + " " + path("lib/done.wav") + " --output-dir " + path("out1"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sameSamples(testing::referenceOutput(readSound("lib/a.wav")), readSound("out1/a.flac")));
  EXPECT_TRUE(sameSamples(testing::referenceOutput(readSound("lib/done.wav")), readSound("out1/done.flac")));
}

TEST_F(Collection, CollidingOutputsAndBadOptionsAreRefusedWithNothingWritten) {
  writeSound("lib/a.flac", testing::worstCaseStream(1000, 65), 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const std::string out = " --output-dir " + path("out");
  const std::vector<Case> cases = {
      {"--format flac " + path("lib/a.wav") + " " + path("lib/a.flac") + out, 1,
       path("out/a.flac") + ": both " + path("lib/a.wav") + " and " + path("lib/a.flac")},
      {path("lib") + " " + path("lib/a.wav") + out, 1, path("out/a.wav") + ": both"},
      {"--format xyz " + path("lib") + out, 2, "--format xyz: unknown output format"},
      {"--raw " + path("lib/a.wav") + out, 2, "--raw"},
      {"--jobs 2 " + path("lib/a.wav") + " " + path("x.wav"), 2, "need --output-dir"},
      {path("lib/a.wav") + " " + path("lib/a.flac") + " " + path("x.wav"), 2, "several INPUTs need --output-dir"},
  };
  for (const Case& c : cases) {
    const std::string before = tree("lib");
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("luminaural: error: ", 0), 0u) << c.args << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(path("out"))) << c.args;
    EXPECT_FALSE(fs::exists(path("x.wav"))) << c.args;
    EXPECT_EQ(tree("lib"), before) << c.args;
  }
}

// A batch whose output folder is its input folder, however it is spelt,
// even with --overwrite: every file is refused, every input stays as it was.
TEST_F(Collection, AnOutputFolderThatIsTheInputFolderReplacesNothing) {
  fs::create_symlink(path("lib"), path("link-to-lib"));
  std::map<std::string, std::string> before;
  for (const auto& e : fs::recursive_directory_iterator(path("lib"))) {
    if (e.is_regular_file()) before[e.path().string()] = slurp(e.path().string());
  }
  const struct {
    std::string inputs, outputDir;
    int refused;  // files named as their own input
  } cases[] = {
      {path("lib"), path("lib"), 5},
      {path("lib"), path("lib/../lib"), 5},
      {path("lib"), path("link-to-lib"), 5},
      {path("link-to-lib"), path("lib"), 5},
      {path("lib/a.wav") + " " + path("lib/done.wav"), path("lib"), 2},
      {path("lib/a.wav") + " " + path("lib/done.wav"), path("lib/."), 2},
  };
  for (const auto& c : cases) {
    for (const char* flags : {"-y ", ""}) {
      const std::string args = flags + c.inputs + " --output-dir " + c.outputDir;
      SCOPED_TRACE(args);
      const Outcome r = run(args);
      EXPECT_EQ(r.status, 1) << r.err;
      // The refusal names each file (the skipped ones too, without -y).
      const std::string refusal = ": is the input file; choose another output folder\n";
      size_t named = 0;
      for (size_t at = r.err.find(refusal); at != std::string::npos; at = r.err.find(refusal, at + 1)) ++named;
      EXPECT_EQ(named, static_cast<size_t>(c.refused)) << r.err;
      for (const auto& [file, bytes] : before) EXPECT_TRUE(slurp(file) == bytes) << file << " changed";
      EXPECT_EQ(leftovers(path("lib")), "");
    }
  }
}

// A link to a folder is followed (a library may gather albums kept
// elsewhere); a folder reached again through a link, a loop back to the
// library among them, is searched once.
TEST_F(Collection, LinksToFoldersAreFollowedOnceAndLoopsEnd) {
  writeSound("elsewhere/album/c.wav", testing::worstCaseStream(3000, 73), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  fs::create_directory_symlink(path("elsewhere/album"), path("lib/linked album"));
  fs::create_directory_symlink(path("lib"), path("lib/disc 1/back to the top"));
  const Outcome r = run("-q " + path("lib") + " --output-dir " + path("out"));
  EXPECT_EQ(r.status, 1) << r.err;  // the broken file
  EXPECT_TRUE(
      sameSamples(testing::referenceOutput(readSound("elsewhere/album/c.wav")), readSound("out/linked album/c.wav")));
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(path("out"))) {
    if (e.is_regular_file()) written.push_back(fs::relative(e.path(), path("out")));
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"a.wav", "disc 1/b.flac", "disc 1/deep/mono.wav", "done.wav",
                                               "linked album/c.wav"}))
      << "each song once, nothing through the loop";
}

// On a terminal the progress line is redrawn in place: never as wide as the
// terminal, whose last column would wrap it onto a new line at every
// redraw. `script` gives the renderer a terminal of 40 columns.
TEST_F(Collection, TheProgressLineFitsTheTerminal) {
  writeSound("long.wav", testing::worstCaseStream(48000 * 20, 60), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  for (const std::string& args :
       {"--threads 1 -y " + path("long.wav") + " " + path("long.flac"),
        "-y --jobs 1 " + path("lib") + " " + path("long.wav") + " --output-dir " + path("out")}) {
    SCOPED_TRACE(args);
    const std::string command = "script -qfec 'stty cols 40; " + std::string(LUMINAURAL_CLI_PATH) + " " + args +
                                "' /dev/null > " + path("terminal");
    std::system(command.c_str());
    std::string screen = slurp(path("terminal"));
    std::replace(screen.begin(), screen.end(), '\r', '\n');
    std::istringstream lines(screen);
    int bars = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("[", 0) != 0) continue;
      ++bars;
      EXPECT_LE(line.size(), 39u) << line;
    }
    EXPECT_GT(bars, 0) << screen;
  }
}

TEST_F(Collection, ContinuousCarriesTheStreamFromSongToSong) {
  // Given out of name order: the order given is the playing order.
  const Samples first = readSound("lib/disc 1/b.flac"), second = readSound("lib/a.wav");
  Samples album = first;
  album.insert(album.end(), second.begin(), second.end());
  const Samples played = testing::referenceOutput(album);
  const Outcome r =
      run("-q --continuous '" + path("lib/disc 1/b.flac") + "' " + path("lib/a.wav") + " --output-dir " + path("out"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      sameSamples(Samples(played.begin(), played.begin() + static_cast<long>(first.size())), readSound("out/b.flac")));
  EXPECT_TRUE(
      sameSamples(Samples(played.begin() + static_cast<long>(first.size()), played.end()), readSound("out/a.wav")));
  // A song it cannot write would leave the next one in the wrong state.
  EXPECT_EQ(run("-q --continuous " + path("lib/a.wav") + " --output-dir " + path("out")).status, 1);
}

// Folders the run made for outputs that then failed are gone afterwards;
// folders with a finished output, and folders that were there, stay.
TEST_F(Collection, FoldersLeftEmptyByFailuresAreRemoved) {
  // Files cut short, found out once their outputs' folders are there.
  for (const char* name : {"lib/long/cut.wav", "lib/disc 1/long/cut.wav"}) {
    writeSound(name, testing::worstCaseStream(1000, 66), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    fs::resize_file(path(name), 2000);
  }
  fs::create_directories(path("out/long"));  // there before: stays, empty as it is
  Outcome r = run("-q " + path("lib") + " --output-dir " + path("out"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, path("lib/long/cut.wav") + ": damaged or cut short")) << r.err;
  EXPECT_TRUE(contains(r.err, path("lib/disc 1/long/cut.wav") + ": damaged or cut short")) << r.err;
  EXPECT_TRUE(fs::is_directory(path("out/long")));
  EXPECT_TRUE(fs::exists(path("out/disc 1/b.flac")));
  EXPECT_TRUE(fs::exists(path("out/disc 1/deep/mono.wav")));
  EXPECT_FALSE(fs::exists(path("out/disc 1/long"))) << "made for the failed file alone";
  // Nothing written at all: the output folder made for the run goes too.
  r = run("-q " + path("lib/long") + " --output-dir " + path("new/out"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(fs::exists(path("new")));
  // MP3 has no 96 kHz: refused before anything is made.
  writeSound("hi/rate.wav", testing::worstCaseStream(1000, 70), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000);
  r = run("-q --format mp3 " + path("hi") + " --output-dir " + path("mp3"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "rate.mp3: this format cannot hold 2 channels at 96000 Hz")) << r.err;
  EXPECT_FALSE(fs::exists(path("mp3")));
  // Opus from 48 and 44.1 kHz sources, side by side: every one written.
  writeSound("cd/c.wav", testing::worstCaseStream(44100, 68), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
  writeSound("cd/sub/b.wav", testing::worstCaseStream(44100, 69), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
  r = run("--format opus " + path("cd") + " " + path("lib/a.wav") + " --output-dir " + path("opus"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "3 files done, 0 failed, 0 skipped")) << r.err;
  EXPECT_TRUE(contains(r.err, "2 resampled to 48000 Hz for Opus")) << r.err;
  for (const char* out : {"opus/c.opus", "opus/sub/b.opus"}) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path(out).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << out;
    EXPECT_EQ(info.samplerate, 48000) << out;
    EXPECT_NEAR(static_cast<double>(info.frames), 48000, 10) << out;
    sf_close(f);
  }
}

// Big-endian 16-bit AU, the format libsndfile reads from a pipe: a header
// that leaves the length open, then audio.
std::string auHeader(int channels, int rate) {
  std::string h = ".snd";
  for (uint32_t v : {24u, 0xffffffffu, 3u, static_cast<uint32_t>(rate), static_cast<uint32_t>(channels)}) {
    for (int shift = 24; shift >= 0; shift -= 8) h.push_back(static_cast<char>((v >> shift) & 0xff));
  }
  return h;
}

TEST_F(Collection, InterruptLeavesOnlyCompleteOutputs) {
  // Two songs arrive through pipes that never end, so their renders are
  // under way, each with a temporary file, while the others finish.
  // Ctrl-C, kill, the terminal closed, Ctrl-\, a reader gone: all alike.
  const std::vector<std::string> feeds = {path("feed1.au"), path("feed2.au")};
  for (const std::string& f : feeds) ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    const std::string out = path(std::string("out-") + sigabbrev_np(signal));
    const std::string lib = path("lib");
    const std::string errors = path("errors");
    std::vector<const char*> argv = {LUMINAURAL_CLI_PATH, "--jobs", "4"};
    for (const std::string& f : feeds) argv.push_back(f.c_str());
    argv.insert(argv.end(), {lib.c_str(), "--output-dir", out.c_str(), nullptr});
    posix_spawn_file_actions_t toFile;
    posix_spawn_file_actions_init(&toFile);
    posix_spawn_file_actions_addopen(&toFile, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, LUMINAURAL_CLI_PATH, &toFile, nullptr, const_cast<char**>(argv.data()), environ), 0);
    posix_spawn_file_actions_destroy(&toFile);
    // Each pipe gets less than it holds, so no step here can block: a
    // renderer that never reads fails the test instead of hanging it.
    std::vector<int> writers;
    const std::string chunk = auHeader(2, 48000) + std::string(60000, '\x11');
    for (const std::string& f : feeds) {
      int fd = -1;
      // Opening fails until the reader opens.
      testing::waitFor([&] { return (fd = open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
      if (fd < 0) kill(pid, SIGKILL);
      ASSERT_GE(fd, 0) << f << " was never opened";
      writers.push_back(fd);
      ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    // Wait for the four readable songs and the two temporary files.
    auto hidden = [&] {
      int n = 0;
      if (fs::exists(out)) {
        for (const auto& e : fs::directory_iterator(out)) n += e.path().filename().string()[0] == '.';
      }
      return n;
    };
    std::string finished;
    const std::string complete = "a.wav\ndisc 1/b.flac\ndisc 1/deep/mono.wav\ndone.wav\n";
    testing::waitFor([&] {
      std::ostringstream names;
      if (fs::exists(out)) {
        std::vector<std::string> list;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
          if (e.is_regular_file() && e.path().filename().string()[0] != '.') list.push_back(fs::relative(e, out));
        }
        std::sort(list.begin(), list.end());
        for (const std::string& n : list) names << n << '\n';
      }
      finished = names.str();
      return finished == complete && hidden() == 2;
    });
    if (finished != complete || hidden() != 2) kill(pid, SIGKILL);
    ASSERT_EQ(finished, complete);
    ASSERT_EQ(hidden(), 2) << "both pipes' renders are under way";
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    for (int w : writers) close(w);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(hidden(), 0) << "no temporary file is left";
    // The broken file failed; the two under way were neither done nor kept.
    EXPECT_TRUE(contains(slurp(errors), "luminaural: stopped by SIG" + std::string(sigabbrev_np(signal)) +
                                            ": 4 files done and kept, of 7; the files under way were removed\n"))
        << slurp(errors);
    const std::string o = std::string("out-") + sigabbrev_np(signal);
    EXPECT_TRUE(sameSamples(testing::referenceOutput(readSound("lib/a.wav")), readSound(o + "/a.wav")));
    EXPECT_TRUE(sameSamples(testing::referenceOutput(readSound("lib/disc 1/b.flac")), readSound(o + "/disc 1/b.flac")));
  }
}

// --- What a folder holds.

TEST(AudioFileNames, EveryFormatLibsndfileReadsIsFoundByTheScan) {
  // libsndfile's own extension for each format it reads (its list changes
  // between versions); "raw" has no header to read by, and "mpc" in a
  // library is Musepack, which it does not read.
  const std::vector<std::string> known = cli::audioFileExtensions();
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  ASSERT_GT(count, 10);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    ASSERT_EQ(sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info), 0);
    const std::string e = info.extension;
    if (e == "raw" || e == "mpc") continue;
    EXPECT_NE(std::find(known.begin(), known.end(), e), known.end()) << e << " (" << info.name << ")";
  }
  for (const char* name : {"a.mp3", "b.MP3", "c.Flac", "d.aif", "e.oga", "f.opus", "g.aifc", "h.wave", "i.mp2"}) {
    EXPECT_TRUE(cli::isAudioFileName(name)) << name;
  }
  for (const char* name : {"a.m4a", "b.aac", "c.wma", "d.mpc", "e.raw", "f.txt", "mp3", "dir.mp3/g"}) {
    EXPECT_FALSE(cli::isAudioFileName(name)) << name;
  }
}

TEST_F(Files, TheScanFindsMp3sInAnyCaseAndNamesWhatItLeavesOut) {
  const Samples audio = testing::worstCaseStream(6000, 71);
  writeSound("mp3s/one.mp3", audio, 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
  writeSound("mp3s/Loud/TWO.MP3", audio, 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
  writeSound("mp3s/three.oga", audio, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  writeSound("mp3s/four.aif", audio, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  for (const char* other : {"a.m4a", "b.aac", "Loud/c.wma", "cover.jpg"}) std::ofstream(path("mp3s/") + other) << "x";
  Outcome r = run(path("mp3s") + " --output-dir " + path("out"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tree("out").find(".luminaural"), std::string::npos);
  for (const char* rendered : {"one.mp3", "Loud/TWO.MP3", "three.oga", "four.aif"}) {
    EXPECT_TRUE(fs::exists(path("out/") + rendered)) << rendered << "\n" << tree("out");
  }
  EXPECT_TRUE(contains(r.err, "4 files done, 0 failed, 0 skipped")) << r.err;
  const std::string m = path("mp3s/");
  EXPECT_TRUE(contains(r.err, "luminaural: 4 files not audio: " + m + "Loud/c.wma, " + m + "a.m4a, " + m +
                                  "b.aac, ... (--verbose lists them all)\n"))
      << r.err;
  r = run("-y --verbose " + path("mp3s") + " --output-dir " + path("out"));
  EXPECT_TRUE(contains(r.err, "luminaural: 4 files not audio: " + m + "Loud/c.wma, " + m + "a.m4a, " + m + "b.aac, " +
                                  m + "cover.jpg\n"))
      << r.err;
  EXPECT_EQ(run("-q -y " + path("mp3s") + " --output-dir " + path("out")).err, "");
  // Nothing to render at all: the error says what was there.
  fs::create_directories(path("none"));
  std::ofstream(path("none/song.m4a")) << "x";
  r = run(path("none") + " --output-dir " + path("out2"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "luminaural: error: no audio files in the inputs\nluminaural: 1 file not audio: " +
                       path("none/song.m4a") + "\n");
}

// --- A full disk: a file size limit (past it writes fail with EFBIG, as on
// a full disk with ENOSPC; the renderer ignores SIGXFSZ) and /dev/full.

const char* const kOutputFormats[] = {"wav", "flac", "ogg", "opus", "mp3", "aiff", "au", "caf", "w64", "rf64"};
const std::string kSmallDisk = "prlimit --fsize=16384 ";

TEST_F(Files, AFullDiskFailsEveryFormatAndKeepsTheOldOutput) {
  // Noise compresses badly: every format needs well over the limit.
  Samples noise(2 * 48000 * 4);
  uint32_t x = 1;
  for (int16_t& v : noise) v = static_cast<int16_t>((x = x * 1664525u + 1013904223u) >> 16);
  writeSound("lib/a.wav", noise, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeSound("lib/b.wav", noise, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  for (const char* format : kOutputFormats) {
    SCOPED_TRACE(format);
    const std::string e = format;
    // Alone, replacing an output that is there.
    const std::string out = path("out." + e);
    std::ofstream(out) << "old";
    Outcome r = run("-y " + path("lib/a.wav") + " " + out, {.before = kSmallDisk});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "luminaural: error: " + out + ": write failed: File too large\n");
    EXPECT_TRUE(slurp(out) == "old") << "the old output stays";
    // Onto a device that is always full.
    const std::string full = path("full." + e);
    fs::create_symlink("/dev/full", full);
    r = run("-y " + path("lib/a.wav") + " " + full);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "luminaural: error: " + full + ": write failed: No space left on device\n");
    // In a batch: both fail, the old output stays, nothing is left.
    const std::string many = path("many-" + e);
    fs::create_directories(many);
    std::ofstream(many + "/a." + e) << "old";
    r = run("-y --format " + e + " " + path("lib") + " --output-dir " + many, {.before = kSmallDisk});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "luminaural: error: " + many + "/a." + e + ": write failed: File too large\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "luminaural: error: " + many + "/b." + e + ": write failed: File too large\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "0 files done, 2 failed, 0 skipped")) << r.err;
    EXPECT_EQ(tree("many-" + e), "a." + e + " 3\n");
    EXPECT_EQ(leftovers(dir_), "");
  }
}

TEST_F(Files, TagsThatNoLongerFitFailTheRenderToo) {
  // The audio fits under the limit; the picture written after it does not.
  writeSound("in.flac", testing::worstCaseStream(24000, 72), 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  std::string image = generatedImage(3);
  while (image.size() < 200000) image += generatedImage(static_cast<int>(image.size()));
  addPictures(path("in.flac"), {{3, "image/png", "front", image}});
  for (const char* format : {"flac", "mp3", "ogg", "opus", "wav"}) {
    SCOPED_TRACE(format);
    const std::string bare = path(std::string("bare.") + format), out = path(std::string("out.") + format);
    ASSERT_EQ(run("-q --no-tags " + path("in.flac") + " " + bare).status, 0);
    const std::string limit = std::to_string(fs::file_size(bare) + 50000);
    std::ofstream(out) << "old";
    Outcome r = run("-y " + path("in.flac") + " " + out, {.before = "prlimit --fsize=" + limit + " "});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "luminaural: error: " + out + ": write failed: File too large\n");
    EXPECT_TRUE(slurp(out) == "old") << "the old output stays";
    EXPECT_EQ(leftovers(dir_), "");
    // With room, the same render carries the picture.
    r = run("-y -q " + path("in.flac") + " " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(picturesIn(out).size(), 1u);
  }
}

// --- Damaged and cut-short inputs, among good files of every kind.

class Damage : public Files {
 protected:
  // A file made by FFmpeg from `source` with these options.
  void encode(const std::string& source, const std::string& options, const std::string& name) {
    const std::string command =
        "ffmpeg -nostdin -v error -y -i " + path(source) + " " + options + " " + path(name) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // A copy of `from` with its first `keep` bytes, or with bytes overwritten.
  void cut(const std::string& from, const std::string& to, size_t keep) {
    std::ofstream(path(to), std::ios::binary) << slurp(path(from)).substr(0, keep);
  }
  void damage(const std::string& from, const std::string& to, size_t at, size_t count) {
    std::string bytes = slurp(path(from));
    for (size_t i = at; i < at + count && i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x55 + i * 7);
    std::ofstream(path(to), std::ios::binary) << bytes;
  }
  // What the renderer's decoder gets out of a file before it stops.
  std::string decodedSeconds(const std::string& name) const {
    SF_INFO info{};
    SNDFILE* f = sf_open(path(name).c_str(), SFM_READ, &info);
    if (!f) return "cannot open " + name;
    std::vector<float> buffer(4096 * static_cast<size_t>(info.channels));
    int64_t frames = 0;
    for (sf_count_t n; (n = sf_readf_float(f, buffer.data(), 4096)) > 0;) frames += n;
    sf_close(f);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / info.samplerate);
    return text;
  }
};

// Valid files as SoX, FFmpeg, flac, lame, opusenc, oggenc and libsndfile
// write them, to files and to pipes (where a writer cannot go back to fill
// in the length and leaves a placeholder: 0, 0xFFFFFFFF, 0x7FFFF000, -1).
TEST_F(Damage, GoodFilesOfEveryMakeRenderWithoutAWord) {
  writeSound("source.wav", testing::worstCaseStream(44100 * 6, 81), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
  const std::string tags = "-metadata title=Song -metadata artist=Someone";
  const struct {
    const char* name;
    std::string options;
  } files[] = {
      {"plain.flac", ""},
      {"tagged.flac", tags},
      {"vorbis.ogg", "-c:a libvorbis"},
      {"song.opus", "-ar 48000 -c:a libopus"},
      {"pcm.wav", ""},
      {"pcm.aiff", ""},
      {"pcm.w64", ""},
      {"pcm.au", ""},
      {"cbr.mp3", "-c:a libmp3lame -b:a 192k"},
      {"vbr.mp3", "-c:a libmp3lame -q:a 4"},
      {"bare-cbr.mp3", "-c:a libmp3lame -b:a 128k -id3v2_version 0 -write_xing 0"},
      {"bare-vbr.mp3", "-c:a libmp3lame -q:a 2 -id3v2_version 0 -write_xing 0"},
      {"id3v1.mp3", "-c:a libmp3lame -b:a 160k -id3v2_version 0 -write_id3v1 1 " + tags},
      {"both-tags.mp3", "-c:a libmp3lame -q:a 5 -id3v2_version 3 -write_id3v1 1 " + tags},
      {"mpeg2.mp3", "-c:a libmp3lame -ar 22050 -q:a 6"},
      {"mono.mp3", "-c:a libmp3lame -ac 1 -b:a 96k"},
  };
  std::vector<std::string> made;
  for (const auto& f : files) {
    encode("source.wav", f.options, f.name);
    made.push_back(f.name);
  }
  const std::string src = path("source.wav"), raw = path("source.raw");
  const std::string fromRaw = "sox -t raw -r 44100 -e signed -b 16 -c 2 " + raw;
  ASSERT_EQ(std::system(("sox " + src + " -t raw " + raw).c_str()), 0);
  const struct {
    const char* name;
    std::string command;  // writes the file at %s
  } made_by_tools[] = {
      // FFmpeg writing to a pipe.
      {"ffmpeg-pipe.wav", "ffmpeg -nostdin -v error -i " + src + " -f wav - | cat > %s"},
      {"ffmpeg-pipe.aiff", "ffmpeg -nostdin -v error -i " + src + " -f aiff - | cat > %s"},
      {"ffmpeg-pipe.w64", "ffmpeg -nostdin -v error -i " + src + " -f w64 - | cat > %s"},
      {"ffmpeg-pipe.au", "ffmpeg -nostdin -v error -i " + src + " -f au - | cat > %s"},
      {"ffmpeg-pipe.ogg", "ffmpeg -nostdin -v error -i " + src + " -c:a libvorbis -f ogg - | cat > %s"},
      {"ffmpeg-pipe.flac", "ffmpeg -nostdin -v error -i " + src + " -f flac - | cat > %s"},
      // SoX: files, and a stream of unknown length written to a pipe.
      {"sox.wav", "sox " + src + " %s"},
      {"sox.aiff", "sox " + src + " %s"},
      {"sox.caf", "sox " + src + " %s"},
      {"sox.w64", "sox " + src + " %s"},
      {"sox.ogg", "sox " + src + " %s"},
      {"sox.flac", "sox " + src + " %s"},
      {"sox-pipe.wav", "cat " + raw + " | " + fromRaw.substr(0, fromRaw.size() - raw.size()) + "- -t wav - | cat > %s"},
      {"sox-pipe.aiff",
       "cat " + raw + " | " + fromRaw.substr(0, fromRaw.size() - raw.size()) + "- -t aiff - | cat > %s"},
      {"sox-pipe.au", "cat " + raw + " | " + fromRaw.substr(0, fromRaw.size() - raw.size()) + "- -t au - | cat > %s"},
      {"sox-pipe.w64", "cat " + raw + " | " + fromRaw.substr(0, fromRaw.size() - raw.size()) + "- -t w64 - | cat > %s"},
      // The reference encoders, to files and to pipes.
      {"flac.flac", "flac -s -o %s " + src},
      {"flac-pipe.flac", "cat " + raw +
                             " | flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
                             "--sample-rate=44100 -c - | cat > %s"},
      {"lame-cbr.mp3", "lame -S -b 192 " + src + " %s"},
      {"lame-vbr.mp3", "lame -S -V 2 " + src + " %s"},
      {"lame-pipe.mp3", "lame -S -V 4 " + src + " - | cat > %s"},
      {"opusenc.opus", "opusenc --quiet " + src + " %s"},
      {"opusenc-pipe.opus", "opusenc --quiet " + src + " - | cat > %s"},
      {"oggenc.ogg", "oggenc -Q -o %s " + src},
      // libsndfile through the renderer: a file, and AU into a pipe.
      {"own.rf64", std::string(LUMINAURAL_CLI_PATH) + " -q --bypass " + src + " %s"},
      {"own.caf", std::string(LUMINAURAL_CLI_PATH) + " -q --bypass " + src + " %s"},
      {"own-pipe.au", "mkfifo " + path("pipe.au") + " && { " + LUMINAURAL_CLI_PATH + " -q --bypass " + src + " " +
                          path("pipe.au") + " & cat " + path("pipe.au") + " > %s; wait; }"},
  };
  for (const auto& t : made_by_tools) {
    std::string command = t.command;
    command.replace(command.find("%s"), 2, path(t.name));
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    made.push_back(t.name);
  }
  for (const std::string& name : made) {
    const Outcome r = run(path(name) + " " + path("out-" + name + ".flac"));
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    // (Mono passes unchanged, and says so.)
    const size_t warnings = name == "mono.mp3" ? 1 : 0;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), warnings + 1) << name << ": " << r.err;
    EXPECT_FALSE(contains(r.err, "damaged")) << name << ": " << r.err;
    // The whole song (a VBR MP3 without a length header once rendered a
    // third of it: libsndfile's estimate from the first frame).
    EXPECT_TRUE(contains(r.err, " (6.0")) << name << ": " << r.err;
  }
  // libsndfile's own MP3s, as a render makes them.
  ASSERT_EQ(run("-q " + path("source.wav") + " " + path("own.mp3")).status, 0);
  const Outcome r = run("-q " + path("own.mp3") + " " + path("own.flac"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Where the next frame (FLAC, MP3) or page (Ogg) starts, at or after the
// middle of `bytes`: a cut there leaves every frame whole, so only the
// declared length can tell.
size_t oggPageNearTheMiddle(const std::string& bytes) {
  return bytes.find(std::string("OggS\0", 5), bytes.size() / 2);
}

// An MP3 frame header of the CBR file's rate (MPEG 1 Layer III, 192 kb/s,
// 44.1 kHz), confirmed by the next one a frame later.
size_t mp3FrameNearTheMiddle(const std::string& bytes) {
  for (size_t i = bytes.size() / 2; i + 700 < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) != 0xff || static_cast<unsigned char>(bytes[i + 1]) != 0xfb) continue;
    const auto third = static_cast<unsigned char>(bytes[i + 2]);
    if ((third & 0xf0) != 0xb0) continue;
    const size_t next = i + 626 + ((third >> 1) & 1);
    if (static_cast<unsigned char>(bytes[next]) == 0xff && static_cast<unsigned char>(bytes[next + 1]) == 0xfb) {
      return i;
    }
  }
  return std::string::npos;
}

TEST_F(Damage, ACutOrDamagedFileIsAnErrorUnlessKeptOnPurpose) {
  writeSound("source.wav", testing::worstCaseStream(44100 * 6, 82), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
  encode("source.wav", "", "good.flac");
  encode("source.wav", "-c:a libmp3lame -b:a 192k", "good.mp3");
  encode("source.wav", "-c:a libmp3lame -q:a 4", "vbr.mp3");
  encode("source.wav", "-c:a libvorbis", "good.ogg");
  encode("source.wav", "-ar 48000 -c:a libopus", "good.opus");
  for (const char* e : {"wav", "aiff", "w64", "au"}) encode("source.wav", "", std::string("good.") + e);
  ASSERT_EQ(run("-q --bypass " + path("source.wav") + " " + path("good.rf64")).status, 0);
  const size_t flac = fs::file_size(path("good.flac"));
  cut("good.flac", "cut.flac", flac / 3);
  damage("good.flac", "frames.flac", flac / 2, 3000);
  // The first frame's header, just past the metadata (and its padding).
  const size_t firstFrame = slurp(path("good.flac")).find("\xff\xf8", 42);
  ASSERT_LT(firstFrame, flac / 10);
  damage("good.flac", "header.flac", firstFrame, 16);
  // Cut exactly at a frame's sync code: every frame that is there decodes
  // cleanly. The frames of the first 30 blocks of the song, encoded alone
  // with the same fixed block size, are the long file's first frames.
  ASSERT_EQ(std::system(("sox " + path("source.wav") + " " + path("head.wav") + " trim 0 " + std::to_string(30 * 4096) +
                         "s && flac -s -b 4096 -o " + path("frames.flac") + " " + path("source.wav") +
                         " -f && flac -s -b 4096 -o " + path("head.flac") + " " + path("head.wav"))
                            .c_str()),
            0);
  {
    const std::string whole = slurp(path("frames.flac")), head = slurp(path("head.flac"));
    const size_t wholeFrames = whole.find("\xff\xf8", 42), headFrames = head.find("\xff\xf8", 42);
    const size_t frameBytes = head.size() - headFrames;
    ASSERT_EQ(whole.compare(wholeFrames, frameBytes, head, headFrames, frameBytes), 0) << "the same first frames";
    ASSERT_EQ(whole.substr(wholeFrames + frameBytes, 2), "\xff\xf8") << "a frame starts where the cut is";
    cut("frames.flac", "at-a-frame.flac", wholeFrames + frameBytes);
  }
  damage("good.flac", "frames.flac", flac / 2, 3000);
  cut("good.mp3", "cut.mp3", fs::file_size(path("good.mp3")) * 2 / 5);
  cut("good.mp3", "at-a-frame.mp3", mp3FrameNearTheMiddle(slurp(path("good.mp3"))));
  cut("vbr.mp3", "cut-vbr.mp3", fs::file_size(path("vbr.mp3")) / 2 + 77);
  for (const char* e : {"ogg", "opus"}) {
    const std::string good = std::string("good.") + e;
    cut(good, std::string("cut.") + e, fs::file_size(path(good)) / 3);
    cut(good, std::string("at-a-page.") + e, oggPageNearTheMiddle(slurp(path(good))));
  }
  // PCM containers: cut inside a frame, and exactly at one (a whole number
  // of frames after the header, 4 bytes a frame).
  for (const char* e : {"wav", "aiff", "w64", "au", "rf64"}) {
    const std::string good = std::string("good.") + e;
    const size_t size = fs::file_size(path(good));
    cut(good, std::string("cut.") + e, size / 3 + 1);
    cut(good, std::string("at-a-frame.") + e, size - 4 * 44100);
  }
  const struct {
    const char* name;
    bool declared;  // whether the message can say how long the file is
  } cases[] = {
      {"cut.flac", true},        {"frames.flac", true},    {"header.flac", true},     {"at-a-frame.flac", true},
      {"cut.mp3", true},         {"at-a-frame.mp3", true}, {"cut-vbr.mp3", true},     {"cut.ogg", false},
      {"at-a-page.ogg", false},  {"cut.opus", false},      {"at-a-page.opus", false}, {"cut.wav", true},
      {"at-a-frame.wav", true},  {"cut.aiff", true},       {"at-a-frame.aiff", true}, {"cut.w64", true},
      {"at-a-frame.w64", true},  {"cut.au", true},         {"at-a-frame.au", true},   {"cut.rf64", true},
      {"at-a-frame.rf64", true},
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    SCOPED_TRACE(name);
    const std::string in = path(name), out = path(name + ".wav");
    const std::string what = "damaged or cut short: " + decodedSeconds(name) + (c.declared ? " of 6.00 s" : "");
    const std::string line = "luminaural: error: " + in + ": " + what + " decoded\n";
    for (const char* quiet : {"", "-q "}) {
      const Outcome r = run(quiet + in + " " + out);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.err, line) << "exactly one line, ours";
      EXPECT_FALSE(fs::exists(out));
    }
    // In a batch it is one failed file, whose audio is not counted as done.
    Outcome r = run(in + " --output-dir " + path("batch"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, line)) << r.err;
    EXPECT_TRUE(contains(r.err, "0 files done, 1 failed, 0 skipped; 0:00 of audio")) << r.err;
    // Kept on purpose: what decodes, with a warning (which -q silences).
    r = run("--keep-damaged " + in + " " + out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "luminaural: warning: " + in + ": " + what +
                                    " decoded; the output holds what decoded (--keep-damaged)\n"))
        << r.err;
    EXPECT_EQ(decodedSeconds(name + ".wav"), decodedSeconds(name));
    r = run("-q -y --keep-damaged " + in + " " + out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  // An MP3 frame header overwritten: the decoder takes it for a frame of
  // another rate and stops there (libsndfile's decoder goes on, so its
  // count is not the measure here).
  {
    std::string bytes = slurp(path("good.mp3"));
    const size_t header = mp3FrameNearTheMiddle(bytes);
    for (size_t i = 0; i < 16; ++i) bytes[header + i] = static_cast<char>(0x55 + i * 7);
    std::ofstream(path("header.mp3"), std::ios::binary) << bytes;
    const std::string in = path("header.mp3"), out = path("header.wav");
    Outcome r = run(in + " " + out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "luminaural: error: " + in + ": damaged or cut short: ")) << r.err;
    EXPECT_TRUE(contains(r.err, " of 6.00 s decoded\n")) << r.err;
    EXPECT_FALSE(fs::exists(out));
    r = run("--keep-damaged " + in + " " + out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, " of 6.00 s decoded; the output holds what decoded (--keep-damaged)\n")) << r.err;
  }
  EXPECT_EQ(leftovers(dir_), "");
}

// Two MP3s joined with cat: the first one's length header says less than
// the stream holds. Decoded whole, as players decode it; an error unless
// that is what the user wants.
TEST_F(Damage, AnMp3LongerThanItsLengthHeaderIsDecodedWholeAndReported) {
  writeSound("source.wav", testing::worstCaseStream(44100 * 6, 83), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
  encode("source.wav", "-c:a libmp3lame -b:a 192k", "one.mp3");
  ASSERT_EQ(std::system(("lame -S -V 4 " + path("source.wav") + " " + path("two.mp3")).c_str()), 0);
  for (const char* second : {"one.mp3", "two.mp3"}) {
    SCOPED_TRACE(second);
    std::ofstream(path("joined.mp3"), std::ios::binary) << slurp(path("one.mp3")) << slurp(path(second));
    const std::string in = path("joined.mp3"), out = path("joined.wav");
    fs::remove(out);
    Outcome r = run(in + " " + out);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string what = "longer than its length header says: 12.0";
    EXPECT_TRUE(contains(r.err, "luminaural: error: " + in + ": " + what)) << r.err;
    EXPECT_TRUE(contains(r.err, " s decoded, 6.00 s declared (files joined, or edited after the header was written)\n"))
        << r.err;
    EXPECT_FALSE(fs::exists(out));
    r = run("--keep-damaged " + in + " " + out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "luminaural: warning: " + in + ": " + what)) << r.err;
    EXPECT_TRUE(contains(r.err, "; the output holds what decoded (--keep-damaged)\n")) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_GE(info.frames, 2 * 44100 * 6) << "both songs";
  }
  EXPECT_EQ(leftovers(dir_), "");
}

// A LIST chunk whose sizes no file can hold: libsndfile 1.2.0 would read
// such a file for ever, so it is refused before it is opened, alone and in
// a batch (whose total of audio opens every input first).
TEST_F(Damage, ALISTChunkOfImpossibleSizesIsRefusedBeforeItIsRead) {
  writeSound("song.wav", testing::worstCaseStream(4800, 5), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
  const std::string song = slurp(path("song.wav"));
  const auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // The RIFF size is left as it was: libsndfile reads past it.
  const struct {
    const char* name;
    uint32_t listSize, entrySize;
    const char* what;
  } cases[] = {
      {"entry.wav", 12, 0xfff3abaeu, "damaged: an entry of its LIST chunk states 4294159278 bytes"},
      {"list.wav", 0xffffff9cu, 4, "damaged: its LIST chunk states 4294967196 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path(c.name), std::ios::binary) << song << "LIST" << le32(c.listSize) << "INFO"
                                                  << "FOIA" << le32(c.entrySize) << "abcd";
    const std::string in = path(c.name), out = path(std::string(c.name) + ".flac");
    Outcome r = run(in + " " + out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "luminaural: error: " + in + ": cannot read as audio: " + c.what + "\n");
    EXPECT_FALSE(fs::exists(out));
    r = run("-y " + in + " " + path("song.wav") + " --output-dir " + path("out"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "luminaural: error: " + in + ": cannot read as audio: " + c.what + "\n")) << r.err;
    EXPECT_TRUE(fs::exists(path("out/song.flac")) || fs::exists(path("out/song.wav"))) << "the good song renders";
  }
  // A good LIST (tags) still opens.
  std::ofstream(path("tagged.wav"), std::ios::binary) << song << "LIST" << le32(16) << "INFO"
                                                      << "INAM" << le32(4) << "Song";
  EXPECT_EQ(run(path("tagged.wav") + " " + path("tagged.flac")).status, 0);
}

// Ctrl-C removes the folders the run made that hold nothing finished.
TEST_F(Collection, InterruptRemovesTheFoldersItMadeThatStayEmpty) {
  const std::string feed = path("feed.au");
  ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
  const std::string out = path("new/out");
  const char* argv[] = {LUMINAURAL_CLI_PATH, "-q", feed.c_str(), "--output-dir", out.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, LUMINAURAL_CLI_PATH, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int fd = -1;
  // Opening fails until the reader opens.
  testing::waitFor([&] { return (fd = open(feed.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
  if (fd < 0) kill(pid, SIGKILL);
  ASSERT_GE(fd, 0);
  const std::string chunk = auHeader(2, 48000) + std::string(60000, '\x11');
  ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
  // Its temporary file appears.
  const bool underWay = testing::waitFor([&] { return fs::exists(out) && !fs::is_empty(out); });
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fd);
  ASSERT_TRUE(underWay);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_FALSE(fs::exists(path("new"))) << "both folders it made are gone";
}

}  // namespace
}  // namespace luminaural
