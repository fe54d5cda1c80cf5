#pragma once
// A panic's report reaches the terminal like any other outside text: its
// message may quote what a peer sent (an exception's text).

#include "agents/common/src/panic.hpp"

namespace quorvane::terminal {

// A hook that hands `previous` the report with its thread name and message
// shown (shown_text.hpp), so it is written in the usual form.
panic::Hook shown_panic_hook(panic::Hook previous);

}  // namespace quorvane::terminal
