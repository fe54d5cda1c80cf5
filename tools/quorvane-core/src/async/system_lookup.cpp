/*
 * Makes one blocking getaddrinfo call from a LookupRequest's hints, with any address family, and
 * converts the outcome. The return code becomes the error code Asio's resolver would report. Each
 * IPv4 or IPv6 entry becomes an address with a host-order port, in the list's order.
 */
#include "tools/quorvane-core/src/async/system_lookup.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>

#include <cerrno>
#include <cstring>

namespace quorvane::async {

namespace asio = boost::asio;

// Codes not listed, EAI_SYSTEM among them, fall to the system category with the errno saved after
// the call.
boost::system::error_code lookup_error(int code, int saved_errno) {
  switch (code) {
    case 0: return {};
    case EAI_AGAIN: return asio::error::host_not_found_try_again;
    case EAI_BADFLAGS: return asio::error::invalid_argument;
    case EAI_FAIL: return asio::error::no_recovery;
    case EAI_FAMILY: return asio::error::address_family_not_supported;
    case EAI_MEMORY: return asio::error::no_memory;
    // EAI_ADDRFAMILY and EAI_NODATA are not defined on every system. Where EAI_NODATA equals
    // EAI_NONAME it is left out, since repeating it would be a duplicate case label.
    case EAI_NONAME:
#if defined(EAI_ADDRFAMILY)
    case EAI_ADDRFAMILY:
#endif
#if defined(EAI_NODATA) && (EAI_NODATA != EAI_NONAME)
    case EAI_NODATA:
#endif
      return asio::error::host_not_found;
    case EAI_SERVICE: return asio::error::service_not_found;
    case EAI_SOCKTYPE: return asio::error::socket_type_not_supported;
    default: return {saved_errno, asio::error::get_system_category()};
  }
}

namespace {

void add_address(const addrinfo& entry, std::vector<FoundAddress>& found) {
  // Entries of any other family, or with an address shorter than the sockaddr type, add nothing.
  if (entry.ai_family == AF_INET && entry.ai_addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in v4;
    std::memcpy(&v4, entry.ai_addr, sizeof v4);
    // ntohl and ntohs turn the network-order fields into the host order that address_v4 and
    // FoundAddress expect.
    found.push_back({asio::ip::address_v4(ntohl(v4.sin_addr.s_addr)), ntohs(v4.sin_port)});
  } else if (entry.ai_family == AF_INET6 && entry.ai_addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 v6;
    std::memcpy(&v6, entry.ai_addr, sizeof v6);
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), v6.sin6_addr.s6_addr, bytes.size());
    found.push_back({asio::ip::address_v6(bytes, v6.sin6_scope_id), ntohs(v6.sin6_port)});
  }
}

}  // namespace

LookupAnswer look_up_blocking(const LookupRequest& request) {
  addrinfo hints{};
  hints.ai_flags = request.flags;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = request.socket_type;
  hints.ai_protocol = request.protocol;
  addrinfo* list = nullptr;
  // Cleared so that saved_errno reflects only this call; it is read straight after, before
  // anything else can change errno.
  errno = 0;
  const int code =
      ::getaddrinfo(request.host.c_str(), request.service.empty() ? nullptr : request.service.c_str(), &hints, &list);
  const int saved_errno = errno;
  LookupAnswer answer;
  answer.error = lookup_error(code, saved_errno);
  if (code != 0) return answer;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) add_address(*entry, answer.addresses);
  ::freeaddrinfo(list);
  return answer;
}

}  // namespace quorvane::async
