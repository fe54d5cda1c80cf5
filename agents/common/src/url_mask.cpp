#include "agents/common/src/url_mask.hpp"

#include <optional>

namespace quorvane {

namespace {

constexpr std::string_view kMask = "***";
constexpr std::string_view kApiKey = "api_key";

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when a query parameter's name is api_key as a server may read it:
// in any case, and with any of its characters percent-encoded.
bool names_api_key(std::string_view name) {
  std::size_t matched = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '%' && i + 2 < name.size() && hex_digit(name[i + 1]) && hex_digit(name[i + 2])) {
      c = static_cast<char>(*hex_digit(name[i + 1]) * 16 + *hex_digit(name[i + 2]));
      i += 2;
    }
    if (matched == kApiKey.size() || lower(c) != kApiKey[matched]) return false;
    ++matched;
  }
  return matched == kApiKey.size();
}

// Appends `query` (the text after "?", up to any "#") with every api_key
// value masked.
void append_masked_query(std::string& out, std::string_view query) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = query.find('&', start);
    const std::string_view pair = query.substr(start, end == std::string_view::npos ? end : end - start);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && names_api_key(pair.substr(0, equals))) {
      out.append(pair.substr(0, equals + 1));
      out.append(kMask);
    } else {
      out.append(pair);
    }
    if (end == std::string_view::npos) return;
    out += '&';
    start = end + 1;
  }
}

}  // namespace

std::string_view without_query(std::string_view url) { return url.substr(0, url.find('?')); }

std::string mask_url(std::string_view url) {
  std::string out;
  out.reserve(url.size());

  // The user information sits between "://" and the last "@" before the
  // query or fragment. Text without a scheme is masked as if it started
  // with the authority, so "user:pass@host" leaks nothing either.
  const std::size_t head_end = url.find_first_of("?#");
  const std::size_t scheme_end = url.substr(0, head_end).find("://");
  const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t at = url.substr(0, head_end).rfind('@');
  out.append(url.substr(0, authority));
  std::size_t rest = authority;
  if (at != std::string_view::npos && at >= authority) {
    const std::string_view userinfo = url.substr(authority, at - authority);
    const std::size_t colon = userinfo.find(':');
    if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
      out.append(userinfo.substr(0, colon + 1));
      out.append(kMask);
    } else {
      out.append(userinfo);
    }
    rest = at;  // from the "@" on
  }

  // The fragment runs from the first "#" to the end, a "?" in it included.
  const std::size_t hash = url.find('#', rest);
  const std::string_view before_fragment = url.substr(0, hash);
  const std::size_t question = before_fragment.find('?', rest);
  if (question == std::string_view::npos) {
    out.append(before_fragment.substr(rest));
  } else {
    out.append(url.substr(rest, question + 1 - rest));
    append_masked_query(out, before_fragment.substr(question + 1));
  }
  // A fragment is never sent, so nothing needs it shown; a key typed into
  // one would be.
  if (hash != std::string_view::npos) {
    out += '#';
    if (hash + 1 < url.size()) out.append(kMask);
  }
  return out;
}

}  // namespace quorvane
