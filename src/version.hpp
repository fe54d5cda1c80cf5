#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorvane {

namespace detail {

// Compile-time concatenation of string constants.
template <const std::string_view&... Parts>
struct Joined {
  static constexpr auto make() {
    std::array<char, (Parts.size() + ... + 0) + 1> text{};
    std::size_t at = 0;
    for (std::string_view part : {Parts...})
      for (char c : part) text[at++] = c;
    return text;
  }
  static constexpr auto storage = make();
  static constexpr std::string_view value{storage.data(), storage.size() - 1};
};

inline constexpr std::string_view kWss = "wss://";
inline constexpr std::string_view kQuic = "quic://";
inline constexpr std::string_view kAlertsPath = "/api/ws/alerts";
inline constexpr std::string_view kQuicPort = ":4433";

}  // namespace detail

inline constexpr std::string_view kCommandName = "quorvane";
inline constexpr std::string_view kVersionText = "0.9.345 (54737579-dirty)";
inline constexpr std::string_view kAboutText = "Quorvane - Real-time terminal display of trading alerts";

// The alert service's host, named by the WebSocket example in the help and
// by the default QUIC URL.
inline constexpr std::string_view kServiceHost = "alerts.palvorine.example";

inline constexpr std::string_view kExampleWebSocketUrl =
    detail::Joined<detail::kWss, kServiceHost, detail::kAlertsPath>::value;
inline constexpr std::string_view kDefaultQuicUrl =
    detail::Joined<detail::kQuic, kServiceHost, detail::kQuicPort>::value;

}  // namespace quorvane
