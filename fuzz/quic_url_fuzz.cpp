// Arbitrary bytes as a QUIC URL, taken apart (the parser never looks a
// name up): every input is split or refused with one of the three texts,
// never a crash or a read out of bounds; a host and port split at the last
// colon.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "tools/quorvane-core/src/quic/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  auto parts = quorvane::quic::parse_quic_url(url);
  if (!parts.ok()) {
    const std::string& message = parts.error().message();
    if (message.rfind("QUIC URL must start with quic://", 0) != 0 &&
        message.rfind("QUIC URL must include port: ", 0) != 0 && message.rfind("Invalid port '", 0) != 0)
      __builtin_trap();
    return 0;
  }
  if (url.substr(0, 7) != "quic://") __builtin_trap();
  if (!parts->literal) {
    const std::string_view rest = url.substr(7);
    if (rest.substr(0, rest.rfind(':')) != parts->host) __builtin_trap();
    // An address taken for the host is the host's own, and never one with
    // a zone (that goes to the resolver).
    if (parts->host_address) {
      boost::system::error_code error;
      if (parts->host.find('%') != std::string::npos ||
          boost::asio::ip::make_address(parts->host, error) != *parts->host_address || error)
        __builtin_trap();
    }
  } else if (parts->literal->port() != parts->port) {
    __builtin_trap();
  }
  return 0;
}
