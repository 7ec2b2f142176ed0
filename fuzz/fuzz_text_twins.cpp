// Fuzzes the text shortcuts against their plain twins on the same input: FindText's byte search with its
// count of lead bytes (and ReplaceText and SplitText, which search the same way, and the case-folding search)
// against stepping character by character, and the code page conversions' runs of ASCII and double-byte
// characters, tables and shortcuts for ASCII text against converting each character on its own through the
// converter. Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qinghua/text/codepage.h"
#include "qinghua/text/codepage_reference.h"
#include "qinghua/text/text.h"
#include "qinghua/text/text_reference.h"

namespace {

template <typename T>
void Same(const T& fast, const T& plain, const char* what) {
  if (fast == plain) return;
  std::fprintf(stderr, "%s differs from its plain twin\n", what);
  std::abort();
}

void CompareSearches(const qh::Text& text, const qh::Text& sought, int start, int count) {
  for (const bool fold : {false, true}) {
    Same(qh::FindText(text, sought, start, fold),
         qh::internal::FindTextByCharacter(text, sought, start, fold),
         fold ? "FindText ignoring case" : "FindText");
    const qh::Text with = qh::Text::FromCp936("\xA1\xA1#");
    Same(qh::ReplaceText(text, sought, with, start, count, !fold),
         qh::internal::ReplaceTextByCharacter(text, sought, with, start, count, !fold),
         fold ? "ReplaceText ignoring case" : "ReplaceText");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The whole input as code page 936 bytes, as UTF-16LE units and as UTF-8.
  const qh::Text cp936 = qh::Text::FromCp936(bytes);
  Same(qh::Utf16FromText(cp936), qh::internal::Utf16FromTextByCharacter(cp936), "Utf16FromText");
  Same(qh::Utf8FromText(cp936), qh::internal::Utf8FromTextByCharacter(cp936), "Utf8FromText");
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  Same(qh::TextFromUtf16(units), qh::internal::TextFromUtf16ByUnit(units), "TextFromUtf16");
  Same(qh::Cp936Length(units), qh::internal::Cp936LengthByUnit(units), "Cp936Length");
  Same(qh::TextFromUtf8(bytes), qh::internal::TextFromUtf8ByCharacter(bytes), "TextFromUtf8");

  if (size < 3) return 0;
  // First byte: the start; second: the length of the sought text (low three bits) and the replacement count
  // (the rest, less one); the rest: sought, then text.
  const int start = static_cast<int8_t>(data[0]);
  const std::size_t soughtLength = std::min<std::size_t>(data[1] % 8, size - 2);
  const int count = (data[1] >> 3) - 1;
  const std::string_view rest = bytes.substr(2);
  const qh::Text sought = qh::Text::FromCp936(rest.substr(0, soughtLength));
  const qh::Text text = qh::Text::FromCp936(rest.substr(soughtLength));

  CompareSearches(text, sought, start, count);
  // Every start, for short texts: a start inside a double-byte character counts as a boundary in both.
  if (text.size() <= 96) {
    for (int from = 0; from <= qh::TextLength(text) + 1; ++from) CompareSearches(text, sought, from, count);
  }
  Same(qh::SplitText(text, sought), qh::internal::SplitTextByCharacter(text, sought), "SplitText");
  return 0;
}
