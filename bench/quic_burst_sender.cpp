// The QUIC receive benchmark's sender as a process of its own:
//
//   quic_burst_sender CERT KEY COUNT
//
// Prints "PORT <n>" once it listens on 127.0.0.1, then serves one
// connection after another, each with COUNT copies of the benchmark's
// alert, until it is stopped.

#include <cstdio>
#include <exception>
#include <string>

#include "bench/feed_samples.hpp"
#include "bench/quic_burst_server.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CERT KEY COUNT\n", argv[0]);
    return 2;
  }
  try {
    quorvane::bench::QuicBurstServer server(argv[1], argv[2], quorvane::bench::alert_message(), std::stoul(argv[3]));
    std::printf("PORT %u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    for (;;) server.serve_one();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quic_burst_sender: %s\n", error.what());
    return 1;
  }
}
