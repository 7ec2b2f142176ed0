// Cookie dates through WinHTTP's reader of HTTP dates.
#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <string>

#include "qinghua/http/cookie_date.h"

namespace qh {

std::optional<std::time_t> ParseCookieDate(std::string_view date) {
  // A date is ASCII; anything else cannot be one.
  std::wstring wide;
  for (const char c : date) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    wide.push_back(static_cast<wchar_t>(c));
  }
  SYSTEMTIME time{};
  FILETIME file{};
  if (!::WinHttpTimeToSystemTime(wide.c_str(), &time) || !::SystemTimeToFileTime(&time, &file)) {
    return std::nullopt;
  }
  // FILETIME counts 100 ns steps since 1601-01-01; time_t seconds since 1970-01-01.
  constexpr std::int64_t kStepsTo1970 = 116444736000000000;
  const std::int64_t steps = (std::int64_t{file.dwHighDateTime} << 32) | file.dwLowDateTime;
  return static_cast<std::time_t>((steps - kStepsTo1970) / 10000000);
}

}  // namespace qh
