#pragma once
// The broker's evaluated alert record. Its levels, details and decoder are
// filled in by the evaluated alert model.

namespace quorvane {

struct EvaluatedAlert {};

}  // namespace quorvane
