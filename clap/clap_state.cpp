// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "clap/clap_state.h"

#include <cstring>
#include <string_view>

namespace luminaural::clap {
namespace {

// Turns the three controls into a run of NUL-terminated strings and reads such a run back. Both
// directions share the markers and symbols below, so changing one makes states already saved
// unreadable or drops a setting from them. The reader steps through the strings with a section
// variable that says which markers may come next, and gathers values in a copy that reaches the
// caller only after the last check.
constexpr std::string_view kParametersBegin = "__dpf_parameters_begin__";
constexpr std::string_view kParametersEnd = "__dpf_parameters_end__";
constexpr std::string_view kStatesBegin = "__dpf_state_begin__";
constexpr std::string_view kStatesEnd = "__dpf_state_end__";
constexpr std::string_view kProgram = "__dpf_program__";

// The parameters' symbols, as hosts and saved states know them.
constexpr std::string_view kHarmonicsSymbol = "harmonics";
constexpr std::string_view kListenSymbol = "listen";
constexpr std::string_view kBypassSymbol = "dpf_bypass";

// The NUL is pushed by hand because appending a string_view copies only its characters, and
// decodeState finds each string's end by it.
void appendString(std::string& out, std::string_view s) {
  out.append(s);
  out.push_back('\0');
}

// A decimal integer, optionally signed, with nothing else; magnitudes past
// what any control means saturate.
bool parseInteger(std::string_view text, int64_t& value) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  // Empty text and a lone sign both stop here.
  if (at == text.size()) return false;
  int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    // Testing before multiplying keeps the magnitude at or below 9,999,999,999, so it cannot
    // overflow: "12345678901234" gives 1234567890. Later digits are dropped but still have to be
    // digits.
    if (magnitude < 1'000'000'000) magnitude = magnitude * 10 + (text[at] - '0');
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

std::string encodeState(const StreamControls& controls) {
  std::string out;
  appendString(out, kParametersBegin);
  appendString(out, kHarmonicsSymbol);
  appendString(out, std::to_string(clampHarmonicLevel(controls.harmonicLevel)));
  appendString(out, kListenSymbol);
  appendString(out, controls.listen ? "1" : "0");
  appendString(out, kBypassSymbol);
  appendString(out, controls.bypass ? "1" : "0");
  appendString(out, kParametersEnd);
  // A bare byte, not a string of its own: it directly follows the end marker's NUL, as decodeState
  // requires.
  out.push_back(static_cast<char>(kStateTerminator));
  out.push_back('\0');
  return out;
}

bool decodeState(const uint8_t* bytes, size_t size, StreamControls& controls) {
  const void* found = size ? std::memchr(bytes, kStateTerminator, size) : nullptr;
  if (!found) return false;
  const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes);
  // Every string before the terminator is closed by its NUL.
  if (end > 0 && bytes[end - 1] != 0) return false;

  enum class Section { kStart, kAfterProgram, kStates, kAfterStates, kParameters, kDone };
  Section section = Section::kStart;
  StreamControls read = controls;
  std::string_view key;
  bool haveKey = false;
  for (size_t at = 0; at < end;) {
    // The view's length comes from scanning for a NUL; the check above guarantees one before
    // `end`, so neither the scan nor `at` passes it.
    const std::string_view s(reinterpret_cast<const char*>(bytes + at));
    at += s.size() + 1;
    // Values are taken before markers are compared, so a value spelled like a marker stays a
    // value.
    if (haveKey) {
      // The value of `key`.
      haveKey = false;
      // A program's or state key's value may be any text, whereas even an unknown parameter's must
      // be an integer.
      if (section != Section::kParameters) continue;
      int64_t value = 0;
      if (!parseInteger(s, value)) return false;
      if (key == kHarmonicsSymbol) {
        read.harmonicLevel = clampHarmonicLevel(value);
      } else if (key == kListenSymbol) {
        read.listen = value > 0;
      } else if (key == kBypassSymbol) {
        // The switch is on above one half of its range.
        read.bypass = value >= 1;
      }
      continue;
    }
    if (s == kProgram) {
      if (section != Section::kStart) return false;
      section = Section::kAfterProgram;
      key = s;
      haveKey = true;
    } else if (s == kStatesBegin) {
      if (section != Section::kStart && section != Section::kAfterProgram) return false;
      section = Section::kStates;
    } else if (s == kStatesEnd) {
      if (section != Section::kStates) return false;
      section = Section::kAfterStates;
    } else if (s == kParametersBegin) {
      if (section != Section::kStart && section != Section::kAfterProgram && section != Section::kAfterStates) {
        return false;
      }
      section = Section::kParameters;
    } else if (s == kParametersEnd) {
      if (section != Section::kParameters) return false;
      section = Section::kDone;
    } else if (section == Section::kStates || section == Section::kParameters) {
      key = s;
      haveKey = true;
    } else {
      // Reached by an unknown string outside the sections, or by any non-marker after the
      // parameters have closed.
      return false;
    }
  }
  // A section left open, or a key without its value, is a cut state.
  if (haveKey || section == Section::kStates || section == Section::kParameters) return false;
  controls = read;
  return true;
}

}  // namespace luminaural::clap
