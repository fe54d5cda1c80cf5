// Draws a known table on the terminal it runs in, the way the program
// does: legend, reserved area, then redraws in place as rows and news
// arrive. The screen test runs it in a tmux pane of fixed size.

#include "src/cli/settings.hpp"
#include "src/display/alert_display.hpp"
#include "src/terminal/output.hpp"
#include "tests/support/display_rows.hpp"

int main() {
  using namespace quorvane;
  using config::Config, config::DisplayMode, display::AlertDisplay, row::AlertRow, terminal::FdOutput;
  Config config;
  config.display.display_lines = 3;
  config.display.display_mode = DisplayMode::Standard;
  config.display.audio_alerts = false;

  FdOutput out(1);
  FdOutput err(2);
  AlertDisplay display(cli::display_settings(config), out, err, [] { return testing::local_time(12, 34, 56); });
  display.print_legend();
  display.render();

  display.add_alert(testing::sample_row("AAPL"));

  AlertRow tsla = testing::sample_row("TSLA", QualityTier::C);
  tsla.alert_type = AlertType::FadeEntry;
  tsla.alert_type_code = U'F';
  tsla.price = 171.05;
  tsla.move_percent = -1.5;
  tsla.volume_display = "88.1M";
  tsla.volume_ratio = 999.95;
  tsla.country.reset();
  tsla.float_display.reset();
  tsla.bar_timestamp.reset();
  display.add_alert(std::move(tsla));

  AlertRow micro = testing::sample_row("N\x1b[2J", QualityTier::A);  // a control character from the feed
  micro.alert_type = AlertType::MicroSqueeze;
  micro.alert_type_code = U'M';
  micro.company_name = "μSemi Holdings";
  micro.reverse_split_date = testing::utc_date(2, 29);
  display.add_alert(std::move(micro));

  display.add_alert(testing::sample_row("MSFT"));
  display.apply_news("TSLA", "Recall of 2 million vehicles", std::nullopt, {"EARNINGS", "MERGER"}, -0.9f);
  display.render();
  return 0;
}
