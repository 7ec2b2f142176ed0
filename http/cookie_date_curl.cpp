// Cookie dates through libcurl's date reader, which takes the forms servers write in practice.
#include <curl/curl.h>

#include <string>

#include "qinghua/http/cookie_date.h"

namespace qh {

std::optional<std::time_t> ParseCookieDate(std::string_view date) {
  const std::time_t when = curl_getdate(std::string(date).c_str(), nullptr);
  if (when == -1) return std::nullopt;
  return when;
}

}  // namespace qh
