#include "qinghua/app/translation.h"

#include <cstdlib>

#include "qinghua/system/file.h"
#include "qinghua/text/text.h"

#if QINGHUA_HAVE_GETTEXT
#include <libintl.h>
#include <locale.h>
#endif

namespace qh {
namespace {

constexpr char kDomain[] = "qinghua";

Language language = Language::kEnglish;

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

Language LanguageOfLocale(std::string_view lcAll, std::string_view lcMessages, std::string_view lang) {
  std::string_view locale = !lcAll.empty() ? lcAll : !lcMessages.empty() ? lcMessages : lang;
  // language[_territory][.codeset][@modifier]
  locale = locale.substr(0, locale.find('@'));
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos || locale.substr(0, dot) != "zh_CN") return Language::kEnglish;
  const std::string_view codeset = locale.substr(dot + 1);
  return EqualsIgnoringCase(codeset, "UTF-8") || EqualsIgnoringCase(codeset, "utf8") ? Language::kChinese
                                                                                     : Language::kEnglish;
}

Language EnvironmentLanguage() {
  return LanguageOfLocale(Environment("LC_ALL"), Environment("LC_MESSAGES"), Environment("LANG"));
}

std::filesystem::path CatalogueDirectory() {
  const std::filesystem::path program = ProgramDirectory();
  // The build tree's catalogue lies beside the executable; the installed one under share/locale. Only a
  // catalogue tells them apart: /usr/bin/locale is the C library's program of that name.
  std::filesystem::path beside = program / "locale";
  if (FileExists(beside / "zh_CN" / "LC_MESSAGES" / (std::string(kDomain) + ".mo"))) return beside;
  return (program / QINGHUA_LOCALE_FROM_BINDIR).lexically_normal();
}

Language UseLanguage(Language wanted, [[maybe_unused]] const std::filesystem::path& directory) {
  language = Language::kEnglish;
  if (wanted == Language::kEnglish) return language;
#if QINGHUA_HAVE_GETTEXT
  if (!FileExists(directory / "zh_CN" / "LC_MESSAGES" / (std::string(kDomain) + ".mo"))) return language;
  // gettext translates nothing in the C locale; C.UTF-8 is built into the C library.
  if (setlocale(LC_MESSAGES, "") == nullptr && setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) return language;
  // The C library's own messages (strerror, in the reasons of failed file operations and connections) follow
  // the same language; like every message of the program they are UTF-8, whatever the character type locale.
  if (setenv("LANGUAGE", "zh_CN", 1) != 0 || bindtextdomain(kDomain, directory.c_str()) == nullptr ||
      bind_textdomain_codeset(kDomain, "UTF-8") == nullptr ||
      bind_textdomain_codeset("libc", "UTF-8") == nullptr) {
    return language;
  }
  language = Language::kChinese;
#endif
  return language;
}

Language CurrentLanguage() {
  return language;
}

const char* Tr(const char* english) {
#if QINGHUA_HAVE_GETTEXT
  if (language == Language::kChinese) return dgettext(kDomain, english);
#endif
  return english;
}

const char* TrN(const char* singular, const char* plural, std::int64_t n) {
#if QINGHUA_HAVE_GETTEXT
  if (language == Language::kChinese) {
    return dngettext(kDomain, singular, plural, static_cast<unsigned long>(n < 0 ? -n : n));
  }
#endif
  return n == 1 ? singular : plural;
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string filled;
  filled.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9' &&
        pattern[i + 2] == '}') {
      const auto place = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (place < values.size()) {
        filled += values.begin()[place];
        i += 2;
        continue;
      }
    }
    filled += pattern[i];
  }
  return filled;
}

std::string GroupThousands(std::int64_t n) {
  const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  std::string grouped = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace qh
