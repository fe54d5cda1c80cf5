#pragma once
// Counts every operator new of a benchmark program, on every thread, so a
// benchmark can report allocations per operation. Include it in exactly one
// source file of the program: it replaces the global operator new.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace quorvane::bench {
inline std::atomic<std::size_t> g_allocations{0};
}  // namespace quorvane::bench

// Not inlined, so the compiler does not pair malloc() with a delete
// expression or a new expression with free().
[[gnu::noinline]] void* operator new(std::size_t size) {
  quorvane::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
