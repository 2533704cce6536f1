/*
 * Draws the view of an archive not yet opened: a card with heading, countdown cells, elapsed bar,
 * protection badges, an optional comment box and the open button. A status-bar badge shows the
 * lock state and a running silent job. countdown and lock_fraction are pure functions of instants,
 * recomputed every frame. The card body is drawn first on one draw-list channel and measured; its
 * shadow, fill and border are then drawn on a lower channel so they lie behind it. The comment's
 * wrapped lines live in one function-static cache shared by every call, and it is rebuilt only
 * when the text, font or width changes.
 */
#include "archive_ui/lock_card.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive_ui/dialog_frame.hpp"
#include "archive_ui/time_text.hpp"
#include "imgui_internal.h"
#include "lang/language.hpp"
#include "runtime/widgets.hpp"
#include "theme/fonts.hpp"
#include "theme/theme.hpp"

namespace veltrix::archive_ui {

using app::ArchiveView;
using app::Job;
using app::Location;
using app::format_local_time;
using app::opening_time;
using lang::tr;
using lang::tr_count;
using lang::tr_fmt;

namespace {

using theme::colours::accent;
using theme::colours::amber;
using theme::colours::card_border;
using theme::colours::inner_fill;
using theme::colours::separator_line;
using theme::colours::success;
using theme::colours::teal;

// A proportional font of the given point size, from the theme's registry.
ImFont* proportional(float size) { return theme::font_registry().get(theme::FontFamily::Proportional, size); }

// Measures at the font's own size, with FLT_MAX and a wrap width of 0 meaning no wrapping.
float text_width(ImFont* font, std::string_view s) {
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
}

// Adding 0.5 before truncation rounds to the nearest value, and the clamp keeps factors above 1 in
// range. For example, 200 * 0.13 = 26, plus 0.5 gives 26.5, which truncates to 26. Alpha is scaled
// too, so badge fills come out translucent.
std::uint8_t scaled_channel(std::uint8_t c, float factor) {
  const float v = static_cast<float>(c) * factor + 0.5f;
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
}

theme::Rgba scaled(theme::Rgba c, float factor) {
  return {scaled_channel(c.r, factor), scaled_channel(c.g, factor), scaled_channel(c.b, factor),
          scaled_channel(c.a, factor)};
}

// The elapsed bar's track: base * 0.6 + cell fill * 0.4 per channel, rounded.
theme::Rgba track_colour(bool dark) {
  // For example, channels of 200 and 100 give lround(120 + 40) = 160.
  const theme::Rgba base = separator_line.pick(dark);
  const theme::Rgba cell = inner_fill.pick(dark);
  auto mix = [](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::lround(a * 0.6 + b * 0.4));
  };
  return theme::opaque(mix(base.r, cell.r), mix(base.g, cell.g), mix(base.b, cell.b));
}

// Dummy reserves the 66-point cell for layout, and the shapes are then drawn straight onto the
// draw list. The border is inset by half a point so that its 1-point line falls inside the fill.
// Digits are in 28-point monospace, 8 below the top; the unit is in 12-point text, 7 above the
// bottom; both are centred.
void countdown_cell(float width, std::uint64_t number, const std::string& unit, bool dark) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy({width, 66.0f});
  const ImVec2 max{min.x + width, min.y + 66.0f};
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, max, theme::to_imgui_u32(inner_fill.pick(dark)), 8.0f);
  list->AddRect({min.x + 0.5f, min.y + 0.5f}, {max.x - 0.5f, max.y - 0.5f},
                theme::to_imgui_u32(card_border.pick(dark)), 8.0f, 0, 1.0f);
  const float centre = (min.x + max.x) * 0.5f;
  const std::string digits = std::to_string(number);
  ImFont* mono = theme::font_registry().get(theme::FontFamily::Monospace, 28.0f);
  list->AddText(mono, 28.0f, {centre - text_width(mono, digits) * 0.5f, min.y + 8.0f},
                theme::to_imgui_u32(strong_text()), digits.c_str());
  ImFont* small = proportional(12.0f);
  theme::font_registry().note_text(unit);
  list->AddText(small, 12.0f, {centre - text_width(small, unit) * 0.5f, max.y - 7.0f - 12.0f},
                theme::to_imgui_u32(weak_text()), unit.data(), unit.data() + unit.size());
}

// The filled part is never shorter than 6 points, so at 0 % a rounded accent dot still shows. For
// example, a width of 500 at 0.3 fills 150.
void elapsed_bar(float width, float fraction, bool dark) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy({width, 6.0f});
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, {min.x + width, min.y + 6.0f}, theme::to_imgui_u32(track_colour(dark)), 3.0f);
  const float filled = std::max(fraction * width, 6.0f);
  list->AddRectFilled(min, {min.x + filled, min.y + 6.0f}, theme::to_imgui_u32(accent.pick(dark)), 3.0f);
}

// 16 is the 8-point padding on each side that draw_badge uses. 18 is the 14-point icon plus its
// gap, added whenever an icon is asked for.
float badge_width(std::uint8_t icon, std::string_view text) {
  return text_width(proportional(12.5f), text) + 16.0f + (icon != kNoIcon ? 18.0f : 0.0f);
}

// Starts an item of a row that wraps: on the same line when it fits before
// `right`, else on the next.
void wrap_item(bool first, float width, float right, float spacing) {
  // The first item stays where the cursor is. Later ones move to the same line, then drop to a new
  // line if their right edge would pass `right`.
  if (first) return;
  ImGui::SameLine(0.0f, spacing);
  if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

// The layers are drawn from widest to narrowest, each with alpha / 7: 12 when dark, 3 when light.
// Their overlap makes the shadow densest near the card, and all of it is shifted 4 points down.
void draw_card_shadow(ImDrawList* list, ImVec2 min, ImVec2 max, bool dark) {
  // Offset (0, 4), blur 18: a few widening translucent layers.
  const int alpha = dark ? 90 : 22;
  constexpr int kLayers = 6;
  for (int i = kLayers; i >= 1; --i) {
    const float grow = 18.0f * static_cast<float>(i) / kLayers * 0.5f;
    const int a = alpha / (kLayers + 1);
    list->AddRectFilled({min.x - grow, min.y + 4.0f - grow}, {max.x + grow, max.y + 4.0f + grow},
                        IM_COL32(0, 0, 0, a), 12.0f + grow);
  }
}

// The comment's lines at one width, made again only when the text, the
// font or the width changes: a comment of a megabyte wrapped anew every
// frame keeps a core busy. Only the lines inside the clip are drawn.
struct WrappedText {
  // A copy of the text, compared in full on every call to decide whether to rebuild.
  std::string text;
  // Compared by pointer identity; a different font object forces a rebuild.
  const ImFont* font = nullptr;
  // -1 never equals a real width, so the first call always builds.
  float width = -1.0f;
  // Each pair is [begin, end) into `text`, so lines need no copies of their own.
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // byte ranges
  // Counts rebuilds for comment_wrap_builds.
  std::size_t builds = 0;
};

WrappedText& wrapped_comment() {
  // A single entry: a different comment or width replaces it.
  static WrappedText cache;
  return cache;
}

const WrappedText& wrap_comment(const std::string& text, float width) {
  WrappedText& w = wrapped_comment();
  ImFont* font = ImGui::GetFont();
  // The cheap pointer and width checks come before the full text comparison.
  if (w.font == font && w.width == width && w.text == text) return w;
  theme::font_registry().note_text(text);
  w.text = text;
  w.font = font;
  w.width = width;
  w.lines.clear();
  ++w.builds;
  const char* const base = w.text.data();
  const char* const end = base + w.text.size();
  // Wrapping is computed at the current font size, the same size draw_wrapped draws at, so line
  // breaks match what is shown.
  const float scale = ImGui::GetFontSize() / font->FontSize;
  const char* s = base;
  while (true) {
    const void* nl = std::memchr(s, '\n', static_cast<std::size_t>(end - s));
    const char* para_end = nl != nullptr ? static_cast<const char*>(nl) : end;
    // An empty paragraph still gets an empty line, so blank lines keep their height. The empty
    // tail after a final newline gets none, unless nothing was added yet. So "" gives one empty
    // line, "a\n" gives one line and "a\n\nb" gives three.
    if (s == para_end && (para_end != end || w.lines.empty())) w.lines.emplace_back(s - base, s - base);
    while (s < para_end) {
      const char* eol = font->CalcWordWrapPositionA(scale, s, para_end, width);
      // When the wrap point does not advance, because the width is narrower than one character,
      // one whole UTF-8 character of at least one byte is taken, so the loop always moves forward.
      if (eol <= s) {
        unsigned int c = 0;
        eol = s + std::max(ImTextCharFromUtf8(&c, s, para_end), 1);
      }
      w.lines.emplace_back(s - base, eol - base);
      s = eol;
      while (s < para_end && (*s == ' ' || *s == '\t')) ++s;  // a wrap swallows its blanks
    }
    if (para_end == end) break;
    // Steps past the newline to the next paragraph.
    s = para_end + 1;
  }
  return w;
}

// Draws `w` at the cursor in the current font and colour, the lines inside
// the window's clip only, and takes the whole height.
void draw_wrapped(const WrappedText& w) {
  const float line_h = ImGui::GetFontSize();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  const auto count = static_cast<std::ptrdiff_t>(w.lines.size());
  const auto first = std::clamp(static_cast<std::ptrdiff_t>(std::floor((clip.Min.y - at.y) / line_h)),
                                std::ptrdiff_t{0}, count);
  const auto last = std::clamp(static_cast<std::ptrdiff_t>(std::ceil((clip.Max.y - at.y) / line_h)), first, count);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  for (std::ptrdiff_t i = first; i < last; ++i) {
    const auto [b, e] = w.lines[static_cast<std::size_t>(i)];
    list->AddText(ImGui::GetFont(), line_h, {at.x, at.y + static_cast<float>(i) * line_h}, colour,
                  w.text.data() + b, w.text.data() + e);
  }
  ImGui::Dummy({w.width, static_cast<float>(count) * line_h});
}

}  // namespace

// Negative or sub-second remainders become all zeros. For example, 90 061 seconds give 1 day, 1
// hour, 1 minute and 1 second; days are never folded into larger units.
Countdown countdown(const vltx::base::Instant& unlock_at, const vltx::base::Instant& now) {
  std::int64_t left = whole_seconds_between(now, unlock_at);
  if (left < 1) left = 0;
  const auto r = static_cast<std::uint64_t>(left);
  return {r / 86'400, static_cast<std::uint32_t>((r / 3'600) % 24), static_cast<std::uint32_t>((r / 60) % 60),
          static_cast<std::uint32_t>(r % 60)};
}

// A total below one second is taken as 1, so there is no division by zero, and a clock before
// `created` counts as 0 elapsed. The result is capped at 1. For example, with a 86 400-second
// lock, 21 600 seconds in gives 0.25.
float lock_fraction(const vltx::base::Instant& created, const vltx::base::Instant& unlock_at, const vltx::base::Instant& now) {
  std::int64_t total = whole_seconds_between(created, unlock_at);
  if (total < 1) total = 1;
  std::int64_t elapsed = whole_seconds_between(created, now);
  if (elapsed < 0) elapsed = 0;
  return std::min(static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(total)), 1.0f);
}

theme::Rgba badge_fill(theme::Rgba colour) { return scaled(colour, 0.13f); }
theme::Rgba badge_border(theme::Rgba colour) { return scaled(colour, 0.45f); }

void draw_badge(std::uint8_t icon, std::string_view text, theme::Rgba colour) {
  ImFont* font = proportional(12.5f);
  theme::font_registry().note_text(text);
  // Any icon value outside the known kinds is treated as no icon, so the cast below stays in
  // range.
  const bool has_icon = icon != kNoIcon && icon < icons::kIconKindCount;
  const float width = badge_width(has_icon ? icon : kNoIcon, text);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy({width, 22.0f});
  const ImVec2 max{min.x + width, min.y + 22.0f};
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, max, theme::to_imgui_u32(badge_fill(colour)), 11.0f);
  list->AddRect(min, max, theme::to_imgui_u32(badge_border(colour)), 11.0f, 0, 1.0f);
  const float centre_y = (min.y + max.y) * 0.5f;
  // A 14-point icon, 7 from the left edge and centred on the 22-point height.
  if (has_icon) icon_at({min.x + 7.0f, centre_y - 7.0f}, 14.0f, static_cast<icons::IconKind>(icon));
  if (!text.empty()) {
    list->AddText(font, 12.5f, {min.x + 8.0f + (has_icon ? 18.0f : 0.0f), centre_y - 12.5f * 0.5f},
                  theme::to_imgui_u32(colour), text.data(), text.data() + text.size());
  }
}

// The same card at the current system time.
bool draw_lock_card(const vltx::format::Header& header, std::string_view file_name, bool time_has_come, bool dark,
                    bool job_running) {
  return draw_lock_card(header, file_name, time_has_come, dark, job_running, vltx::base::system_now());
}

bool draw_lock_card(const vltx::format::Header& header, std::string_view file_name, bool time_has_come, bool dark,
                    bool job_running, const vltx::base::Instant& now) {
  // An archive of another drand chain never opens here: the card says what
  // opening says, and shows no time, countdown or round of quicknet.
  const std::optional<std::string> other_chain = app::other_chain_refusal(header);
  // Another chain forces the not-yet state. The heading shows the refusal, the open button stays
  // disabled, and the countdown, dates and round are skipped wherever `other_chain` is checked.
  if (other_chain) time_has_come = false;
  // Placement.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Leaves 12 points on each side, capped at 580, and never below 120 even in a tiny window.
  const float card_w = std::max(std::min(avail.x - 24.0f, 580.0f), 120.0f);
  float estimate = time_has_come ? 250.0f : 370.0f;
  if (header.comment) estimate += 64.0f;
  // Half the space left over the estimated card height, clamped to 12..60 and rounded to 1/32
  // point. For example, a height of 700 with an estimate of 370 gives 165, which becomes 60.
  const float gap = std::round(std::clamp((avail.y - estimate) / 2.0f, 12.0f, 60.0f) * 32.0f) / 32.0f;
  ImGui::Dummy({0.0f, gap});
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail.x - card_w) * 0.5f, 0.0f));

  ImDrawList* list = ImGui::GetWindowDrawList();
  ImDrawListSplitter splitter;
  // Content goes on channel 1. Channel 0 stays empty until the card's height is known, then takes
  // the frame, which Merge puts behind the content.
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The inner width leaves 24 points of padding on each side; content starts 24 in and 20 down.
  const float cw = card_w - 48.0f;
  ImGui::SetCursorScreenPos({origin.x + 24.0f, origin.y + 20.0f});
  ImGui::BeginGroup();
  ImGui::PushID("lock-card");
  const float left = ImGui::GetCursorScreenPos().x;
  const float right = left + cw;
  bool open_clicked = false;

  // 1. Heading row.
  icon_at(ImGui::GetCursorScreenPos(), 56.0f, time_has_come ? icons::IconKind::Unlocked : icons::IconKind::Locked);
  ImGui::Dummy({56.0f, 56.0f});
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::BeginGroup();
  vspace(4.0f);
  // 62 is the 56-point icon plus the 6-point gap before the title column.
  ellipsis_text(file_name, cw - 62.0f, theme::bold_font(20.0f), strong_text());
  if (other_chain) {
    // The chain's hash is one long word: wrapped inside the card.
    ImGui::PushFont(proportional(15.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(amber.pick(dark)));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + cw - 62.0f);
    runtime::text_wrapped(*other_chain);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
  } else if (time_has_come) {
    sized_text(tr("Время открытия наступило"), 15.0f, success.pick(dark));
  } else {
    sized_text(tr("Заперт до"), 15.0f, weak_text());
    ImGui::SameLine(0.0f, 6.0f);
    bold_text(format_local_time(opening_time(header)), 15.0f, accent.pick(dark));
  }
  ImGui::EndGroup();
  vspace(14.0f);

  // 3. Countdown, elapsed bar and dates.
  if (!time_has_come && !other_chain) {
    const Countdown c = countdown(opening_time(header), now);
    // Three 10-point gaps are taken out, then the rest is split in four and floored. For example,
    // an inner width of 532 gives floor(502 / 4) = 125.
    const float cell_w = std::floor((cw - 30.0f) / 4.0f);
    const std::uint64_t numbers[4] = {c.days, c.hours, c.minutes, c.seconds};
    const std::string units[4] = {tr_count("день", c.days), tr_count("час", c.hours),
                                  tr_count("минута", c.minutes), tr_count("секунда", c.seconds)};
    for (int i = 0; i < 4; ++i) {
      if (i > 0) ImGui::SameLine(0.0f, 10.0f);
      countdown_cell(cell_w, numbers[i], units[i], dark);
    }
    vspace(12.0f);
    elapsed_bar(cw, lock_fraction(header.created, opening_time(header), now), dark);
    vspace(3.0f);
    sized_text(tr_fmt("Создан {time}", {{"time", format_local_time(header.created)}}), 12.0f, weak_text());
    // Floored, so a nearly full period reads 99 % until it is complete.
    const int pct = static_cast<int>(std::floor(lock_fraction(header.created, opening_time(header), now) * 100.0f));
    const std::string share = tr_fmt("прошло {pct}% срока", {{"pct", std::to_string(pct)}});
    ImGui::SameLine();
    const float share_w = text_width(proportional(12.0f), share);
    // Right-aligned to the card's inner edge, but never left of where SameLine put it, so it
    // cannot overlap the creation date.
    ImGui::SetCursorScreenPos({std::max(right - share_w, ImGui::GetCursorScreenPos().x),
                               ImGui::GetCursorScreenPos().y});
    sized_text(share, 12.0f, weak_text());
    vspace(10.0f);
  }

  // 4. Protections.
  {
    const std::string drand_text = tr("Замок времени drand");
    draw_badge(static_cast<std::uint8_t>(icons::IconKind::Clock), drand_text, accent.pick(dark));
    if (header.password) {
      const std::string t = tr("Пароль");
      // Icon 0 is not kNoIcon, so the measured width includes the icon, as the badge drawn next
      // has one.
      wrap_item(false, badge_width(0, t), right, 6.0f);
      draw_badge(static_cast<std::uint8_t>(icons::IconKind::Locked), t, amber.pick(dark));
    }
    if (header.totp) {
      wrap_item(false, badge_width(0, "2FA"), right, 6.0f);
      draw_badge(static_cast<std::uint8_t>(icons::IconKind::Test), "2FA", teal.pick(dark));
    }
    if (!other_chain) {
      const std::string round = tr_fmt("раунд quicknet {round}", {{"round", std::to_string(header.drand.round)}});
      wrap_item(false, text_width(proportional(12.0f), round), right, 6.0f);
      // Centred on the badges' 22-point height.
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (22.0f - 12.0f) * 0.5f - 1.0f);
      sized_text(round, 12.0f, weak_text());
    }
  }

  // 5. Comment.
  if (header.comment) {
    vspace(10.0f);
    const std::string label = tr("Комментарий");
    const float inner_w = cw - 24.0f;
    const WrappedText& comment = wrap_comment(*header.comment, inner_w);
    const float label_h = proportional(12.0f)->FontSize;
    const float comment_h = static_cast<float>(comment.lines.size()) * ImGui::GetFontSize();
    // The frame height is computed before drawing, from the same line count and font size that
    // draw_wrapped uses, so the box fits the text exactly. The box is drawn first on the content
    // channel, which keeps it behind the label and lines.
    const float frame_h = 8.0f + label_h + ImGui::GetStyle().ItemSpacing.y + comment_h + 8.0f;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(min, {min.x + cw, min.y + frame_h},
                                              theme::to_imgui_u32(inner_fill.pick(dark)), 6.0f);
    ImGui::GetWindowDrawList()->AddRect(min, {min.x + cw, min.y + frame_h},
                                        theme::to_imgui_u32(card_border.pick(dark)), 6.0f, 0, 1.0f);
    ImGui::SetCursorScreenPos({min.x + 12.0f, min.y + 8.0f});
    ImGui::BeginGroup();
    sized_text(label, 12.0f, weak_text());
    draw_wrapped(comment);
    ImGui::EndGroup();
    // Returns the cursor to below the box. The zero-height Dummy makes the group span the full
    // inner width.
    ImGui::SetCursorScreenPos({min.x, min.y + frame_h});
    ImGui::Dummy({cw, 0.0f});
  }

  // 7. Action row.
  vspace(16.0f);
  if (job_running) {
    spinner(theme::spacing::interact_height, accent.pick(dark));
    ImGui::SameLine();
    runtime::text(tr("Запрашиваю подпись drand…"));
  } else {
    ImGui::BeginDisabled(!time_has_come);
    if (theme::accent_button("##open-archive", tr("Открыть архив"), dark, {150.0f, 32.0f}) && time_has_come) {
      open_clicked = true;
    }
    ImGui::EndDisabled();
  }
  if (!time_has_come && !other_chain) {
    ImGui::SameLine(0.0f, 6.0f);
    // The wrap position is in window coordinates: the current x plus what is left up to `right`,
    // and at least 40 points so a crowded row still wraps to something readable.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(right - ImGui::GetCursorScreenPos().x, 40.0f));
    ImGui::PushFont(proportional(12.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(weak_text()));
    runtime::text_wrapped(
        tr("До назначенного времени ключа нет ни у кого. Veltrix откроет архив сам, как только время наступит."));
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
  }
  // Makes the group at least the inner width wide, so the item rectangle read after EndGroup
  // covers the whole content.
  ImGui::Dummy({cw, 0.0f});
  ImGui::PopID();
  ImGui::EndGroup();

  // The frame, behind the content.
  const ImVec2 content_max = ImGui::GetItemRectMax();
  // The card extends 20 points below the content and spans its full width from the origin.
  const ImVec2 max{origin.x + card_w, content_max.y + 20.0f};
  splitter.SetCurrentChannel(list, 0);
  draw_card_shadow(list, origin, max, dark);
  list->AddRectFilled(origin, max, theme::to_imgui_u32(theme::current_palette().window_fill), 12.0f);
  list->AddRect(origin, max, theme::to_imgui_u32(card_border.pick(dark)), 12.0f, 0, 1.0f);
  splitter.Merge(list);
  // Moves past the card and reserves its width, so whatever comes next is laid out below it.
  ImGui::SetCursorScreenPos({origin.x, max.y});
  ImGui::Dummy({card_w, 0.0f});
  return open_clicked;
}

// The lock badge shows only while an archive view is the location. A job's title and spinner
// follow only for a silent job, on the same line only when a badge was drawn before them.
void draw_lock_badge(const Location& location, const std::optional<Job>& job, bool dark, const vltx::base::Instant& now) {
  bool drew = false;
  if (const auto* view = std::get_if<ArchiveView>(&location)) {
    const LockState state = lock_state(*view, now);
    const bool locked = state.kind == LockState::Kind::Locked;
    draw_badge(static_cast<std::uint8_t>(locked ? icons::IconKind::Locked : icons::IconKind::Unlocked), state.text,
               locked ? amber.pick(dark) : success.pick(dark));
    drew = true;
  }
  if (job && job->silent) {
    if (drew) ImGui::SameLine();
    ImGui::PushFont(proportional(12.5f));
    runtime::text(job->title);
    ImGui::PopFont();
    ImGui::SameLine();
    spinner(theme::spacing::interact_height, accent.pick(dark));
  }
}

std::size_t comment_wrap_builds() { return wrapped_comment().builds; }

}  // namespace veltrix::archive_ui
