#include "tools/quorvane-core/src/config/config_load.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

#include "agents/common/src/os_error.hpp"
#include "models/utf8.hpp"
#include "tools/quorvane-core/src/config/config_toml.hpp"

namespace quorvane::config {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Our files are a few hundred bytes. The TOML reader looks some tables up
// in lists (those made by dotted keys and table headers), so its time grows
// with the square of the file in the worst case: about half a second at
// this size, minutes at 16 MiB.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;
constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kTooLarge = "file is too large (over 1 MiB)";

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole file, or the OS error text. Opened without blocking, so a FIFO
// or a device answers at once and is refused as not a regular file.
Result<std::string, std::string> read_file(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string("file name contained an unexpected NUL byte"));
  const std::string name(path);
  const FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return fail(error_description(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return fail(error_description(errno));
  if (S_ISDIR(status.st_mode)) return fail(error_description(EISDIR));
  if (!S_ISREG(status.st_mode)) return fail(std::string(kNotRegular));
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > kMaxFileBytes) {
    return fail(std::string(kTooLarge));
  }
  // Some files (under /proc) give no size: the read itself stops one byte
  // past the limit as well.
  std::string contents;
  char buffer[16384];
  while (contents.size() <= kMaxFileBytes) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got > 0) {
      contents.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return contents;
    } else if (errno != EINTR) {
      return fail(error_description(errno));
    }
  }
  return fail(std::string(kTooLarge));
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
