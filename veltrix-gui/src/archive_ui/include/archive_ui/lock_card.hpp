// The archive view before it is opened: the lock card with its countdown,
// elapsed share and protection badges; the lock badge of the status bar; the
// pill badge both use.
//
// UI thread only, inside a frame. Every value is recomputed from the clock
// each frame; only the comment's wrapped lines are kept, for the text and
// width they were made for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/instant.hpp"
#include "format/format.hpp"
#include "icons/icons.hpp"
#include "app/state.hpp"
#include "theme/colour.hpp"

namespace veltrix::archive_ui {

// The badge's "no icon".
inline constexpr std::uint8_t kNoIcon = 255;

// The four countdown cells: days (not folded into years), hours, minutes,
// seconds of the whole seconds left (0 when below one).
struct Countdown {
  std::uint64_t days = 0;
  std::uint32_t hours = 0, minutes = 0, seconds = 0;
  bool operator==(const Countdown&) const = default;
};
Countdown countdown(const vltx::base::Instant& unlock_at, const vltx::base::Instant& now);

// The share of the lock period elapsed, 0..1: whole seconds since `created`
// over whole seconds from `created` to `unlock_at` (taken as 1 when below 1).
float lock_fraction(const vltx::base::Instant& created, const vltx::base::Instant& unlock_at, const vltx::base::Instant& now);

// The badge's fill and border: every channel of `colour` times 0.13 and
// 0.45, plus 0.5, truncated.
theme::Rgba badge_fill(theme::Rgba colour);
theme::Rgba badge_border(theme::Rgba colour);

// One pill badge in the current row: optional icon (`kNoIcon` for none) and
// `text` (shown as it stands) in `colour`.
void draw_badge(std::uint8_t icon, std::string_view text, theme::Rgba colour);

// The lock card, centred in the available space. True when "Открыть архив"
// was clicked. `now` is the current UTC time.
bool draw_lock_card(const vltx::format::Header& header, std::string_view file_name, bool time_has_come, bool dark,
                    bool job_running, const vltx::base::Instant& now);
bool draw_lock_card(const vltx::format::Header& header, std::string_view file_name, bool time_has_come, bool dark,
                    bool job_running);

// How many times the card's comment was wrapped since start: once per text,
// font and width (for tests).
std::size_t comment_wrap_builds();

using app::LockState;
using app::lock_state;

// The status bar's right end: the lock state of the archive in view at `now`
// (locked until its opening time, that time come, or opened), then the
// title and a spinner of a running automatic job.
void draw_lock_badge(const app::Location& location, const std::optional<app::Job>& job, bool dark, const vltx::base::Instant& now);

}  // namespace veltrix::archive_ui
