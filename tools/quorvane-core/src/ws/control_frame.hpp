#pragma once
// Control frames the client writes itself, below Beast's WebSocket stream:
// the close frame at shutdown (stream.hpp) and the ping to a quiet service
// (read_ahead_stream.hpp).

#include <array>
#include <cstdint>

namespace quorvane::ws {

enum class ControlOpcode : std::uint8_t {
  Close = 0x8,
  Ping = 0x9,
};

// FIN and the opcode, the mask bit with length 0, then the masking key.
using ControlFrame = std::array<std::uint8_t, 6>;

// A control frame without payload, masked as every client frame must be,
// with a fresh random key.
ControlFrame empty_control_frame(ControlOpcode opcode);

}  // namespace quorvane::ws
