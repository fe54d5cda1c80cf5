#pragma once
// Writing to a file descriptor and naming an OS error, for every layer.

#include <string>
#include <string_view>

namespace quorvane {

// Every byte of `bytes` to `fd`, retrying after a signal: 0, or the errno
// of the failure (EIO when the descriptor takes nothing).
int write_all(int fd, std::string_view bytes) noexcept;

// The system's description of an errno value ("No such file or directory").
std::string error_description(int error);

// "{description} (os error {n})" for an errno value.
std::string os_error_text(int error);

}  // namespace quorvane
