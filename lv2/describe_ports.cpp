// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Writes the LV2 description from its template with the controls' symbols,
// names, ranges and defaults and the latencies filled in from the plug-in
// core's table and the stream, so the description cannot drift from what
// the plug-in does. Run by the build: describe_ports TEMPLATE OUTPUT.
// Every {{name}} in the template must be one of ours; the output is written
// beside its place and renamed over it only when whole.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "daw_core/parameters.h"
#include "enhancer/enhancer_stream.h"

namespace {

using namespace luminaural;

std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

std::map<std::string, std::string> values() {
  std::map<std::string, std::string> v;
  for (const daw::Parameter& p : daw::kParameters) {
    const std::string symbol = p.isBypass ? "enabled" : p.symbol;
    v[symbol + ".symbol"] = symbol;
    v[symbol + ".name"] = p.name;
    v[symbol + ".minimum"] = number(p.minimum);
    v[symbol + ".maximum"] = number(p.maximum);
    // LV2's `enabled` is the host's bypass turned round.
    v[symbol + ".default"] = number(p.isBypass ? p.maximum - p.defaultValue : p.defaultValue);
  }
  int32_t maximum = 0;
  for (const double rate : {96000.0, 192000.0, 384000.0}) {
    EnhancerStream stream;
    stream.setSampleRate(rate);
    v["latency." + number(rate)] = number(stream.latency());
    maximum = std::max(maximum, stream.latency());
  }
  v["latency.maximum"] = number(maximum);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: describe_ports TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "describe_ports: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::map<std::string, std::string> v = values();
  std::string out;
  for (size_t at = 0;;) {
    const size_t open = text.find("{{", at);
    if (open == std::string::npos) {
      out.append(text, at, std::string::npos);
      break;
    }
    const size_t close = text.find("}}", open + 2);
    const auto found = close == std::string::npos ? v.end() : v.find(text.substr(open + 2, close - open - 2));
    if (found == v.end()) {
      std::fprintf(stderr, "describe_ports: %s: no value for the placeholder at byte %zu\n", argv[1], open);
      return 1;
    }
    out.append(text, at, open - at).append(found->second);
    at = close + 2;
  }
  const std::string partial = std::string(argv[2]) + ".part";
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  file << out;
  file.close();
  if (!file || std::rename(partial.c_str(), argv[2]) != 0) {
    std::remove(partial.c_str());
    std::fprintf(stderr, "describe_ports: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
