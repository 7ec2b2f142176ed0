// The program's own messages in the user's language: written in English, and in Simplified Chinese from the
// gettext catalogue of po/zh_CN.po (domain "qinghua") when the locale for messages is zh_CN.UTF-8. The same
// catalogue serves the command line and the window. The window's own texts (its title, button and label, the
// numbered status texts) are never translated. Without gettext (Windows) every message stays English.
//   UseLanguage(EnvironmentLanguage(), CatalogueDirectory());   // once at start
//   err << Fill(Tr("cannot open {1}: {2}"), {path, reason});
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qh {

enum class Language { kEnglish, kChinese };

// Returns the language of the messages for a locale given as the variables LC_ALL, LC_MESSAGES and LANG (the
// first one set counts, as in POSIX): Chinese for zh_CN with the UTF-8 code set ("zh_CN.UTF-8",
// "zh_CN.utf8", with or without an @modifier), English for anything else.
Language LanguageOfLocale(std::string_view lcAll, std::string_view lcMessages, std::string_view lang);
// Returns the language of the messages for the process's environment.
Language EnvironmentLanguage();

// Returns the folder that holds the catalogues (LANG/LC_MESSAGES/qinghua.mo): "locale" beside the executable
// in a build tree, else share/locale of the tree the executable is installed in.
std::filesystem::path CatalogueDirectory();

// Makes Tr and TrN answer in `language`, from the catalogues under `directory`. For Chinese the message
// category follows the environment's locale, or C.UTF-8 where zh_CN.UTF-8 is not generated on this machine:
// the catalogue is picked by name (LANGUAGE=zh_CN) either way, and the C library's own messages (strerror)
// come in Chinese too, as UTF-8. Returns the language now in use: English also
// when Chinese was asked for and there is no gettext or no catalogue, for a tool that still works without.
Language UseLanguage(Language language, const std::filesystem::path& directory);
// Returns the language Tr answers in.
Language CurrentLanguage();

// Returns the message `english` in the language in use.
const char* Tr(const char* english);
// Returns the message for the count `n`: `singular` or `plural` in English, the one Chinese form otherwise.
const char* TrN(const char* singular, const char* plural, std::int64_t n);

// Returns `pattern` with each "{1}" ... "{9}" replaced by the value of that place in `values`; a place
// without a value stays as it is. A translation may put the places in another order.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// Returns `n` in decimal digits with a comma between each group of three: "417,064".
std::string GroupThousands(std::int64_t n);

}  // namespace qh
