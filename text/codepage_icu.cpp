// Code page 936 and UTF-8 conversion on Linux, over ICU's "windows-936-2000" table (compiled in as
// cp936_tables.h), which is the Windows code page 936: 0x80 is U+20AC, 0xFF is U+F8F5 and the user-defined
// areas map to the private use area.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qinghua/text/codepage.h"
#include "qinghua/text/codepage_reference.h"
#include "qinghua/text/cp936_tables.h"

namespace qh {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

constexpr const char* kConverterName = "windows-936-2000";

// The converter's mapping, read out of it at build time (cp936_tables_gen.cpp): constant data costs a run
// nothing at start-up, where reading every byte pair and unit through ICU would be a large part of a short
// run. The code page is stateless, so a character's conversion does not depend on what stands around it.
namespace tables = internal::cp936;

// Returns the unit of the byte pair at lead, trail, or kNotAPair when the lead byte stands alone.
inline char16_t Pair(unsigned char lead, unsigned char trail) {
  return tables::kPairs[(lead - 0x80u) << 8 | trail];
}
// Returns the code of `unit`: one byte below 0x100, else lead byte and trail byte; "?" when it has none.
inline std::uint16_t Code(char16_t unit) {
  return tables::kCodes[unit];
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Composes a base character with the combining marks after it into the precomposed character where one
// exists, and changes nothing else: unlike full NFC, singletons such as U+F92C stay as they are.
std::u16string ComposeMarks(std::u16string_view in) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
  std::u16string out;
  out.reserve(in.size());
  std::size_t starterAt = std::u16string::npos;  // offset in `out` of the last character of class 0
  UChar32 starter = 0;
  uint8_t lastClass = 0;
  for (std::size_t i = 0; i < in.size();) {
    UChar32 c;
    U16_NEXT(in.data(), i, in.size(), c);
    const uint8_t cls = u_getCombiningClass(c);
    if (cls != 0 && starterAt != std::u16string::npos && lastClass < cls && U_SUCCESS(err)) {
      const UChar32 composed = unorm2_composePair(nfc, starter, c);
      if (composed >= 0) {
        UChar units[2];
        int32_t n = 0;
        U16_APPEND_UNSAFE(units, n, composed);
        out.replace(starterAt, U16_LENGTH(starter), units, n);
        starter = composed;
        continue;
      }
    }
    if (cls == 0) {
      starterAt = out.size();
      starter = c;
    }
    lastClass = cls;
    UChar units[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(units, n, c);
    out.append(units, n);
  }
  return out;
}

// Returns whether `u` lies in a block without combining marks, so the character class lookup can be skipped:
// everything below U+0300, the CJK symbols and punctuation before the ideographic tone marks (U+302A), the
// CJK ideographs, Hangul syllables, the private use area and the full-width forms.
constexpr bool NeverCombines(char16_t u) {
  return u < 0x300 || (u >= 0x3000 && u <= 0x3029) || (u >= 0x3400 && u <= 0x9FFF) ||
         (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xE000 && u <= 0xF8FF) || (u >= 0xFF00 && u <= 0xFFEF);
}

// NeverCombines for the blocks of 256 units that lie wholly inside those ranges: one lookup for the
// ideographs that make up most text, instead of up to six range tests.
constexpr std::array<bool, 0x100> kBlocksWithoutMarks = [] {
  std::array<bool, 0x100> blocks{};
  for (int block = 0; block < 0x100; ++block) {
    blocks[block] = true;
    for (int u = block << 8; u < (block + 1) << 8; ++u) blocks[block] = blocks[block] && NeverCombines(u);
  }
  return blocks;
}();

// Returns whether the character at `i` of `units` is a combining mark, the only case in which composition
// can change anything. Out of line, so that the encoding loop keeps its values in registers.
[[gnu::noinline]] bool CombinesAt(const char16_t* units, std::size_t size, std::size_t i) {
  UChar32 c;
  U16_NEXT(units, i, size, c);
  return u_getCombiningClass(c) != 0;
}

// Returns the code page 936 bytes of `units` up to the first NUL unit; nothing when `kStopAtMarks` and one
// of them is a combining mark, as the units then need composing. One pass: cutting at the NUL, looking for
// marks, testing for ASCII and encoding were four, and the bytes went in through the string's operator[],
// whose char stores made the compiler reload the string's pointer for every unit.
template <bool kStopAtMarks>
std::optional<std::string> EncodeCp936(std::u16string_view units) {
  std::string out(units.size() * 2, '\0');
  char* const begin = out.data();
  char* p = begin;
  const char16_t* const from = units.data();
  const std::size_t size = units.size();
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t unit = from[i];
    if (unit < 0x80) {
      if (unit == 0) break;
      *p++ = static_cast<char>(unit);
      continue;
    }
    const std::uint16_t code = Code(unit);
    if (kStopAtMarks && !kBlocksWithoutMarks[unit >> 8] && !NeverCombines(unit) &&
        CombinesAt(from, size, i)) {
      return std::nullopt;
    }
    if (code > 0xFF) *p++ = static_cast<char>(code >> 8);
    *p++ = static_cast<char>(code & 0xFF);
  }
  out.resize(static_cast<std::size_t>(p - begin));
  return out;
}

// Widens the ASCII bytes at the start of `bytes` (up to `size`) into `units`; returns how many there were.
// `units` has room for `size` units.
inline std::size_t WidenAscii(const unsigned char* bytes, std::size_t size, char16_t* units) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i + 8), _mm_unpackhi_epi8(block, zero));
    // A block that ends the run is widened whole as well, and the run's length read off the mask rather than
    // a byte a turn, since runs of mark-up between characters are short. The units after the run are written
    // over by the caller or cut off.
    if (const int high = _mm_movemask_epi8(block); high != 0)
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(high)));
  }
#endif
  for (; i < size && bytes[i] < 0x80; ++i) units[i] = bytes[i];
  return i;
}

// Returns `units` as UTF-8, a lone surrogate as U+FFFD; both the conversions and their twins go through it.
std::string Utf8FromUnits(std::u16string_view units) {
  std::string out(units.size() * 3, '\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, units.data(),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &err);
  out.resize(U_SUCCESS(err) || err == U_STRING_NOT_TERMINATED_WARNING ? static_cast<std::size_t>(n) : 0);
  return out;
}

// Returns the UTF-16 units of `utf8`, a malformed sequence as U+FFFD.
std::u16string UnitsFromUtf8(std::string_view utf8) {
  std::u16string units(utf8.size(), u'\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &n, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
  units.resize(U_SUCCESS(err) || err == U_STRING_NOT_TERMINATED_WARNING ? static_cast<std::size_t>(n) : 0);
  return units;
}

}  // namespace

std::u16string Utf16FromText(const Text& text) {
  const std::string_view s = text.view();
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t size = s.size();
  std::u16string out(size, u'\0');
  char16_t* units = out.data();
  std::size_t n = 0;
  for (std::size_t i = 0; i < size;) {
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      // Mark-up comes in runs of ASCII, widened sixteen bytes at a time instead of a byte a turn.
      const std::size_t ascii = WidenAscii(bytes + i, size - i, units + n);
      i += ascii;
      n += ascii;
      continue;
    }
    // So do double-byte characters: a run of them is decoded in a loop of its own.
    while (i + 1 < size && bytes[i] >= 0x80) {
      const char16_t unit = Pair(bytes[i], bytes[i + 1]);
      if (unit == tables::kNotAPair) break;
      units[n++] = unit;
      i += 2;
    }
    // A lead byte without a trail that fits stands alone.
    if (i < size && bytes[i] >= 0x80) units[n++] = tables::kSingles[bytes[i++]];
  }
  out.resize(n);
  return out;
}

Text TextFromUtf16(std::u16string_view units) {
  if (std::optional<std::string> bytes = EncodeCp936<true>(units)) return Text::FromCp936(std::move(*bytes));
  const std::u16string composed = ComposeMarks(units.substr(0, units.find(u'\0')));
  return Text::FromCp936(*EncodeCp936<false>(composed));
}

std::size_t Cp936Length(std::u16string_view units) {
  std::size_t bytes = 0;
  for (const char16_t unit : units) bytes += unit < 0x80 ? 1 : (Code(unit) > 0xFF ? 2 : 1);
  return bytes;
}

std::string Utf8FromText(const Text& text) {
  if (IsAscii(text.view())) return text.str();
  return Utf8FromUnits(Utf16FromText(text));
}

Text TextFromUtf8(std::string_view utf8) {
  if (IsAscii(utf8)) return Text::FromCp936(utf8);
  return TextFromUtf16(UnitsFromUtf8(utf8));
}

Text TextFromUtf8(std::u8string_view utf8) {
  return TextFromUtf8(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

namespace internal {
namespace {

// Returns the units of `bytes` decoded on their own by the converter, whose U+FFFD for bytes that map to
// nothing is the code page's "?".
std::u16string DecodeAlone(UConverter* converter, std::string_view bytes) {
  UChar units[4];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n =
      ucnv_toUChars(converter, units, 4, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  std::u16string out(units, units + (U_SUCCESS(err) ? n : 0));
  std::replace(out.begin(), out.end(), u'\uFFFD', u'?');
  return out;
}

// Returns the bytes of `unit` encoded on its own by the converter: "?" for a surrogate, and where the
// converter's substitution writes nothing (it drops default-ignorable characters such as U+00AD).
std::string EncodeAlone(UConverter* converter, char16_t unit) {
  if (U16_IS_SURROGATE(unit)) return "?";
  char bytes[8];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(converter, bytes, 8, reinterpret_cast<const UChar*>(&unit), 1, &err);
  return U_SUCCESS(err) && n > 0 ? std::string(bytes, n) : "?";
}

Converter OpenConverter() {
  UErrorCode err = U_ZERO_ERROR;
  Converter converter(ucnv_open(kConverterName, &err));
  return U_SUCCESS(err) ? std::move(converter) : nullptr;
}

}  // namespace

std::u16string Utf16FromTextByCharacter(const Text& text) {
  const Converter converter = OpenConverter();
  if (!converter) return {};
  const std::string_view s = text.view();
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    // A lead byte and the byte after it are one character when the converter makes one unit of them.
    if (static_cast<unsigned char>(s[i]) >= 0x80 && i + 1 < s.size()) {
      if (const std::u16string pair = DecodeAlone(converter.get(), s.substr(i, 2)); pair.size() == 1) {
        out += pair;
        i += 2;
        continue;
      }
    }
    out += DecodeAlone(converter.get(), s.substr(i++, 1));
  }
  return out;
}

Text TextFromUtf16ByUnit(std::u16string_view units) {
  const Converter converter = OpenConverter();
  if (!converter) return {};
  std::string out;
  for (const char16_t unit : ComposeMarks(units.substr(0, units.find(u'\0')))) {
    out += EncodeAlone(converter.get(), unit);
  }
  return Text::FromCp936(std::move(out));
}

std::size_t Cp936LengthByUnit(std::u16string_view units) {
  const Converter converter = OpenConverter();
  std::size_t bytes = 0;
  for (const char16_t unit : units) bytes += converter ? EncodeAlone(converter.get(), unit).size() : 0;
  return bytes;
}

std::string Utf8FromTextByCharacter(const Text& text) {
  return Utf8FromUnits(Utf16FromTextByCharacter(text));
}

Text TextFromUtf8ByCharacter(std::string_view utf8) {
  return TextFromUtf16ByUnit(UnitsFromUtf8(utf8));
}

Status ConverterAvailable(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  if (Converter(ucnv_open(name, &err)) && U_SUCCESS(err)) return {};
  return Error(std::string("the code page 936 converter \"") + name + "\" cannot be opened (" +
               u_errorName(err) + ")");
}
}  // namespace internal

Status CodePageAvailable() {
  // Opening the converter is all that is left to check: the tables are compiled in, but a page that names
  // its charset "gbk" is still decoded through the converter itself (http/charset_icu.cpp).
  return internal::ConverterAvailable(kConverterName);
}

}  // namespace qh
