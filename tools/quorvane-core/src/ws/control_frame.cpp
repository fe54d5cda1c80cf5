/*
 * Builds the six bytes of an empty, masked client control frame.
 */
#include "tools/quorvane-core/src/ws/control_frame.hpp"

#include <openssl/rand.h>

#include <random>

namespace quorvane::ws {

namespace {

constexpr std::uint8_t kFin = 0x80;
constexpr std::uint8_t kMaskedEmpty = 0x80;

}  // namespace

ControlFrame empty_control_frame(ControlOpcode opcode) {
  ControlFrame frame{static_cast<std::uint8_t>(kFin | static_cast<std::uint8_t>(opcode)), kMaskedEmpty, 0, 0, 0, 0};
  // The four key bytes come from OpenSSL's generator. Only if that fails do they come from
  // std::random_device, each byte taking the low 8 bits of one draw.
  if (RAND_bytes(frame.data() + 2, 4) != 1) {
    std::random_device random;
    for (std::size_t i = 2; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(random());
  }
  return frame;
}

}  // namespace quorvane::ws
