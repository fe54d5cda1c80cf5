/*
 * A write succeeds only when write_all returns 0.
 */
#include "src/terminal/output.hpp"

#include "agents/common/src/os_error.hpp"

namespace quorvane::terminal {

bool FdOutput::write(std::string_view bytes) { return write_all(fd_, bytes) == 0; }

}  // namespace quorvane::terminal
