// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "daw_core/saved_state.h"

#include <cstring>
#include <string_view>

#include "daw_core/parameters.h"

namespace luminaural::daw {
namespace {

constexpr std::string_view kParametersBegin = "__dpf_parameters_begin__";
constexpr std::string_view kParametersEnd = "__dpf_parameters_end__";
constexpr std::string_view kStatesBegin = "__dpf_state_begin__";
constexpr std::string_view kStatesEnd = "__dpf_state_end__";
constexpr std::string_view kProgram = "__dpf_program__";

// The NUL-terminated strings of a state, read only within its size.
class Strings {
 public:
  Strings(const uint8_t* bytes, size_t size) : data_(reinterpret_cast<const char*>(bytes)), size_(size) {}
  // False at the end, or where the last string is not terminated.
  bool next(std::string_view& out) {
    if (at_ >= size_) return false;
    const void* end = std::memchr(data_ + at_, '\0', size_ - at_);
    if (!end) return false;
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - (data_ + at_));
    out = std::string_view(data_ + at_, length);
    at_ += length + 1;
    return true;
  }

 private:
  const char* data_;
  size_t size_;
  size_t at_ = 0;
};

// Symbol and value pairs up to `end` (a marker, or the empty string),
// onto `read`; `named` gathers which of ours were there.
bool readParameters(Strings& strings, std::string_view end, StreamControls& read, bool (&named)[kParameterCount]) {
  std::string_view symbol, value;
  for (;;) {
    if (!strings.next(symbol)) return false;
    if (symbol == end) return true;
    double v = 0;
    if (!strings.next(value) || !decimalValue(value, v)) return false;
    for (uint32_t id = 0; id < kParameterCount; ++id) {
      if (symbol != kParameters[id].symbol) continue;
      setPlainValue(read, id, v);
      named[id] = true;
    }
  }
}

// Key and value pairs up to `end`, passed over.
bool skipPairs(Strings& strings, std::string_view end) {
  std::string_view key, value;
  for (;;) {
    if (!strings.next(key)) return false;
    if (key == end) return true;
    if (!strings.next(value)) return false;
  }
}

bool decodeText(const uint8_t* bytes, size_t size, StreamControls& read, bool (&named)[kParameterCount]) {
  const void* found = std::memchr(bytes, kTextStateEnd, size);
  if (!found) return false;
  // Every string before the end byte is closed by its NUL.
  Strings strings(bytes, static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes));
  std::string_view s;
  if (!strings.next(s)) return false;
  if (s == kProgram) {
    if (!strings.next(s) || !strings.next(s)) return false;
  }
  if (s == kStatesBegin) {
    if (!skipPairs(strings, kStatesEnd) || !strings.next(s)) return false;
  }
  if (s != kParametersBegin || !readParameters(strings, kParametersEnd, read, named)) return false;
  return !strings.next(s);  // nothing between the parameters and the end byte
}

bool decodeChunk(const uint8_t* bytes, size_t size, StreamControls& read, bool (&named)[kParameterCount]) {
  Strings strings(bytes, size);
  return skipPairs(strings, "") && readParameters(strings, "", read, named);
}

void appendString(std::string& out, std::string_view s) {
  out.append(s);
  out.push_back('\0');
}

}  // namespace

std::string encodeState(StateLayout layout, const StreamControls& controls) {
  std::string out;
  appendString(out, layout == StateLayout::kText ? kParametersBegin : "");
  for (uint32_t id = 0; id < kParameterCount; ++id) {
    appendString(out, kParameters[id].symbol);
    appendString(out, std::to_string(static_cast<int>(plainValue(controls, id))));
  }
  if (layout == StateLayout::kText) {
    appendString(out, kParametersEnd);
    out.push_back(static_cast<char>(kTextStateEnd));
  }
  out.push_back('\0');
  return out;
}

bool decodeState(StateLayout layout, const uint8_t* bytes, size_t size, StreamControls& controls) {
  if (!bytes || size == 0 || size > kMaxStateBytes) return false;
  StreamControls read = controls;
  bool named[kParameterCount] = {};
  const bool whole =
      layout == StateLayout::kText ? decodeText(bytes, size, read, named) : decodeChunk(bytes, size, read, named);
  if (!whole) return false;
  for (const bool n : named) {
    if (!n) return false;
  }
  controls = read;
  return true;
}

}  // namespace luminaural::daw
