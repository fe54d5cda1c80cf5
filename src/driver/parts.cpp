#include "src/driver/parts.hpp"

#include <unistd.h>

#include "src/display/alert_display.hpp"
#include "src/driver/log_file.hpp"

namespace quorvane::driver {

namespace {

class AlertDisplayPort final : public display::DriverDisplay {
 public:
  AlertDisplayPort(const config::Config& config, terminal::Output& out, terminal::Output& err)
      : display_(config, out, err) {}

  void print_legend() override { display_.print_legend(); }
  void render() override { display_.render(); }
  void add_alert(feed::AlertRow row) override { display_.add_alert(std::move(row)); }
  void apply_news(std::string_view symbol, std::string_view headline, std::optional<std::string> time_text,
                  const std::vector<std::string>& keywords, std::optional<float> sentiment) override {
    display_.apply_news(symbol, headline, std::move(time_text), keywords, sentiment);
  }
  void clear_area() override { display_.clear_area(); }

 private:
  display::AlertDisplay display_;
};

}  // namespace

std::unique_ptr<display::DriverDisplay> make_alert_display(const config::Config& config, terminal::Output& out,
                                                           terminal::Output& err) {
  return std::make_unique<AlertDisplayPort>(config, out, err);
}

DriverParts program_parts() {
  DriverParts parts;
  parts.out = std::make_shared<terminal::FdOutput>(STDOUT_FILENO);
  parts.err = std::make_shared<terminal::FdOutput>(STDERR_FILENO);
  parts.terminal = std::make_shared<terminal::TtyTerminal>();
  parts.env = cli::process_environment();
  parts.set_up_logging = [] { setup_logging(); };
  parts.make_display = make_alert_display;
  parts.choose_consumer = choose_consumer;
  parts.process_handlers = true;
  return parts;
}

}  // namespace quorvane::driver
