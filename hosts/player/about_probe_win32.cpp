// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include <windows.h>

#include <cstdio>
#include <string>

#include "hosts/player/about_probe.h"
#include "hosts/player/library_loader.h"

namespace luminaural::host {
namespace {

// The probe searches for a window with exactly this title, so a box with another caption counts as
// not found.
constexpr char kCaption[] = "About Luminaural";
constexpr char kText[] =
    "Luminaural Plugin v0.92\n\nBandwidth Extender, Harmonic Booster and 3D Echo\n"
    "You will need a good stereo and a good ear to notice quality\n"
    "improvement, otherwise this is not for you.  This plugin tries\n"
    "to patch mp3 format flaws, not poor audio hardware!\nFor more info see README file!\n";

// What the probe thread saw of the box.
struct Sighting {
  // The probe thread writes these fields and runAboutProbe reads them only after waiting for that
  // thread to end, so they need no lock. If no box is found the defaults stay.
  bool found = false;
  std::string caption;
  std::string text;  // the longest static text in the box
  HWND owner = nullptr;
  int buttons = 0;  // visible buttons
  // Text and id come from the last visible button visited, so they describe the only button just
  // when the count is 1.
  std::string buttonText;
  int buttonId = 0;
  int icons = 0;  // visible icon controls
  bool closed = false;
};

// An empty title and a failed call both give an empty string. Text beyond 4095 characters is cut,
// as the buffer also holds the terminator.
std::string textOf(HWND window) {
  char buffer[4096];
  const int n = GetWindowTextA(window, buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// Called by EnumChildWindows for each child of the box, with the Sighting passed through param.
// Returning TRUE keeps the enumeration going, also past hidden children.
BOOL CALLBACK inspectChild(HWND child, LPARAM param) {
  Sighting& s = *reinterpret_cast<Sighting*>(param);
  if (!IsWindowVisible(child)) return TRUE;
  char className[64];
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Button") == 0) {
    ++s.buttons;
    s.buttonText = textOf(child);
    s.buttonId = GetDlgCtrlID(child);
  } else if (lstrcmpiA(className, "Static") == 0) {
    // Icons and labels share the Static class, and only the type bits of the style tell them
    // apart.
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      if (SendMessageA(child, STM_GETICON, 0, 0) != 0) ++s.icons;
    } else {
      const std::string text = textOf(child);
      if (text.size() > s.text.size()) s.text = text;
    }
  }
  return TRUE;
}

// Runs on its own thread because configure blocks its caller while the box is open.
DWORD WINAPI probe(LPVOID param) {
  Sighting& s = *static_cast<Sighting*>(param);
  HWND box = nullptr;
  for (int i = 0; i < 400 && !box; ++i) {  // up to 20 s for the box to appear
    box = FindWindowA("#32770", kCaption);
    if (!box) Sleep(50);
  }
  if (!box) return 0;
  Sleep(200);  // let the dialog finish laying itself out
  s.found = true;
  s.caption = textOf(box);
  // The owner is null for a box without one, which equals the null player window of an ownerless
  // run.
  s.owner = GetWindow(box, GW_OWNER);
  EnumChildWindows(box, inspectChild, reinterpret_cast<LPARAM>(&s));
  // Posted rather than sent, so this thread does not wait on the box's handling of the click and
  // can go on to watch it close, for up to 200 * 50 ms = 10 s.
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(50);
  s.closed = !IsWindow(box);
  if (!s.closed) {
    std::printf("FAIL the box did not close on OK\n");
    // ExitProcess does not go through the C library's exit, so the line is flushed first.
    std::fflush(stdout);
    ExitProcess(1);  // configure would never return
  }
  return 0;
}

void report(bool ok, const char* what, int& failed) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failed;
}

}  // namespace

int runAboutProbe(const std::string& libraryPath, bool ownerless) {
  PluginLibrary library(libraryPath);
  plugin::EffectModule* module = library.firstModule();
  if (!module) {
    std::fprintf(stderr, "dsp_host: cannot use %s: %s\n", libraryPath.c_str(), library.error().c_str());
    return 1;
  }
  HWND player = nullptr;
  if (!ownerless) {
    player = CreateWindowExA(0, "STATIC", "dsp_host player", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 200, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!player) {
      std::fprintf(stderr, "dsp_host: cannot create a window (is there a display?)\n");
      return 1;
    }
  }
  module->parentWindow = player;

  Sighting seen;
  // Started before configure, which blocks this thread; the probe's polling bridges the time until
  // the box exists.
  HANDLE thread = CreateThread(nullptr, 0, probe, &seen, 0, nullptr);
  module->configure(module);  // modal: returns once the probe pressed OK
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // Cleared before the window is destroyed, so the record does not keep a dead handle.
  module->parentWindow = nullptr;

  int failed = 0;
  report(seen.found, "a box appeared", failed);
  report(seen.caption == kCaption, "caption is \"About Luminaural\"", failed);
  report(seen.text == kText, "text is the about text", failed);
  if (seen.text != kText) std::printf("     got: \"%s\"\n", seen.text.c_str());
  report(seen.buttons == 1 && seen.buttonId == IDOK && seen.buttonText == "OK", "one button, OK", failed);
  report(seen.icons == 0, "no icon", failed);
  report(seen.owner == player, ownerless ? "the box has no owner" : "the box is owned by the player's window", failed);
  report(seen.closed, "OK closed the box and configure returned", failed);
  if (player) DestroyWindow(player);
  // The 7 is the number of report calls above and must change with them: two failures print 5
  // passed, 2 failed.
  std::printf("about: %d passed, %d failed\n", 7 - failed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace luminaural::host
