#include "tools/quorvane-core/src/config/config_load.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "models/utf8.hpp"
#include "tools/quorvane-core/src/config/config_toml.hpp"

namespace quorvane::config {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The whole file, or the OS error text.
Result<std::string, std::string> read_file(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string("file name contained an unexpected NUL byte"));
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string(std::strerror(errno)));
  std::string contents;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      contents.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return fail(std::string(std::strerror(error)));
    }
  }
  ::close(fd);
  return contents;
}

}  // namespace

AppResult<Config> decode_config_file(std::string_view contents, std::string_view path) {
  if (!utf8::valid(contents)) {
    return fail(AppError("stream did not contain valid UTF-8").context(fmt::format("Failed to read config: {}", path)));
  }
  if (contents.substr(0, kByteOrderMark.size()) == kByteOrderMark) contents.remove_prefix(kByteOrderMark.size());
  auto decoded = decode_config_toml(contents);
  if (!decoded) {
    return fail(AppError(std::move(decoded).error()).context(fmt::format("Failed to parse config: {}", path)));
  }
  return std::move(decoded).value();
}

AppResult<Config> Config::load(std::string_view path) {
  auto contents = read_file(path);
  if (!contents) {
    return fail(AppError(std::move(contents).error()).context(fmt::format("Failed to read config: {}", path)));
  }
  return decode_config_file(*contents, path);
}

}  // namespace quorvane::config
