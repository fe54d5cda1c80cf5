#pragma once
// Where the program's terminal text goes: standard output and standard
// error in the program, a string in tests, so drawing can be compared byte
// for byte. An Output takes bytes as they are: the table and the legend
// the program composed (outside text in them already shown through
// shown_text.hpp); every other text reaches it through write_text().

#include <string>
#include <string_view>

namespace quorvane::terminal {

class Output {
 public:
  virtual ~Output() = default;
  // Writes all of `bytes`; false when the write failed.
  virtual bool write(std::string_view bytes) = 0;
  // Hands buffered bytes on; false when that failed.
  virtual bool flush() = 0;
};

// A file descriptor, written with write(2) and no buffer of its own: each
// write() is one system call (more only for a partial write).
class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override;
  bool flush() override { return true; }

 private:
  int fd_;
};

class StringOutput final : public Output {
 public:
  bool write(std::string_view bytes) override {
    text_.append(bytes);
    ++writes_;
    return true;
  }
  bool flush() override {
    ++flushes_;
    return true;
  }
  const std::string& text() const { return text_; }
  std::size_t writes() const { return writes_; }
  std::size_t flushes() const { return flushes_; }
  void clear() {
    text_.clear();
    writes_ = flushes_ = 0;
  }

 private:
  std::string text_;
  std::size_t writes_ = 0;
  std::size_t flushes_ = 0;
};

}  // namespace quorvane::terminal
