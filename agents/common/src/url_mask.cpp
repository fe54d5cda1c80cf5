#include "agents/common/src/url_mask.hpp"

namespace quorvane {

namespace {

constexpr std::string_view kMask = "***";
constexpr std::string_view kApiKey = "api_key";

// Appends `query` (the text after "?", up to any "#") with every api_key
// value masked.
void append_masked_query(std::string& out, std::string_view query) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = query.find('&', start);
    const std::string_view pair = query.substr(start, end == std::string_view::npos ? end : end - start);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == kApiKey && equals != std::string_view::npos) {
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

  const std::size_t question = url.find('?', rest);
  if (question == std::string_view::npos) {
    out.append(url.substr(rest));
    return out;
  }
  out.append(url.substr(rest, question + 1 - rest));
  const std::size_t hash = url.find('#', question);
  append_masked_query(out, url.substr(question + 1, hash == std::string_view::npos ? hash : hash - question - 1));
  if (hash != std::string_view::npos) out.append(url.substr(hash));
  return out;
}

}  // namespace quorvane
