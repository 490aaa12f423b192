/*
 * Turns what Win32 returns in UTF-16 into UTF-8 strings, releasing the buffers the system
 * allocated once their text is copied.
 */
#include "shell/win32/text.h"

#include <shellapi.h>

namespace tpn::shell::win32 {

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n != 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  // A code the system has no text for still gives a message, such as "error 12345".
  if (text.empty()) return "error " + std::to_string(code);
  return narrow(text);
}

std::vector<std::string> command_line_arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> out;
  if (argv == nullptr) return out;
  for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i]));
  // The pointers and strings share one block, so one call frees them.
  LocalFree(argv);
  return out;
}

}  // namespace tpn::shell::win32
