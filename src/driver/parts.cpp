#include "src/driver/parts.hpp"

#include <unistd.h>

#include "src/display/alert_display.hpp"
#include "src/log_file.hpp"

namespace quorvane::main {

namespace {

class AlertDisplayPort final : public DriverDisplay {
 public:
  AlertDisplayPort(const Config& config, Output& out, Output& err) : display_(config, out, err) {}

  void print_legend() override { display_.print_legend(); }
  void render() override { display_.render(); }
  void add_alert(AlertRow row) override { display_.add_alert(std::move(row)); }
  void apply_news(std::string_view symbol, std::string_view headline, std::optional<std::string> time_text,
                  const std::vector<std::string>& keywords, std::optional<float> sentiment) override {
    display_.apply_news(symbol, headline, std::move(time_text), keywords, sentiment);
  }
  void clear_area() override { display_.clear_area(); }

 private:
  AlertDisplay display_;
};

}  // namespace

std::unique_ptr<DriverDisplay> make_alert_display(const Config& config, Output& out, Output& err) {
  return std::make_unique<AlertDisplayPort>(config, out, err);
}

DriverParts program_parts() {
  DriverParts parts;
  parts.out = std::make_shared<FdOutput>(STDOUT_FILENO);
  parts.err = std::make_shared<FdOutput>(STDERR_FILENO);
  parts.terminal = std::make_shared<terminal::TtyTerminal>();
  parts.env = process_environment();
  parts.set_up_logging = [] { setup_logging(); };
  parts.make_display = make_alert_display;
  parts.choose_consumer = choose_consumer;
  parts.process_handlers = true;
  return parts;
}

}  // namespace quorvane::main
