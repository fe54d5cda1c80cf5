/*
 * Opens one AMQP connection through rabbitmq-c, blocking the calling thread: either a plain TCP
 * connect tried address by address, or a TLS socket that the library opens with the certificate
 * and host checks configured here, followed by the login. A single deadline taken from the
 * target's connect timeout bounds every wait. Each blocking step exposes its socket to the
 * ConnectInterrupt, and interrupted() is checked before any other outcome is reported. The library
 * connection stays owned by a unique_ptr until login succeeds, so every failure path destroys it.
 */
#include "agents/common/src/rabbitmq/amqp_connect.hpp"

#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "agents/common/src/os_error.hpp"
#include "agents/common/src/rabbitmq/reply_text.hpp"

namespace quorvane::rabbitmq {

namespace {

using Clock = std::chrono::steady_clock;
using Opened = Result<amqp_connection_state_t, std::string>;

struct ConnectionDeleter {
  // Releases the library connection along with everything it owns.
  void operator()(amqp_connection_state_t connection) const { amqp_destroy_connection(connection); }
};
using OwnedConnection = std::unique_ptr<amqp_connection_state_t_, ConnectionDeleter>;

std::string endpoint(const AmqpTarget& target) {
  // An IPv6 literal contains ':' and is bracketed: host ::1 with port 5671 gives "[::1]:5671".
  if (target.host.find(':') != std::string::npos) return fmt::format("[{}]:{}", target.host, target.port);
  return fmt::format("{}:{}", target.host, target.port);
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  // Clamped to at least 1 ms: a poll timeout of 0 returns at once and a negative one waits
  // forever, so a passed deadline still yields a short bounded wait.
  return std::max(std::chrono::milliseconds(1),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

timeval timeval_of(std::chrono::milliseconds span) {
  timeval out{};
  // For example, 1500 ms gives tv_sec 1 and tv_usec 500000.
  out.tv_sec = static_cast<time_t>(span.count() / 1000);
  out.tv_usec = static_cast<suseconds_t>((span.count() % 1000) * 1000);
  return out;
}

// One address: the connected non-blocking socket, or -1 with `error` set
// (ETIMEDOUT when the deadline passed).
int connect_one(const addrinfo& address, Clock::time_point deadline, ConnectInterrupt& interrupt, int& error) {
  // A non-blocking socket lets poll bound the connect; SOCK_CLOEXEC keeps the descriptor out of
  // exec'd children.
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // TCP_NODELAY disables Nagle batching and SO_KEEPALIVE probes an idle peer; a failure of either
  // call is ignored.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    // Any error other than EINPROGRESS is final for this address.
    if (errno != EINPROGRESS) {
      error = errno;
      ::close(fd);
      return -1;
    }
    // The socket stays registered with the interrupt for as long as the wait lasts.
    const WatchedSocket watched(interrupt, fd);
    pollfd wait{fd, POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&wait, 1, static_cast<int>(left_until(deadline).count()));
    } while (ready < 0 && errno == EINTR && Clock::now() < deadline);
    int result = 0;
    socklen_t length = sizeof(result);
    // A poll timeout, or an interruption left over after the deadline, both count as ETIMEDOUT.
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
      result = ETIMEDOUT;
    } else if (ready < 0) {
      result = errno;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) {
      result = errno;
    }
    if (result != 0) {
      error = result;
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

Result<int, std::string> connect_tcp(const AmqpTarget& target, Clock::time_point deadline,
                                     ConnectInterrupt& interrupt) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The port is always numeric; a target known to be an address skips the name lookup entirely.
  hints.ai_flags = AI_NUMERICSERV | (target.host_is_address ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  if (const int status = ::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found); status != 0)
    return fail(fmt::format("cannot resolve {}: {}", target.host, ::gai_strerror(status)));
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

  // Used as the reported error only if no address sets another.
  int error = ECONNREFUSED;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const int fd = connect_one(*address, deadline, interrupt, error);
    // A stop takes precedence even over a socket that did connect, and that socket is closed.
    if (interrupt.interrupted()) {
      if (fd >= 0) ::close(fd);
      return fail(std::string(kClientStopped));
    }
    if (fd >= 0) return fd;
    // The deadline is shared by every address, so after one timeout the later addresses would have
    // no time left.
    if (error == ETIMEDOUT) break;
  }
  if (error == ETIMEDOUT)
    return fail(
        fmt::format("cannot connect to {}: no answer within {} ms", endpoint(target), target.connect_timeout.count()));
  // Otherwise the error of the last address tried is reported.
  return fail(fmt::format("cannot connect to {}: {}", endpoint(target), os_error_text(error)));
}

// What the handshake's callbacks find through the context: the first
// reason the certificate check gave, and where to show the socket once
// the library has made it.
struct HandshakeRecord {
  // Only the first failure is kept: record_verify_failure writes here only while this is still
  // X509_V_OK.
  long error = X509_V_OK;
  ConnectInterrupt* interrupt = nullptr;
};

HandshakeRecord* record_of(const SSL* ssl) {
  // The record is reached through the context's app data, which configure_tls sets and open_socket
  // clears; while it is unset the result is null.
  return ssl ? static_cast<HandshakeRecord*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
}

// Returning `ok` unchanged means a failed check still fails the handshake; the callback only
// records why.
int record_verify_failure(int ok, X509_STORE_CTX* store) {
  if (ok == 0) {
    HandshakeRecord* record =
        record_of(static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx())));
    if (record != nullptr && record->error == X509_V_OK) record->error = X509_STORE_CTX_get_error(store);
  }
  return ok;
}

void watch_handshake(const SSL* ssl, int where, int) {
  // The library creates its socket itself, so the descriptor first becomes available to hand to
  // the interrupt once the handshake starts.
  if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
  HandshakeRecord* record = record_of(ssl);
  if (record != nullptr && record->interrupt != nullptr) record->interrupt->watch(SSL_get_fd(ssl));
}

std::optional<std::string> configure_tls(amqp_socket_t* socket, const AmqpTarget& target, HandshakeRecord& record) {
  auto* context = static_cast<SSL_CTX*>(amqp_ssl_socket_get_context(socket));
  // Certificates are verified against the system's default trust store.
  if (SSL_CTX_set_default_verify_paths(context) != 1) return "cannot load the system's trusted certificates";
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
  // An address target is checked against the certificate's IP entries, and a name target against
  // its DNS names.
  if (target.host_is_address) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, target.host.c_str()) != 1)
      return fmt::format("cannot check a certificate against the address {}", target.host);
  } else {
    // Wildcards only as the whole leftmost label.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, target.host.c_str(), target.host.size()) != 1)
      return fmt::format("cannot check a certificate against the name {}", target.host);
  }
  // The record lives on open_socket's stack; the pointer is cleared again right after the open
  // returns, before the record goes out of scope.
  SSL_CTX_set_app_data(context, &record);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, record_verify_failure);
  SSL_CTX_set_info_callback(context, watch_handshake);
  amqp_ssl_socket_set_verify_peer(socket, 1);
  // The library's own hostname check is off because the verify parameters set above already check
  // the name or address.
  amqp_ssl_socket_set_verify_hostname(socket, 0);
  return std::nullopt;
}

Result<void, std::string> open_socket(amqp_connection_state_t connection, const AmqpTarget& target,
                                      Clock::time_point deadline, ConnectInterrupt& interrupt) {
  if (!target.tls) {
    auto fd = connect_tcp(target, deadline, interrupt);
    if (!fd) return fail(std::move(fd).error());
    amqp_socket_t* socket = amqp_tcp_socket_new(connection);
    if (socket == nullptr) {
      ::close(*fd);
      return fail(std::string("cannot set up a socket: out of memory"));
    }
    amqp_tcp_socket_set_sockfd(socket, *fd);
    return {};
  }
  amqp_socket_t* socket = amqp_ssl_socket_new(connection);
  if (socket == nullptr) return fail(std::string("cannot set up TLS"));
  HandshakeRecord record;
  record.interrupt = &interrupt;
  if (auto problem = configure_tls(socket, target, record)) return fail(std::move(*problem));
  // No socket exists yet to watch, so a stop that has already arrived is checked before the
  // blocking open begins.
  if (interrupt.interrupted()) return fail(std::string(kClientStopped));
  const timeval timeout = timeval_of(left_until(deadline));
  const int status = amqp_socket_open_noblock(socket, target.host.c_str(), target.port, &timeout);
  // The descriptor was registered from inside the info callback rather than through a
  // WatchedSocket, so it is unregistered by hand.
  interrupt.unwatch();
  SSL_CTX_set_app_data(static_cast<SSL_CTX*>(amqp_ssl_socket_get_context(socket)), nullptr);
  if (interrupt.interrupted()) return fail(std::string(kClientStopped));
  if (status == AMQP_STATUS_OK) return {};
  // A recorded certificate failure is reported ahead of the library's status code, with the reason
  // OpenSSL gives.
  if (record.error != X509_V_OK)
    return fail(fmt::format("cannot connect to {}: TLS handshake failed: certificate verify failed: {}",
                            endpoint(target), X509_verify_cert_error_string(record.error)));
  if (status == AMQP_STATUS_TIMEOUT)
    return fail(
        fmt::format("cannot connect to {}: no answer within {} ms", endpoint(target), target.connect_timeout.count()));
  return fail(fmt::format("cannot connect to {}: {}", endpoint(target), status_text(status)));
}

}  // namespace

Opened open_amqp_connection(const AmqpTarget& target, ConnectInterrupt& interrupt) {
  // One deadline covers both the socket and the login: with a 10 s timeout and 3 s spent
  // connecting, the handshake gets about 7 s.
  const Clock::time_point deadline = Clock::now() + target.connect_timeout;
  OwnedConnection connection(amqp_new_connection());
  if (!connection) return fail(std::string("cannot set up a connection: out of memory"));
  if (auto opened = open_socket(connection.get(), target, deadline, interrupt); !opened)
    return fail(std::move(opened).error());

  const timeval handshake = timeval_of(left_until(deadline));
  amqp_set_handshake_timeout(connection.get(), &handshake);

  // Client properties {capabilities: {consumer_cancel_notify: true}} tell the broker that this
  // client accepts a broker-sent basic.cancel.
  amqp_table_entry_t capability{};
  capability.key = amqp_cstring_bytes("consumer_cancel_notify");
  capability.value.kind = AMQP_FIELD_KIND_BOOLEAN;
  capability.value.value.boolean = 1;
  amqp_table_entry_t capabilities{};
  capabilities.key = amqp_cstring_bytes("capabilities");
  capabilities.value.kind = AMQP_FIELD_KIND_TABLE;
  capabilities.value.value.table = {1, &capability};
  // These entries point at stack locals, which stay valid through the login call below.
  const amqp_table_t properties{1, &capabilities};

  amqp_rpc_reply_t login{};
  {
    // The socket is registered with the interrupt only while the login runs.
    const WatchedSocket watched(interrupt, amqp_get_sockfd(connection.get()));
    login = amqp_login_with_properties(connection.get(), target.vhost.c_str(), target.channel_max,
                                       static_cast<int>(target.frame_max), target.heartbeat_seconds, &properties,
                                       AMQP_SASL_METHOD_PLAIN, target.user.c_str(), target.password.c_str());
  }
  if (interrupt.interrupted()) return fail(std::string(kClientStopped));
  if (login.reply_type != AMQP_RESPONSE_NORMAL) {
    // The broker closed the connection during login; close-ok answers it as the protocol expects,
    // and its result is ignored because the login error is what gets reported.
    if (login.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && login.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
      amqp_connection_close_ok_t close_ok{};
      (void)amqp_send_method(connection.get(), 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &close_ok);
    }
    // A library timeout yields the same "no answer" text as a connect timeout.
    if (login.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && login.library_error == AMQP_STATUS_TIMEOUT)
      return fail(
          fmt::format("cannot log in to {}: no answer within {} ms", endpoint(target), target.connect_timeout.count()));
    return fail(fmt::format("cannot log in to {}: {}", endpoint(target), reply_text(login)));
  }
  // release hands ownership to the caller, so the deleter no longer runs.
  return connection.release();
}

}  // namespace quorvane::rabbitmq
