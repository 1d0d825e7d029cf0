// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Reads and drives the installer's windows for its tests, from outside, as a
// user would see them: which dialogs are up, every visible control's text,
// whether it is disabled, and whether a text is cut off (it needs more room
// than its control has, measured in the control's font as the control
// breaks lines). Also clicks a button, types into a field, and points the
// mouse at an item of a tree (the components list shows a description for
// the item under the mouse).
//
// Usage: window_texts.exe list
//        window_texts.exe click CONTROL_ID
//        window_texts.exe settext CONTROL_ID TEXT
//        window_texts.exe hover CONTROL_ID ITEM_INDEX
// `list` prints, for each visible dialog, a line `window "TITLE"`, then one
// line per visible control: `  CLASS #ID[ disabled][ CUT]: TEXT`, with the
// text's line breaks shown as " | ". The others act on the dialog that takes
// input (a message box rather than the window it blocks) and fail when the
// control is missing or disabled.
#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  out.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
  return out;
}

// Through WM_GETTEXT, which reaches into other processes' controls (an
// edit field's text is not the window's title).
std::wstring textOf(HWND window) {
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length) == 0) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 2000, &copied);
  text.resize(copied);
  return text;
}

std::wstring classOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

BOOL CALLBACK addDialog(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && classOf(window) == L"#32770")
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

BOOL CALLBACK addWindow(HWND window, LPARAM found) {
  reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

std::vector<HWND> visibleDialogs() {
  std::vector<HWND> dialogs;
  EnumWindows(addDialog, reinterpret_cast<LPARAM>(&dialogs));
  return dialogs;
}

std::vector<HWND> descendants(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(parent, addWindow, reinterpret_cast<LPARAM>(&children));
  return children;
}

// The font a control draws with: its own where this process can read it,
// else the dialogs' usual one (8-point MS Shell Dlg).
HFONT fontOf(HWND control, HDC screen) {
  DWORD_PTR handle = 0;
  SendMessageTimeoutW(control, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, 2000, &handle);
  LOGFONTW font{};
  if (handle != 0 && GetObjectW(reinterpret_cast<HFONT>(handle), sizeof font, &font) == sizeof font)
    return CreateFontIndirectW(&font);
  font.lfHeight = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  lstrcpyW(font.lfFaceName, L"MS Shell Dlg");
  return CreateFontIndirectW(&font);
}

// A static text is cut off when, broken into lines as the control breaks
// them, it is taller or wider than the control.
bool cutOff(HWND control, const std::wstring& text) {
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  const LONG type = style & SS_TYPEMASK;
  if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP) return false;
  RECT client{};
  GetClientRect(control, &client);
  HDC screen = GetDC(nullptr);
  HFONT font = fontOf(control, screen);
  HGDIOBJ before = SelectObject(screen, font);
  UINT format = DT_CALCRECT | DT_EXPANDTABS;
  if (type != SS_LEFTNOWORDWRAP) format |= DT_WORDBREAK;
  if ((style & SS_NOPREFIX) != 0) format |= DT_NOPREFIX;
  RECT needed{0, 0, client.right, 0};
  DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &needed, format);
  SelectObject(screen, before);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  return needed.bottom > client.bottom || needed.right > client.right;
}

std::string oneLine(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    if (text[i] == L'\n' || text[i] == L'\r') {
      out += L" | ";
    } else {
      out += text[i];
    }
  }
  return utf8(out);
}

int list() {
  for (HWND dialog : visibleDialogs()) {
    std::printf("window \"%s\"\n", oneLine(textOf(dialog)).c_str());
    for (HWND control : descendants(dialog)) {
      if (!IsWindowVisible(control)) continue;
      const std::wstring text = textOf(control);
      const std::wstring className = classOf(control);
      std::printf("  %s #%d%s%s: %s\n", utf8(className).c_str(), GetDlgCtrlID(control),
                  IsWindowEnabled(control) ? "" : " disabled",
                  className == L"Static" && !text.empty() && cutOff(control, text) ? " CUT" : "",
                  oneLine(text).c_str());
    }
  }
  return 0;
}

// The dialog that takes input: a message box disables the window it blocks.
HWND activeDialog() {
  for (HWND dialog : visibleDialogs())
    if (IsWindowEnabled(dialog)) return dialog;
  return nullptr;
}

HWND control(int id) {
  HWND dialog = activeDialog();
  if (dialog == nullptr) {
    std::fprintf(stderr, "window_texts: no dialog takes input\n");
    return nullptr;
  }
  for (HWND child : descendants(dialog)) {
    if (GetDlgCtrlID(child) == id && IsWindowVisible(child)) {
      if (!IsWindowEnabled(child)) {
        std::fprintf(stderr, "window_texts: control %d is disabled\n", id);
        return nullptr;
      }
      return child;
    }
  }
  std::fprintf(stderr, "window_texts: no control %d\n", id);
  return nullptr;
}

// Posted, not sent: a button may open a modal dialog and not return.
int click(int id) {
  HWND button = control(id);
  if (button == nullptr) return 1;
  PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  return 0;
}

int setText(int id, const char* text) {
  HWND field = control(id);
  if (field == nullptr) return 1;
  const std::wstring value = wide(text);
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()), SMTO_ABORTIFHUNG, 2000,
                             &result) != 0 &&
                 result == TRUE
             ? 0
             : 1;
}

// Moves the mouse over the item's row (rows are the tree's item height
// apart, from the top of an unscrolled tree), and tells the tree it moved.
int hover(int id, int item) {
  HWND tree = control(id);
  if (tree == nullptr) return 1;
  DWORD_PTR rowHeight = 0;
  SendMessageTimeoutW(tree, TVM_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, 2000, &rowHeight);
  if (rowHeight == 0) return 1;
  POINT point{40, static_cast<LONG>(rowHeight) * item + static_cast<LONG>(rowHeight) / 2};
  POINT screen = point;
  ClientToScreen(tree, &screen);
  SetCursorPos(screen.x, screen.y);
  PostMessageW(tree, WM_MOUSEMOVE, 0, MAKELPARAM(point.x, point.y));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "list" && argc == 2) return list();
  if (command == "click" && argc == 3) return click(std::atoi(argv[2]));
  if (command == "settext" && argc == 4) return setText(std::atoi(argv[2]), argv[3]);
  if (command == "hover" && argc == 4) return hover(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr, "usage: window_texts list | click ID | settext ID TEXT | hover ID ITEM\n");
  return 2;
}
