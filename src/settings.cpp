#include "src/settings.hpp"

namespace quorvane {

QualityTier parse_min_tier(const Config& config) {
  // Upper-casing first: no character other than "a" and "b" upper-cases to
  // exactly "A" or "B", so these four texts are the only ones that name a
  // tier better than C.
  const std::string& text = config.display.min_tier;
  if (text == "A" || text == "a") return QualityTier::A;
  if (text == "B" || text == "b") return QualityTier::B;
  return QualityTier::C;
}

}  // namespace quorvane
