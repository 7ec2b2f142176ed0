// The qinghua executable on Windows: the command line, taken as UTF-16 and handed on as UTF-8, picks a
// headless run or the window.
#include <io.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <iostream>
#include <string>
#include <vector>

#include "qinghua/app/command_line.h"
#include "qinghua/app/window_main.h"
#include "qinghua/text/codepage.h"

namespace {

std::string Utf8(const wchar_t* wide) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(utf8.size() - 1);  // the terminator
  return utf8;
}

// Returns the arguments after the program name, UTF-8 encoded whatever the ANSI code page can hold.
std::vector<std::string> Arguments() {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide && i < count; ++i) args.push_back(Utf8(wide[i]));
  if (wide) ::LocalFree(wide);
  return args;
}

}  // namespace

int main() {
  // Without the code page converter every character would silently turn into "?": stop before anything runs,
  // with the exit code of an unhandled error.
  if (const qh::Status available = qh::CodePageAvailable(); !available.ok()) {
    std::cerr << "qinghua: " << available.error().message() << '\n';
    return qh::kExitNoCodePage;
  }
  // Messages are UTF-8, which a console shows as such only when told.
  if (_isatty(2)) ::SetConsoleOutputCP(CP_UTF8);
  return qh::RunCommandLine(
      Arguments(), {.out = std::cout, .err = std::cerr, .errIsTerminal = _isatty(2) != 0}, qh::RunWindow,
      qh::LoadUserSettings(qh::CurrentUserEnvironment(), qh::DefaultSite()));
}
