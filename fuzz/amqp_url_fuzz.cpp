// Arbitrary broker URLs: the parser must accept or refuse each, never
// crash, and whatever it accepts must name a host and a port, carry no NUL
// into the C strings of the login, and mask without showing the password's
// encoded form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agents/common/src/rabbitmq/amqp_url.hpp"
#include "agents/common/src/url_mask.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto target = quorvane::rabbitmq::parse_amqp_url(url);
  const std::string masked = quorvane::mask_url(url);
  if (!target) return 0;
  if (target->host.empty() || target->port == 0) std::abort();
  for (const std::string* text : {&target->host, &target->user, &target->password, &target->vhost})
    if (text->find('\0') != std::string::npos) std::abort();
  // The password as written sits between the first ":" of the user
  // information and its "@"; the masked URL has "***" there.
  const std::size_t authority = url.find("://") + 3;
  const std::size_t at = url.substr(0, url.find_first_of("?#")).rfind('@');
  if (at != std::string_view::npos && at >= authority) {
    const std::string_view userinfo = url.substr(authority, at - authority);
    const std::size_t colon = userinfo.find(':');
    if (colon != std::string_view::npos && colon + 1 < userinfo.size() &&
        masked.find(std::string(userinfo.substr(0, colon + 1)) + "***@") == std::string::npos)
      std::abort();
  }
  return 0;
}
