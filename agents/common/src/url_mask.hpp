#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The URL as it may be shown or logged: a password in the user information
// becomes "***", and so does the value of every `api_key` query parameter.
// Works on the raw text, so a malformed URL leaks no more than a good one:
// the user information runs from "://" (from the start when there is none)
// to the last "@" before the first "?" or "#", and the password from its
// first ":" to that "@". Everything else is shown as written.
std::string mask_url(std::string_view url);

// The URL up to, not including, its first "?" (the whole URL without one).
std::string_view without_query(std::string_view url);

}  // namespace quorvane
