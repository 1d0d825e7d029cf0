// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "daw_core/parameters.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace luminaural::daw {

double plainValue(const StreamControls& controls, uint32_t id) {
  switch (id) {
    case kHarmonics:
      return controls.harmonicLevel;
    case kListen:
      return controls.listen ? 1.0 : 0.0;
    case kBypass:
      return controls.bypass ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

void setPlainValue(StreamControls& controls, uint32_t id, double plain) {
  switch (id) {
    case kHarmonics:
      controls.harmonicLevel = harmonicLevelFrom(plain);
      break;
    case kListen:
      controls.listen = switchFromValue(plain);
      break;
    case kBypass:
      controls.bypass = switchFromValue(plain);
      break;
    default:
      break;
  }
}

// Calls the one control's setter instead of storing a whole StreamControls, which could put back
// an old value of a control another thread has just changed. The conversions must match the
// overload above, or quantisedValue() would report something other than what is set.
void setPlainValue(SharedControls& controls, uint32_t id, double plain) {
  switch (id) {
    case kHarmonics:
      controls.setHarmonicLevel(harmonicLevelFrom(plain));
      break;
    case kListen:
      controls.setListen(switchFromValue(plain));
      break;
    case kBypass:
      controls.setBypass(switchFromValue(plain));
      break;
    default:
      break;
  }
}

// Sends the value through a fresh StreamControls and reads it back, so it is rounded by the same
// rules as setting it.
double quantisedValue(uint32_t id, double plain) {
  StreamControls c;
  setPlainValue(c, id, plain);
  return plainValue(c, id);
}

// The result is not quantised: over a range of 2 to 10, 0.25 gives 2 + 0.25 * 8 = 4.
double plainFromNormalised(uint32_t id, double normalised) {
  if (!isParameter(id)) return 0.0;
  const Parameter& p = kParameters[id];
  if (std::isnan(normalised)) return normalised;
  return p.minimum + std::clamp(normalised, 0.0, 1.0) * (p.maximum - p.minimum);
}

double normalisedFromPlain(uint32_t id, double plain) {
  if (!isParameter(id)) return 0.0;
  const Parameter& p = kParameters[id];
  if (std::isnan(plain)) return plain;
  return (std::clamp(plain, p.minimum, p.maximum) - p.minimum) / (p.maximum - p.minimum);
}

// Scans the whole text first, since from_chars alone would also accept '1e3' or 'inf'. `value` is
// written only on success.
bool decimalValue(std::string_view text, double& value) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t digits = at;
  // from_chars leaves `parsed` alone when out of range, so this tells the two cases apart: a
  // number too large has a non-zero digit before the point, one too small, such as 0.00...01, has
  // none.
  bool nonZero = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') nonZero = text[at++] != '0' || nonZero;
  const size_t integerDigits = at - digits;
  size_t fractionDigits = 0;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++fractionDigits;
  }
  if (at != text.size() || integerDigits + fractionDigits == 0) return false;
  // from_chars takes no leading '+', and reads '.5' and '5.' as they are.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  double parsed = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), parsed);
  if (error == std::errc::result_out_of_range) {
    parsed = nonZero ? std::numeric_limits<double>::infinity() : 0.0;
    if (text[0] == '-') parsed = -parsed;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  value = parsed;
  return true;
}

bool textOfValue(uint32_t id, double plain, char* text, size_t size) {
  if (!isParameter(id) || !text || size == 0) return false;
  const double v = quantisedValue(id, plain);
  const int n = kParameters[id].isSwitch ? std::snprintf(text, size, "%s", v > 0 ? "On" : "Off")
                                         : std::snprintf(text, size, "%d", static_cast<int>(v));
  // snprintf returns the length it needed: "Off" in 3 bytes gives n = 3, which is not below 3, so
  // the cut text "Of" counts as failure.
  return n > 0 && static_cast<size_t>(n) < size;
}

bool valueOfText(uint32_t id, const char* text, double& plain) {
  if (!isParameter(id) || !text) return false;
  std::string_view t(text);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  if (kParameters[id].isSwitch) {
    // The length is compared first, so std::equal never reads past `word`; only the text is
    // folded, so `word` must be lower case.
    const auto is = [t](const char* word) {
      return t.size() == std::strlen(word) &&
             std::equal(t.begin(), t.end(), word, [](char a, char b) { return std::tolower(a) == b; });
    };
    if (is("on")) {
      plain = 1.0;
      return true;
    }
    if (is("off")) {
      plain = 0.0;
      return true;
    }
  }
  // Switches get here too when the text is neither word, so "1" is read as a number. `plain` stays
  // as it was on failure.
  double v = 0;
  if (!decimalValue(t, v)) return false;
  plain = quantisedValue(id, v);
  return true;
}

}  // namespace luminaural::daw
