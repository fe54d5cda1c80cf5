#pragma once
// An AMQP field table (queue arguments and the like) built in our own
// types, with each value's AMQP type chosen explicitly:
//
//   FieldTable arguments;
//   arguments.long_string("x-dead-letter-exchange", "").long_long("x-message-ttl", 5000);
//
// It owns its keys and values, so it can be copied into a job for the
// broker thread; wire() lends the library's view of it.

#include <amqp.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::rabbitmq {

class FieldTable {
 public:
  // Type S.
  FieldTable& long_string(std::string key, std::string value);
  // Type l: a signed 64-bit integer.
  FieldTable& long_long(std::string key, std::int64_t value);

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  // The table as the library sends it, in the order of insertion. Valid
  // while this table lives unchanged; refers into it.
  class Wire {
   public:
    // Moves keep the entries where the table points; copies would not.
    Wire(Wire&&) noexcept = default;
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;
    const amqp_table_t& table() const { return table_; }

   private:
    friend class FieldTable;
    Wire() = default;
    std::vector<amqp_table_entry_t> entries_;
    amqp_table_t table_{0, nullptr};
  };
  Wire wire() const;

 private:
  struct Entry {
    std::string key;
    std::variant<std::string, std::int64_t> value;
  };
  std::vector<Entry> entries_;
};

}  // namespace quorvane::rabbitmq
