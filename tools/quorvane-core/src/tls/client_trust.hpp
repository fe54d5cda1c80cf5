#pragma once
// The trust object of a client (an OpenSSL context, GnuTLS credentials),
// built at its first connection from the roots it trusts and kept for the
// next ones: parsing the built-in bundle is the costly part of a TLS set-up,
// and the roots never change while the program runs.
//
//   tls::ClientTrust<boost::asio::ssl::context> trust_{tls::make_tls_client_context, options.trusted_roots};
//   AppResult<std::shared_ptr<boost::asio::ssl::context>> context = trust_.get();

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/tls/builtin_roots.hpp"

namespace quorvane::tls {

template <class Trust>
class ClientTrust {
 public:
  // Makes the object from PEM roots.
  using Make = AppResult<std::shared_ptr<Trust>> (*)(std::string_view roots);

  // `roots`: PEM certificates trusted instead of the built-in public roots
  // (tests with a test CA of their own); nothing in the program sets them.
  ClientTrust(Make make, std::optional<std::string> roots) : make_(make), roots_(std::move(roots)) {}

  // The object, made now if it is not yet; a failure is tried again at the
  // next call. Not thread-safe: a consumer calls it from its own task.
  AppResult<std::shared_ptr<Trust>> get() {
    if (!made_) {
      AppResult<std::shared_ptr<Trust>> made = make_(roots_ ? std::string_view(*roots_) : builtin_root_certificates());
      if (!made) return made;
      made_ = std::move(made).value();
    }
    return made_;
  }

 private:
  Make make_;
  std::optional<std::string> roots_;
  std::shared_ptr<Trust> made_;
};

}  // namespace quorvane::tls
