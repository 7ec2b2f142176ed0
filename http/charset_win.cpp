// Charset re-decoding on Windows: the declared label is looked up in a table of the charsets pages use and
// their Windows code pages, and the system's MultiByteToWideChar decodes the body. An unknown label keeps the
// text as it is, as on Linux.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

#include "qinghua/http/charset.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

struct Charset {
  std::string_view label;  // lower case, without "-", "_", "." and spaces
  UINT codePage;
};

// The labels as pages write them, reduced as Key() reduces a declared one.
constexpr Charset kCharsets[] = {
    {"utf8", CP_UTF8},     {"unicode11utf8", CP_UTF8},
    {"gbk", 936},          {"gb2312", 936},
    {"cp936", 936},        {"windows936", 936},
    {"xgbk", 936},         {"euccn", 936},
    {"gb18030", 54936},    {"hzgb2312", 52936},
    {"big5", 950},         {"cp950", 950},
    {"xxbig5", 950},       {"big5hkscs", 950},
    {"shiftjis", 932},     {"sjis", 932},
    {"xsjis", 932},        {"mskanji", 932},
    {"windows31j", 932},   {"cp932", 932},
    {"eucjp", 20932},      {"iso2022jp", 50220},
    {"euckr", 949},        {"ksc56011987", 949},
    {"cp949", 949},        {"windows949", 949},
    {"koi8r", 20866},      {"koi8u", 21866},
    {"ibm866", 866},       {"cp866", 866},
    {"usascii", 20127},    {"ascii", 20127},
    {"iso88591", 28591},   {"latin1", 28591},
    {"l1", 28591},         {"iso88592", 28592},
    {"iso88593", 28593},   {"iso88594", 28594},
    {"iso88595", 28595},   {"iso88596", 28596},
    {"iso88597", 28597},   {"iso88598", 28598},
    {"iso88599", 28599},   {"iso885913", 28603},
    {"iso885915", 28605},  {"tis620", 874},
    {"windows874", 874},   {"windows1250", 1250},
    {"windows1251", 1251}, {"windows1252", 1252},
    {"windows1253", 1253}, {"windows1254", 1254},
    {"windows1255", 1255}, {"windows1256", 1256},
    {"windows1257", 1257}, {"windows1258", 1258},
    {"cp1250", 1250},      {"cp1251", 1251},
    {"cp1252", 1252},      {"cp1253", 1253},
    {"cp1254", 1254},      {"cp1255", 1255},
    {"cp1256", 1256},      {"cp1257", 1257},
    {"cp1258", 1258},
};

// Returns the label in lower case without the separators that spellings of one name differ in.
std::string Key(std::string_view label) {
  std::string key;
  for (const char c : label) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

}  // namespace

std::optional<Text> DecodeCharset(std::string_view bytes, const Text& charset) {
  const std::string key = Key(charset.view());
  const auto* found = std::find_if(std::begin(kCharsets), std::end(kCharsets),
                                   [&](const Charset& c) { return c.label == key; });
  if (key.empty() || found == std::end(kCharsets) || bytes.size() > INT_MAX) return std::nullopt;
  if (bytes.empty()) return Text();
  // Invalid sequences become U+FFFD or the code page's default character, which code page 936 turns into "?".
  const int length = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(found->codePage, 0, bytes.data(), length, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::u16string units(static_cast<std::size_t>(n), u'\0');
  const int written = ::MultiByteToWideChar(found->codePage, 0, bytes.data(), length,
                                            reinterpret_cast<wchar_t*>(units.data()), n);
  if (written <= 0) return std::nullopt;
  units.resize(static_cast<std::size_t>(written));
  return TextFromUtf16(units);
}

}  // namespace qh
