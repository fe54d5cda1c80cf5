#pragma once
// Waiting in a test for something that must come: every polling wait of
// the tests goes through eventually(), with kEventDeadline as its bound.

#include <chrono>
#include <thread>

namespace quorvane::testing {

// The failure bound for something that must come, where the test claims
// nothing about how soon: generous, because a ThreadSanitizer build on a
// loaded machine stalls for one or two seconds at times. A wait known to
// take long on such a machine (a burst of large messages, a broker
// restart) allows a multiple of it. A test that claims promptness checks
// the time it took against a constant of its own.
inline constexpr std::chrono::milliseconds kEventDeadline{10000};

// Waits until `done()` holds, or `limit` has passed; true when it holds.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = kEventDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace quorvane::testing
