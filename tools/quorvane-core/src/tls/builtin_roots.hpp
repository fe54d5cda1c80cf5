#pragma once
// The public root certificates built into the program (Debian's
// ca-certificates bundle at build time), the only roots a wss connection
// trusts. The definition is generated at configure time from
// builtin_roots_data.cpp.in (tools/quorvane-core/src/CMakeLists.txt).

#include <string_view>

namespace quorvane::tls {

// The bundle as PEM text: one certificate after another.
std::string_view builtin_root_certificates();

}  // namespace quorvane::tls
