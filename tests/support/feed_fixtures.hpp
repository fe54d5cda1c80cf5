#pragma once
// The feed's sample messages under tests/fixtures/feed/.

#include <fstream>
#include <sstream>
#include <string>

namespace quorvane::testing {

inline std::string feed_fixture(const std::string& name) {
  std::ifstream in(std::string(QUORVANE_FIXTURES) + "/feed/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The same message with its "data" member moved before "type".
inline std::string data_first(const std::string& type_first) {
  const std::size_t comma = type_first.find(",\"data\":");
  const std::string tag = type_first.substr(1, comma - 1);
  const std::string data = type_first.substr(comma + 1, type_first.rfind('}') - comma - 1);
  return "{" + data + "," + tag + "}";
}

}  // namespace quorvane::testing
