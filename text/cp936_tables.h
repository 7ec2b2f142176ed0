// The code page 936 mapping as constant tables, written at build time by qh_cp936_tables_gen from ICU's
// "windows-936-2000" converter: converting a character is one lookup in read-only data, with nothing to
// build at start-up. Internal to the text library (Linux); not installed.
#pragma once

#include <cstdint>

namespace qh::internal::cp936 {

// Marks a byte pair that is not one character: a noncharacter, which no byte sequence decodes to.
inline constexpr char16_t kNotAPair = 0xFFFF;

// The unit of each byte pair, [(lead - 0x80) << 8 | trail], or kNotAPair where the lead byte stands alone.
extern const char16_t kPairs[0x80 * 0x100];
// The unit of each byte standing alone ("?" for a lead byte whose trail does not fit).
extern const char16_t kSingles[0x100];
// The code of each BMP unit: one byte below 0x100, else lead byte << 8 | trail byte; "?" where the code page
// has none (a surrogate alone included).
extern const std::uint16_t kCodes[0x10000];

}  // namespace qh::internal::cp936
