// Code page 936 and UTF-8 conversion on Windows, through the system's own tables: MultiByteToWideChar with
// flags 0 and WideCharToMultiByte with WC_COMPOSITECHECK, so a base letter and its combining mark become the
// precomposed character where one exists. Unmapped bytes and units become the code page's default character.
#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "qinghua/text/codepage.h"
#include "qinghua/text/codepage_reference.h"

namespace qh {
namespace {

constexpr UINT kCp936 = 936;

// Returns `bytes` in code page `codePage` decoded to UTF-16; empty when the system cannot convert them.
std::u16string Decode(UINT codePage, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int length = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (n <= 0) return {};
  std::u16string units(static_cast<std::size_t>(n), u'\0');
  const int written =
      ::MultiByteToWideChar(codePage, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(units.data()), n);
  units.resize(static_cast<std::size_t>(std::max(written, 0)));
  return units;
}

// Returns the UTF-16 `units` encoded in code page `codePage` with `flags`; empty when the system cannot
// convert them.
std::string Encode(UINT codePage, DWORD flags, std::u16string_view units) {
  if (units.empty() || units.size() > INT_MAX / 4) return {};
  const auto* source = reinterpret_cast<const wchar_t*>(units.data());
  const int length = static_cast<int>(units.size());
  const int n = ::WideCharToMultiByte(codePage, flags, source, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string bytes(static_cast<std::size_t>(n), '\0');
  const int written =
      ::WideCharToMultiByte(codePage, flags, source, length, bytes.data(), n, nullptr, nullptr);
  bytes.resize(static_cast<std::size_t>(std::max(written, 0)));
  return bytes;
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The byte ranges of code page 936's double-byte characters: a lead byte 81-FE, a trail byte 40-7E or 80-FE.
bool IsLeadByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

bool IsTrailByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// The number of code page 936 bytes of every UTF-16 unit converted alone, read from the system once.
class UnitLengths {
 public:
  static const UnitLengths& Get() {
    static const UnitLengths lengths;
    return lengths;
  }
  std::uint8_t operator[](char16_t unit) const { return lengths_[unit]; }

 private:
  UnitLengths() {
    for (std::size_t u = 0; u < lengths_.size(); ++u) {
      const char16_t unit = static_cast<char16_t>(u);
      lengths_[u] = u < 0x80 ? 1 : static_cast<std::uint8_t>(Encode(kCp936, 0, {&unit, 1}).size());
    }
  }
  std::array<std::uint8_t, 0x10000> lengths_{};
};

}  // namespace

std::u16string Utf16FromText(const Text& text) {
  const std::string_view s = text.view();
  if (IsAscii(s)) return std::u16string(s.begin(), s.end());
  // The system takes a lead byte and whatever byte follows as one character. A lead byte without a valid
  // trail becomes "?" on its own here instead, and the byte after it stays itself, so that every character
  // keeps its bytes: byte positions counted back from the units (Cp936Length) land where they were.
  std::u16string units;
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (!IsLeadByte(s[i])) {
      ++i;
    } else if (i + 1 < s.size() && IsTrailByte(s[i + 1])) {
      i += 2;
    } else {
      units += Decode(kCp936, s.substr(runStart, i - runStart));
      units += u'?';
      runStart = ++i;
    }
  }
  if (runStart == 0) return Decode(kCp936, s);
  return units + Decode(kCp936, s.substr(runStart));
}

Text TextFromUtf16(std::u16string_view units) {
  units = units.substr(0, units.find(u'\0'));
  return Text::FromCp936(Encode(kCp936, WC_COMPOSITECHECK, units));
}

std::size_t Cp936Length(std::u16string_view units) {
  const UnitLengths& lengths = UnitLengths::Get();
  std::size_t bytes = 0;
  for (const char16_t unit : units) bytes += lengths[unit];
  return bytes;
}

std::string Utf8FromText(const Text& text) {
  if (IsAscii(text.view())) return text.str();
  return Encode(CP_UTF8, 0, Utf16FromText(text));
}

Text TextFromUtf8(std::string_view utf8) {
  if (IsAscii(utf8)) return Text::FromCp936(utf8);
  return TextFromUtf16(Decode(CP_UTF8, utf8));
}

Text TextFromUtf8(std::u8string_view utf8) {
  return TextFromUtf8(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

namespace internal {

std::u16string Utf16FromTextByCharacter(const Text& text) {
  const std::string_view s = text.view();
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    if (!IsLeadByte(s[i])) {
      out += Decode(kCp936, s.substr(i++, 1));
    } else if (i + 1 < s.size() && IsTrailByte(s[i + 1])) {
      out += Decode(kCp936, s.substr(i, 2));
      i += 2;
    } else {
      out += u'?';
      ++i;
    }
  }
  return out;
}

// The system composes while it encodes, which one unit at a time cannot: the twin is the conversion itself.
Text TextFromUtf16ByUnit(std::u16string_view units) {
  return TextFromUtf16(units);
}

std::size_t Cp936LengthByUnit(std::u16string_view units) {
  std::size_t bytes = 0;
  for (const char16_t unit : units) bytes += Encode(kCp936, 0, {&unit, 1}).size();
  return bytes;
}

std::string Utf8FromTextByCharacter(const Text& text) {
  return Encode(CP_UTF8, 0, Utf16FromTextByCharacter(text));
}

Text TextFromUtf8ByCharacter(std::string_view utf8) {
  return TextFromUtf16(Decode(CP_UTF8, utf8));
}

}  // namespace internal

Status CodePageAvailable() {
  if (!::IsValidCodePage(kCp936)) return Error("code page 936 is not installed on this system");
  if (Decode(kCp936, "\xC7\xE9") != u"\u60C5") {
    return Error("code page 936 of this system does not decode the bytes C7 E9 as U+60C5");
  }
  return {};
}

}  // namespace qh
