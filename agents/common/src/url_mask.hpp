#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The URL as it may be shown or logged: a password in the user information
// becomes "***", and so does the value of every `api_key` query parameter
// (the name in any case, and with any of its characters percent-encoded:
// "API_KEY", "Api%5Fkey") and a fragment's whole content ("#***").
// Works on the raw text, so a malformed URL leaks no more than a good one:
// the user information runs from "://" (from the start when there is none)
// to the last "@" before the first "?" or "#", the password from its first
// ":" to that "@", the query from the next "?" to the first "#" and the
// fragment from there to the end. Everything else is shown as written.
std::string mask_url(std::string_view url);

// The URL up to, not including, its first "?" (the whole URL without one).
std::string_view without_query(std::string_view url);

}  // namespace quorvane
