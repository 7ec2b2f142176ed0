// The platform-neutral half of the code page conversion: UTF-16 units packed into little-endian bytes and
// back. The conversions themselves live in codepage_icu.cpp (Linux) and codepage_win.cpp (Windows).
#include "qinghua/text/codepage.h"

#include <string>
#include <utility>

namespace qh {

Bytes AnsiToWide(const Text& text, bool dropTerminator) {
  if (text.empty()) return {};
  std::u16string units = Utf16FromText(text);
  if (!dropTerminator) units.push_back(u'\0');
  std::string bytes(units.size() * 2, '\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return Bytes(std::move(bytes));
}

Text WideToAnsi(const Bytes& wide) {
  const std::string_view b = wide.view();
  std::u16string units(b.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) |
                                     static_cast<unsigned char>(b[2 * i + 1]) << 8);
  }
  return TextFromUtf16(units);
}

}  // namespace qh
