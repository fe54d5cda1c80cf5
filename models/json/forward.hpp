#pragma once
// The JSON layer's types, declared for headers that only pass them on.

namespace quorvane::json {

class Reader;
class Tape;
class TapeValue;
class TapeObject;

}  // namespace quorvane::json
