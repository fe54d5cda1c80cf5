#include "models/random_uuid.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace quorvane {

decode::Decoded<std::string> random_uuid_v4() {
  try {
    // Draws its sixteen bytes from getrandom(2) for each identifier and sets
    // the version and variant bits.
    boost::uuids::random_generator_pure generate;
    return boost::uuids::to_string(generate());
  } catch (const std::exception& e) {
    return decode::error(std::string("no random source for an alert identifier: ") + e.what());
  }
}

}  // namespace quorvane
