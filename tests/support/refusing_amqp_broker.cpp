#include "tests/support/refusing_amqp_broker.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace quorvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Every wait for the client ends by then; a client that stalls is dropped.
constexpr std::chrono::seconds kClientLimit{20};
// A Start-Ok is a few hundred bytes; anything longer is not one.
constexpr std::size_t kMaxFrame = 64 * 1024;
constexpr unsigned char kFrameEnd = 0xCE;

void put_short(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

void put_long(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A method frame on channel 0.
std::string method_frame(std::uint16_t class_id, std::uint16_t method_id, std::string_view arguments) {
  std::string payload;
  put_short(payload, class_id);
  put_short(payload, method_id);
  payload.append(arguments);
  std::string frame(1, '\x01');  // method
  put_short(frame, 0);
  put_long(frame, static_cast<std::uint32_t>(payload.size()));
  frame += payload;
  frame += static_cast<char>(kFrameEnd);
  return frame;
}

std::string connection_start() {
  std::string arguments;
  arguments += '\x00';     // version-major
  arguments += '\x09';     // version-minor
  put_long(arguments, 0);  // server-properties: an empty table
  put_long(arguments, 5);
  arguments += "PLAIN";
  put_long(arguments, 5);
  arguments += "en_US";
  return method_frame(10, 10, arguments);
}

std::string connection_close(std::uint16_t code, std::string_view text) {
  std::string arguments;
  put_short(arguments, code);
  arguments += static_cast<char>(text.size());
  arguments.append(text);
  put_short(arguments, 0);  // class-id
  put_short(arguments, 0);  // method-id
  return method_frame(10, 50, arguments);
}

// Reads exactly `size` bytes before `deadline`, unless `stop` is set first.
bool read_exactly(int fd, char* out, std::size_t size, Clock::time_point deadline, const std::atomic<bool>& stop) {
  std::size_t got = 0;
  while (got < size) {
    if (stop || Clock::now() >= deadline) return false;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, 50);
    if (ready == 0) continue;
    if (ready < 0) return false;
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one whole frame, whatever it holds.
bool read_frame(int fd, Clock::time_point deadline, const std::atomic<bool>& stop) {
  char header[7];
  if (!read_exactly(fd, header, sizeof header, deadline, stop)) return false;
  std::uint32_t size = 0;
  for (int i = 3; i < 7; ++i) size = (size << 8) | static_cast<unsigned char>(header[i]);
  if (size > kMaxFrame) return false;
  std::string rest(size + 1, '\0');
  return read_exactly(fd, rest.data(), rest.size(), deadline, stop);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

RefusingAmqpBroker::RefusingAmqpBroker(std::uint16_t reply_code, std::string reply_text)
    : reply_code_(reply_code), reply_text_(std::move(reply_text)) {
  if (reply_text_.size() > 255) throw std::invalid_argument("a reply text is at most 255 bytes");
  thread_ = std::thread([this] { serve(); });
}

RefusingAmqpBroker::~RefusingAmqpBroker() {
  stop_ = true;
  thread_.join();
}

void RefusingAmqpBroker::serve() {
  while (!stop_) {
    // Short polls, so that the destructor never waits long.
    pollfd wait{listener_.fd(), POLLIN, 0};
    if (::poll(&wait, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    refuse(fd);
    ::close(fd);
  }
}

void RefusingAmqpBroker::refuse(int fd) {
  const Clock::time_point deadline = Clock::now() + kClientLimit;
  char protocol_header[8];
  if (!read_exactly(fd, protocol_header, sizeof protocol_header, deadline, stop_)) return;
  if (std::string_view(protocol_header, 4) != "AMQP") return;
  if (!write_all(fd, connection_start())) return;
  if (!read_frame(fd, deadline, stop_)) return;  // Start-Ok
  if (!write_all(fd, connection_close(reply_code_, reply_text_))) return;
  ++refused_;
  // The client answers with Close-Ok; then the connection is done.
  (void)read_frame(fd, std::min(deadline, Clock::now() + std::chrono::seconds(2)), stop_);
}

}  // namespace quorvane::testing
