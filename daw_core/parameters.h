// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The plug-in's controls as every DAW format (and the editor) sees them,
// declared once: ids, names, symbols, ranges, defaults, how a host's value
// becomes a control and back, and their texts.
//
// Ids and symbols are frozen: hosts find a saved project's parameters by
// them (0 harmonics, 1 listen, 2 dpf_bypass, the names the DPF-built
// releases gave them).
//
// Host values. A plain value is the control's own number: the level 0..100,
// a switch 0..1. Hosts that hand over 0..1 for every parameter (VST3's
// normalised values, VST2) map it linearly onto that range. A level is
// rounded to nearest (halves away from zero) and clamped, NaN giving the
// default; a switch is on above one half of its range, so 0.5 is off and
// NaN is off. The same rule reads saved states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "enhancer/enhancer_stream.h"

namespace luminaural::daw {

enum ParameterId : uint32_t { kHarmonics = 0, kListen = 1, kBypass = 2, kParameterCount = 3 };

struct Parameter {
  const char* name;    // what hosts show
  const char* symbol;  // what saved states and LV2 call it
  const char* unit;    // shown after the value; empty for none
  double minimum, maximum, defaultValue;
  uint32_t stepCount;  // steps from minimum to maximum: every value is a whole step
  bool isSwitch;
  bool isBypass;  // the format's own bypass parameter, which hosts' bypass buttons drive
};

inline constexpr Parameter kParameters[kParameterCount] = {
    {"Harmonics", "harmonics", "", double{kMinHarmonicLevel}, double{kMaxHarmonicLevel}, double{kDefaultHarmonicLevel},
     uint32_t{kMaxHarmonicLevel - kMinHarmonicLevel}, false, false},
    {"Listen", "listen", "", 0, 1, 0, 1, true, false},
    {"Bypass", "dpf_bypass", "", 0, 1, 0, 1, true, true},
};

inline bool isParameter(uint32_t id) {
  return id < kParameterCount;
}

// A host's plain switch value: on above one half (NaN is off).
inline bool switchFromValue(double plain) {
  return plain > 0.5;
}

// The control's plain value, always a whole step in range.
double plainValue(const StreamControls& controls, uint32_t id);
// A host's plain value onto the control `id` (others keep theirs); ids
// that are not ours change nothing.
void setPlainValue(StreamControls& controls, uint32_t id, double plain);
void setPlainValue(SharedControls& controls, uint32_t id, double plain);
// A host's plain value as the control takes it (rounded, clamped).
double quantisedValue(uint32_t id, double plain);

// 0..1 <-> plain, linearly over the range; normalised values outside 0..1
// are clamped first, NaN stays NaN (and so reads as the rule above says).
double plainFromNormalised(uint32_t id, double normalised);
double normalisedFromPlain(uint32_t id, double plain);

// A decimal number: an optional sign, digits, and optionally a point and
// more digits; nothing else (no exponent, no spaces, no "inf" or "nan").
// Read the same in every locale. Numbers too large for a double read as an
// infinity of their sign, too small ones as 0.
bool decimalValue(std::string_view text, double& value);

// The text of a plain value as the control takes it: the level's number
// ("28"), a switch's "On" or "Off". False when `size` cannot hold it.
bool textOfValue(uint32_t id, double plain, char* text, size_t size);
// A text a host's user typed, as a plain value: a decimal number, or for a
// switch also "On" or "Off" (any case); spaces around it are passed over.
// False for anything else.
bool valueOfText(uint32_t id, const char* text, double& plain);

}  // namespace luminaural::daw
