/*
 * Writes a whole buffer across partial writes and signal interruptions, and turns errno values
 * into text without throwing.
 */
#include "agents/common/src/os_error.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvane {

int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      // A short write only advances the view, and the loop sends the rest.
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // A write of 0 sets no errno, so EIO stands in for it.
      return written < 0 ? errno : EIO;
    }
  }
  return 0;
}

std::string error_description(int error) {
  try {
    // message() may throw, for example when allocation fails.
    return std::system_category().message(error);
  } catch (...) {
    return "unknown error";
  }
}

std::string os_error_text(int error) { return fmt::format("{} (os error {})", error_description(error), error); }

}  // namespace quorvane
