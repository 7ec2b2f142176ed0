// Plain twins of the conversions in codepage.h, for the tests and fuzz targets that compare them with the
// fast ones: each character is decoded, and each UTF-16 unit encoded, on its own through the converter
// (ICU's, or on Windows the system's), with no run of ASCII or of double-byte characters taken at once, no
// table of lengths and no test for text that needs no composing. Not installed.
//   ASSERT_EQ(Utf16FromText(t), internal::Utf16FromTextByCharacter(t));
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "qinghua/text/text.h"

namespace qh::internal {

std::u16string Utf16FromTextByCharacter(const Text& text);
Text TextFromUtf16ByUnit(std::u16string_view units);
std::size_t Cp936LengthByUnit(std::u16string_view units);
std::string Utf8FromTextByCharacter(const Text& text);
Text TextFromUtf8ByCharacter(std::string_view utf8);

}  // namespace qh::internal
