// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Stands in for the running player in the installer's tests: a top-level
// window of the player's main window class, which is how the installer
// tells that the player may hold the plug-in open. It writes READY_FILE once
// the window exists and closes when that file is deleted.
// Usage: player_window.exe READY_FILE
#include <windows.h>

#include <cstdio>

namespace {

constexpr char kPlayerWindowClass[] = "Winamp v1.x";
const char* readyFile = nullptr;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && GetFileAttributesA(readyFile) == INVALID_FILE_ATTRIBUTES) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: player_window READY_FILE\n");
    return 2;
  }
  readyFile = argv[1];
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kPlayerWindowClass;
  if (RegisterClassA(&windowClass) == 0) return 1;
  HWND window = CreateWindowExA(0, kPlayerWindowClass, "player stand-in", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "player_window: CreateWindowEx failed (%lu)\n", GetLastError());
    return 1;
  }
  SetTimer(window, 1, 100, nullptr);
  if (FILE* ready = std::fopen(readyFile, "w")) {
    std::fclose(ready);
  } else {
    return 1;
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  DestroyWindow(window);
  return 0;
}
