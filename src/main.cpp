/*
 * Hands argc and argv to the entry as one span.
 */
#include "src/driver/entry.hpp"

int main(int argc, char** argv) { return quorvane::driver::main({argv, static_cast<std::size_t>(argc)}); }
