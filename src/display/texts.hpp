#pragma once
// The fixed texts of the legend and the table.

#include <array>
#include <cstddef>
#include <string_view>

#include "models/alert_type.hpp"

namespace quorvane::display {

// Legend (standard error, once at start-up).
inline constexpr std::string_view kLegendTitle = "Quorvane";
// Followed by the default exchange of evaluated alerts.
inline constexpr std::string_view kLegendMonitoringLead = "Monitoring: ";
inline constexpr std::string_view kLegendAlertTypes = "Alert Types:";
inline constexpr std::string_view kLegendQualityTiers = "Quality Tiers:";
inline constexpr std::string_view kLegendColumns = "Columns:";
inline constexpr std::string_view kLegendReverseSplit = "  RS = Reverse Split Date (if recent)\n";
inline constexpr std::string_view kLegendNews = "  NEWS = Breaking News Keywords\n";
inline constexpr std::string_view kLegendIndent = "  ";
inline constexpr std::string_view kLegendGap = "  ";

struct LegendType {
  AlertType type;
  std::string_view letter;
  std::string_view name;
};

// The alert types in the legend's order.
inline constexpr std::array<LegendType, AlertType::kCount> kLegendTypes = {{
    {AlertType::HodBreak, "H", "HOD Break"},
    {AlertType::LodBreak, "L", "LOD Break"},
    {AlertType::VolumeAcceleration, "V", "Vol Accel"},
    {AlertType::OpenMomentum, "O", "Open Mom"},
    {AlertType::TopReversal, "T", "Top Rev"},
    {AlertType::BottomReversal, "B", "Bot Rev"},
    {AlertType::Squeeze, "S", "Squeeze"},
    {AlertType::MicroSqueeze, "M", "μSqueeze"},
    {AlertType::FadeEntry, "F", "Fade"},
    {AlertType::HodReversal, "R", "HOD Rev"},
    {AlertType::LodBounce, "D", "LOD Bnc"},
}};

// The tiers in the legend: letter and name, coloured as the tier.
inline constexpr std::array<std::string_view, 3> kLegendTierNames = {"High", "Medium", "Low"};

// Table frame (the columns: columns.hpp).
inline constexpr std::string_view kTopBorderTitle = "─ ALERTS ";
inline constexpr std::size_t kTopBorderRun = 91;  // "─" after the title
inline constexpr std::size_t kInnerWidth = 100;   // between the two borders
// Inside the volume cell "{:>6}({:>5}x)": the volume and the ratio.
inline constexpr std::size_t kVolumeDisplayWidth = 6;
inline constexpr std::size_t kVolumeRatioWidth = 5;

// Cell texts.
inline constexpr std::string_view kPricePrefix = "$";
inline constexpr std::string_view kPercentSuffix = "%";
inline constexpr double kVolumeRatioCap = 999.95;  // from here on the ratio reads ">999"
inline constexpr std::string_view kVolumeRatioOverCap = ">999";
inline constexpr std::string_view kNoCountry = "---";
inline constexpr std::string_view kNoFloat = "--";
inline constexpr std::string_view kNoReverseSplit = "     ";
inline constexpr std::string_view kNoBarTime = "--------";
inline constexpr std::string_view kKeywordSeparator = ",";
inline constexpr std::size_t kNewsMaxBytes = 12;  // longer keyword lists are cut
inline constexpr std::size_t kNewsCutChars = 9;
inline constexpr std::string_view kEllipsis = "...";

// Second line of a row (standard mode).
inline constexpr std::string_view kSecondLineIndent = "              ";  // 14 spaces
inline constexpr std::string_view kHeadlineMarker = ">> ";
inline constexpr std::string_view kBreakingNewsAvailable = "Breaking news available";
inline constexpr std::size_t kHeadlineWidth = 82;
inline constexpr std::size_t kHeadlineCutChars = 79;
inline constexpr float kPositiveSentiment = 0.7f;   // at least this: green
inline constexpr float kNegativeSentiment = -0.7f;  // at most this: red
inline constexpr std::string_view kMissingDetail = "--";
inline constexpr std::size_t kCompanyMaxChars = 30;
inline constexpr std::size_t kCompanyCutChars = 27;
inline constexpr std::string_view kSectorSeparator = "/";
inline constexpr std::size_t kSectorMaxChars = 35;
inline constexpr std::size_t kSectorCutChars = 32;
inline constexpr std::string_view kDetailSeparator = " | ";
inline constexpr std::size_t kDetailWidth = 85;
inline constexpr std::size_t kDetailCutChars = 82;

// The most of a text that the table can ever draw from, and so all that a
// stored alert keeps of it (drawn_part.hpp). One character past a width
// tells that the text must be cut; a character takes four bytes at most.
inline constexpr std::size_t kNewsBytesRead = 4 * kNewsCutChars;  // of each keyword, and of the list
static_assert(kNewsBytesRead > kNewsMaxBytes);
inline constexpr std::size_t kHeadlineCharsRead = kHeadlineWidth + 1;
inline constexpr std::size_t kCompanyCharsRead = kCompanyMaxChars + 1;
// Sector, industry and data source: alone, each can fill the detail text.
inline constexpr std::size_t kDetailPartCharsRead = kDetailWidth + 1;
static_assert(kDetailPartCharsRead > kSectorMaxChars);

// Status line: " {time} - {count} alerts ({mode}) - v{version} - q ".
inline constexpr std::string_view kStatusStart = " ";
inline constexpr std::string_view kStatusAfterTime = " - ";
inline constexpr std::string_view kStatusAfterCount = " alerts (";
inline constexpr std::string_view kStatusAfterMode = ") - v";
inline constexpr std::string_view kStatusEnd = " - q ";
inline constexpr std::string_view kCompactName = "compact";
inline constexpr std::string_view kStandardName = "standard";

}  // namespace quorvane::display
