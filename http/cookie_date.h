// The date of a cookie's Expires attribute, read by the platform's HTTP library.
//   std::optional<std::time_t> when = ParseCookieDate("Wed, 21 Oct 2015 07:28:00 GMT");
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace qh {

// Returns the moment `date` names (an HTTP date such as "Wed, 21 Oct 2015 07:28:00 GMT"), or nullopt when it
// cannot be read.
std::optional<std::time_t> ParseCookieDate(std::string_view date);

}  // namespace qh
