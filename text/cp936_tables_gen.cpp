// Build-time tool: reads the code page 936 mapping out of ICU's "windows-936-2000" converter and writes it as
// a C++ source of constant tables (cp936_tables.h), so that the library looks characters up in read-only
// data instead of building the tables at every start.
//   qh_cp936_tables_gen OUTPUT.cpp
#include <unicode/uclean.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kConverterName = "windows-936-2000";
constexpr char16_t kNotAPair =
    0xFFFF;  // as cp936_tables.h: a noncharacter, which no byte sequence decodes to
constexpr std::uint16_t kNotRead = 0xFFFF;  // no code page 936 code has 0xFF as its second byte

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The code page's default character is "?" in both directions: a byte sequence that maps to nothing decodes
// to U+003F, and every UTF-16 unit that cannot be encoded becomes one "?" byte.
void ToUnicodeQuestionMark(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                           UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  const UChar mark = u'?';
  ucnv_cbToUWriteUChars(args, &mark, 1, 0, err);
}

void FromUnicodeQuestionMarks(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t length,
                              UChar32, UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  for (int32_t i = 0; i < length && U_SUCCESS(*err); ++i) ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
}

struct Tables {
  std::vector<char16_t> pairs = std::vector<char16_t>(0x80 * 0x100, kNotAPair);
  std::vector<char16_t> singles = std::vector<char16_t>(0x100);
  std::vector<std::uint16_t> codes = std::vector<std::uint16_t>(0x10000, kNotRead);
};

// Decodes every lead byte alone and with every trail byte in one call, each sequence followed by a line
// feed, which is never a trail byte; the offsets of the units tell which sequence made each.
bool ReadDecoding(UConverter* c, Tables& tables) {
  std::string source;
  for (int b = 0x80; b < 0x100; ++b) source += {static_cast<char>(b), '\n'};
  const std::size_t pairsStart = source.size();
  for (int b = 0x80; b < 0x100; ++b) {
    for (int t = 1; t < 0x100; ++t) source += {static_cast<char>(b), static_cast<char>(t), '\n'};
  }
  std::vector<UChar> units(source.size());
  std::vector<int32_t> offsets(source.size());
  UChar* target = units.data();
  const char* from = source.data();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetToUnicode(c);
  ucnv_toUnicode(c, &target, units.data() + units.size(), &from, source.data() + source.size(),
                 offsets.data(), true, &err);
  if (U_FAILURE(err)) return false;
  const std::size_t n = static_cast<std::size_t>(target - units.data());
  for (std::size_t k = 0; k < n; ++k) {
    const auto at = static_cast<std::size_t>(offsets[k]);
    if (at < pairsStart) {
      if (at % 2 == 0) tables.singles[0x80 + at / 2] = units[k];
      continue;
    }
    const std::size_t triple = (at - pairsStart) / 3;
    // A pair is one unit made from its lead byte, with the next unit made from the line feed.
    if ((at - pairsStart) % 3 == 0 && k + 1 < n && static_cast<std::size_t>(offsets[k + 1]) == at + 2) {
      tables.pairs[(triple / 0xFF) << 8 | (triple % 0xFF + 1)] = units[k];
    }
  }
  return true;
}

// Encodes the units of `source` (no surrogates) in one call into `codes`; the offsets of the bytes tell which
// unit made them.
bool ReadEncoding(UConverter* c, std::u16string_view source, std::vector<std::uint16_t>& codes) {
  std::string bytes(source.size() * 2, '\0');
  std::vector<int32_t> offsets(bytes.size());
  char* target = bytes.data();
  const UChar* from = source.data();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetFromUnicode(c);
  ucnv_fromUnicode(c, &target, bytes.data() + bytes.size(), &from, source.data() + source.size(),
                   offsets.data(), true, &err);
  if (U_FAILURE(err)) return false;
  const std::size_t n = static_cast<std::size_t>(target - bytes.data());
  for (std::size_t k = 0; k < n; ++k) {
    const char16_t unit = source[static_cast<std::size_t>(offsets[k])];
    const auto byte = static_cast<unsigned char>(bytes[k]);
    const bool second = k > 0 && offsets[k - 1] == offsets[k];
    codes[unit] = second ? static_cast<std::uint16_t>(codes[unit] << 8 | byte) : byte;
  }
  return true;
}

// Reads the tables the way the library once did at start-up, so that they hold the same values: the units
// that some byte sequence decodes to are encoded in one call, every other BMP unit in a second one, and a
// surrogate alone is "?".
bool ReadTables(UConverter* c, Tables& tables) {
  for (int b = 0; b < 0x80; ++b) tables.singles[b] = static_cast<char16_t>(b);
  if (!ReadDecoding(c, tables)) return false;
  std::vector<bool> seen(0x10000);
  std::u16string decoded;
  const auto add = [&](char16_t unit) {
    if (unit != kNotAPair && !U16_IS_SURROGATE(unit) && !seen[unit]) {
      seen[unit] = true;
      decoded += unit;
    }
  };
  for (const char16_t unit : tables.singles) add(unit);
  for (const char16_t unit : tables.pairs) add(unit);
  if (!ReadEncoding(c, decoded, tables.codes)) return false;

  std::vector<std::uint16_t> all(0x10000, '?');
  std::u16string units;
  for (int u = 0; u < 0x10000; ++u) {
    if (!U16_IS_SURROGATE(u)) units += static_cast<char16_t>(u);
  }
  if (!ReadEncoding(c, units, all)) return false;
  for (int u = 0; u < 0x10000; ++u) {
    if (tables.codes[u] == kNotRead) tables.codes[u] = all[u];
  }
  return true;
}

template <typename T>
void WriteArray(std::ostream& out, std::string_view declaration, const std::vector<T>& values) {
  out << declaration << " = {";
  char number[8];
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::snprintf(number, sizeof number, "0x%04X,", static_cast<unsigned>(values[i]));
    out << (i % 16 == 0 ? "\n    " : " ") << number;
  }
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  Tables tables;
  {
    UErrorCode err = U_ZERO_ERROR;
    Converter c(ucnv_open(kConverterName, &err));
    if (U_SUCCESS(err)) ucnv_setToUCallBack(c.get(), ToUnicodeQuestionMark, nullptr, nullptr, nullptr, &err);
    if (U_SUCCESS(err)) {
      ucnv_setFromUCallBack(c.get(), FromUnicodeQuestionMarks, nullptr, nullptr, nullptr, &err);
    }
    if (U_FAILURE(err)) {
      std::fprintf(stderr, "%s: the converter \"%s\" cannot be opened (%s)\n", argv[0], kConverterName,
                   u_errorName(err));
      return 1;
    }
    if (!ReadTables(c.get(), tables)) {
      std::fprintf(stderr, "%s: the tables could not be read from \"%s\"\n", argv[0], kConverterName);
      return 1;
    }
  }
  u_cleanup();

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "// Written by qh_cp936_tables_gen from ICU " U_ICU_VERSION "'s \"" << kConverterName
      << "\" converter; not to be edited.\n"
         "#include \"qinghua/text/cp936_tables.h\"\n\n"
         "namespace qh::internal::cp936 {\n\n";
  WriteArray(out, "const char16_t kPairs[0x80 * 0x100]", tables.pairs);
  out << '\n';
  WriteArray(out, "const char16_t kSingles[0x100]", tables.singles);
  out << '\n';
  WriteArray(out, "const std::uint16_t kCodes[0x10000]", tables.codes);
  out << "\n}  // namespace qh::internal::cp936\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
