#pragma once
// The terminal control sequences and colours of the legend and the table
// (the terminal's modes are switched in src/terminal/mode_sequences.hpp).

#include <array>
#include <string_view>

#include "models/alert_type.hpp"
#include "models/quality_tier.hpp"

namespace quorvane::display {

// Select graphic rendition.
inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kDim = "\x1b[2m";
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kBrightRed = "\x1b[91m";
inline constexpr std::string_view kBrightGreen = "\x1b[92m";
inline constexpr std::string_view kBrightYellow = "\x1b[93m";
inline constexpr std::string_view kBrightBlue = "\x1b[94m";
inline constexpr std::string_view kBrightMagenta = "\x1b[95m";
inline constexpr std::string_view kBrightCyan = "\x1b[96m";

inline constexpr std::string_view kFrameColour = kCyan;

// Cursor and line control. The cursor-up sequence is "\x1b[" + lines + "A".
inline constexpr std::string_view kCursorUpStart = "\x1b[";
inline constexpr std::string_view kCursorUpEnd = "A";
inline constexpr std::string_view kEraseLine = "\x1b[K";
inline constexpr std::string_view kCarriageReturn = "\r";
// Each table line starts at column 0 of a blanked line.
inline constexpr std::string_view kLineStart = "\r\x1b[K";
// The cursor to the screen's first line and column, then the whole screen
// blanked.
inline constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
inline constexpr std::string_view kBell = "\x07";

// Frame characters (box drawing).
inline constexpr std::string_view kTopLeft = "┌";
inline constexpr std::string_view kTopRight = "┐";
inline constexpr std::string_view kBottomLeft = "└";
inline constexpr std::string_view kBottomRight = "┘";
inline constexpr std::string_view kVertical = "│";
inline constexpr std::string_view kHorizontal = "─";

// The colour of a tier: A bright green, B bright yellow, C dim.
inline constexpr std::array<std::string_view, QualityTier::kCount> kTierColours = {kBrightGreen, kBrightYellow, kDim};

// The colour of an alert type, by its position.
inline constexpr std::array<std::string_view, AlertType::kCount> kTypeColours = {
    kBrightGreen,    // hod_break
    kBrightRed,      // lod_break
    kBrightBlue,     // volume_acceleration
    kBrightMagenta,  // top_reversal
    kFrameColour,    // bottom_reversal
    kBrightYellow,   // squeeze
    kBrightYellow,   // micro_squeeze
    kBrightCyan,     // open_momentum
    kBrightRed,      // fade_entry
    kBrightMagenta,  // hod_reversal
    kFrameColour,    // lod_bounce
};

inline std::string_view tier_colour(QualityTier tier) { return kTierColours[tier.index()]; }
inline std::string_view type_colour(AlertType type) { return kTypeColours[type.index()]; }

}  // namespace quorvane::display
