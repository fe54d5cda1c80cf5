#include "src/entry.hpp"

int main(int argc, char** argv) { return quorvane::main::main({argv, static_cast<std::size_t>(argc)}); }
