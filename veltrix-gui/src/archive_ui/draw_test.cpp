// Every body drawn headless inside the modal host: hostile texts shown as
// they stand, widths as fixed, the button row's clicks.
#include <gtest/gtest.h>

#include <string>

#include "archive_ui/archive_ui.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "lang/language.hpp"
#include "testing/headless.hpp"
#include "runtime/keys.hpp"
#include "runtime/modal.hpp"
#include "base/utf8.hpp"

namespace veltrix::archive_ui {

using app::ArchiveView;
using app::ExtractDialog;
using app::InfoWindow;
using app::NoticeDialog;
using app::OpenDialog;
using app::SecretField;
using app::format_local_time;
using app::opening_time;
using lang::load_language_tables;
using lang::set_language;

namespace {

// Texts that break a format string or a widget label, and one too long for any line.
const std::string kHostile[] = {"%s%n%s%d", "a##b###c", std::string(300, 'W') + " конец", "строка\nвторая"};

// Fixed times, the quicknet chain, a round, TOTP and default Argon2 parameters, so tests differ
// only in the comment they pass.
vltx::format::Header sample_header(const std::string& comment) {
  vltx::format::Header h;
  h.created = vltx::base::Instant::from_unix(1'800'000'000);
  h.unlock_at = vltx::base::Instant::from_unix(1'900'000'000);
  h.drand.chain_hash = std::string(vltx::drand::kQuicknet.hash);
  h.drand.round = 123'456'789;
  h.totp = true;
  h.password = vltx::crypto::Argon2Params{};
  h.comment = comment;
  return h;
}

class Draws : public testing::HeadlessTest {
 protected:
  // Expected texts are Russian, so each test switches to "ru"; the load result is discarded and
  // set_language must succeed.
  void SetUp() override {
    HeadlessTest::SetUp();
    (void)load_language_tables(std::vector<fs::path>{});
    ASSERT_TRUE(set_language("ru"));
  }

  struct Shown {
    ImVec2 pos, size;
    // Furthest x the cursor reached, measured from the body's left edge; compared against the
    // modal's fixed width.
    float content_width = 0;  // what the body used
    // The rect of the last item the body drew; for a button row this is the Dummy covering the
    // whole row.
    ImRect last_item;
  };
  // Shows `body` in a modal of `options` for a few frames (the size settles).
  template <typename F>
  Shown modal(const runtime::ModalOptions& options, F body, int frames = 3) {
    Shown s;
    for (int i = 0; i < frames; ++i) {
      keys_.begin_frame();
      frame([&] {
        host_.begin_frame(keys_);
        bool dismissed = false;
        host_.begin_modal("test-modal", options, &dismissed);
        const float left = ImGui::GetCursorScreenPos().x;
        body();
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        s.last_item = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        s.pos = w->Pos;
        s.size = w->Size;
        s.content_width = w->DC.CursorMaxPos.x - left;
        host_.end_modal();
        host_.end_frame();
      });
    }
    return s;
  }
  runtime::KeyQueue keys_;
  runtime::ModalHost host_;
};

// Every dialog, in light and dark themes, with each hostile text as title, path, field and error;
// the + 1 allows for rounding.
TEST_F(Draws, EveryDialogWithHostileTextsStaysInItsWidth) {
  for (const std::string& text : kHostile) {
    for (const bool dark : {false, true}) {
      theme::apply_theme(dark);
      OpenDialog open{SecretField(text), SecretField(text), text, false};
      Shown s = modal({.content_width = runtime::modal_width::open},
                      [&] { (void)draw_open_dialog(fs::path("/x") / text, true, true, open); });
      EXPECT_LE(s.content_width, runtime::modal_width::open + 1) << text;
      // Drawing the field leaves the password text exactly as given.
      EXPECT_EQ(open.password.view(), text);

      ExtractDialog extract{app::PathField::typed(text), {text, text}, text};
      s = modal({.content_width = runtime::modal_width::extract}, [&] { (void)draw_extract_dialog(extract); });
      EXPECT_LE(s.content_width, runtime::modal_width::extract + 1) << text;

      vltx::archive::Progress progress;
      progress.name = text;
      progress.done = 5;
      progress.total = 10;
      progress.phase = vltx::archive::ProgressPhase::Extract;
      // Progress dialogs are built not dismissable, the way the dialog is shown while a job runs.
      s = modal({.content_width = runtime::modal_width::progress, .dismissable = false},
                [&] { (void)draw_progress_dialog(text, progress); });
      EXPECT_LE(s.content_width, runtime::modal_width::progress + 1) << text;
      s = modal({.content_width = runtime::modal_width::progress, .dismissable = false},
                [&] { (void)draw_progress_dialog(text, std::nullopt); });
      EXPECT_LE(s.content_width, runtime::modal_width::progress + 1) << text;
      for (vltx::archive::WriteNote note : {vltx::archive::WriteNote::WaitingForLock, vltx::archive::WriteNote::NoLock}) {
        s = modal({.content_width = runtime::modal_width::progress, .dismissable = false},
                  [&] { (void)draw_progress_dialog(text, progress, note); });
        EXPECT_LE(s.content_width, runtime::modal_width::progress + 1) << text;
      }

      s = modal({.content_width = runtime::modal_width::delete_confirm},
                [&] { (void)draw_delete_confirm(7, true); });
      EXPECT_LE(s.content_width, runtime::modal_width::delete_confirm + 1);

      s = modal({.content_width = runtime::modal_width::notice_min, .max_content_width = runtime::modal_width::notice_max},
                [&] { (void)draw_notice(NoticeDialog{text, text}); });
      EXPECT_LE(s.content_width, runtime::modal_width::notice_max + 1) << text;
      // The whole window may be the widest notice content plus one margin on each side.
      EXPECT_LE(s.size.x, runtime::modal_width::notice_max + 2 * theme::spacing::window_margin + 1) << text;
    }
  }
}

TEST_F(Draws, LockCardInfoWindowAndBadgesWithHostileTexts) {
  for (const std::string& text : kHostile) {
    // Each text is drawn both with and without the third argument of draw_lock_card set.
    for (const bool come : {false, true}) {
      frame([&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({960, 620});
        ImGui::Begin("##central", nullptr, ImGuiWindowFlags_NoDecoration);
        EXPECT_FALSE(draw_lock_card(sample_header(text), text, come, false, false));
        (void)draw_lock_card(sample_header(text), text, come, true, true);
        draw_badge(kNoIcon, text, theme::opaque(1, 2, 3));
        // 200 is no icon kind; the badge must still draw.
        draw_badge(200, text, theme::opaque(1, 2, 3));  // not an icon: drawn without one
        ImGui::End();
        EXPECT_TRUE(draw_info_window(InfoWindow{fs::path("/nowhere") / text, sample_header(text)}));
      });
    }
  }
}

// A comment near the header's limit is wrapped once per text and width, not
// every frame, and only its lines inside the clip are drawn.
TEST_F(Draws, ALongCommentIsWrappedOncePerWidth) {
  std::string comment;
  while (comment.size() < 860'000) comment += "слово word ";
  const vltx::format::Header header = sample_header(comment);
  // Counts the vertices one card adds to the window's draw list, a measure of how many glyphs were
  // drawn.
  auto card = [&](float width) {
    int vertices = 0;
    frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({width, 620});
      ImGui::Begin("##central", nullptr, ImGuiWindowFlags_NoDecoration);
      const int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
      (void)draw_lock_card(header, "x.vltx", false, false, false);
      vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
      ImGui::End();
    });
    return vertices;
  };
  const std::size_t before = comment_wrap_builds();
  const int vertices = card(960);
  for (int i = 0; i < 5; ++i) card(960);
  // Six draws at width 960 build the wrap once; two draws at 400 add exactly one more.
  EXPECT_EQ(comment_wrap_builds(), before + 1);
  EXPECT_LT(vertices, 40'000);  // a screenful of glyphs, not 860 KB of them
  card(400);  // a narrower card
  card(400);
  EXPECT_EQ(comment_wrap_builds(), before + 2);
}

// The badge agrees with the card: locked until the opening time (the later
// of the unlock time and the round's time), then due, then opened.
TEST_F(Draws, TheLockBadgeFollowsTheOpeningTime) {
  ArchiveView view;
  view.header = sample_header("");
  const vltx::base::Instant round_at = vltx::drand::round_time(view.header.drand.round);
  // The unlock time is set an hour before the round's time, so the opening time is the round's
  // time.
  view.header.unlock_at = *vltx::base::add_seconds(round_at, -3600);  // a header whose round is later than its time
  struct Case {
    vltx::base::Instant now;
    bool opened;
    LockState::Kind kind;
    std::string text;
  };
  const std::vector<Case> cases{
      {*vltx::base::add_seconds(round_at, -7200), false, LockState::Kind::Locked,
       "Заперт до " + format_local_time(round_at)},
      {*vltx::base::add_seconds(round_at, -60), false, LockState::Kind::Locked, "Заперт до " + format_local_time(round_at)},
      {round_at, false, LockState::Kind::Due, "Время открытия наступило"},
      {round_at, true, LockState::Kind::Opened, "Открыт"},
  };
  for (const Case& c : cases) {
    // Emplacing entries marks the archive as opened; the same view is reused and only the last
    // case does it, so the earlier cases stay unopened.
    if (c.opened) view.entries.emplace();
    const LockState s = lock_state(view, c.now);
    EXPECT_EQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.text, c.text);
  }
  EXPECT_EQ(opening_time(view.header), round_at);
  view.header.unlock_at = *vltx::base::add_seconds(round_at, 10);
  // Once unlock_at is 10 seconds after the round's time it becomes the opening time, so the later
  // of the two wins.
  EXPECT_EQ(opening_time(view.header), view.header.unlock_at);
}

// An archive locked to another drand chain never opens here: the badge and
// the card say what opening says, whatever the clock, and offer no opening.
TEST_F(Draws, AnotherChainStaysLockedWithTheWordsOfOpening) {
  ArchiveView view;
  view.header = sample_header("");
  const std::string chain(64, 'a');
  view.header.drand.chain_hash = chain;
  const vltx::base::Instant round_at = vltx::drand::round_time(view.header.drand.round);
  // One minute before and one minute after the round's time both stay locked with the refusal
  // text.
  for (const vltx::base::Instant now : {*vltx::base::add_seconds(round_at, -60), *vltx::base::add_seconds(round_at, 60)}) {
    const LockState s = lock_state(view, now);
    EXPECT_EQ(s.kind, LockState::Kind::Locked);
    EXPECT_EQ(s.text, "неподдерживаемая сеть drand " + chain);
  }
  EXPECT_EQ(app::other_chain_refusal(view.header), "неподдерживаемая сеть drand " + chain);
  view.header.drand.chain_hash = std::string(vltx::drand::kQuicknet.hash);
  // The quicknet chain gets no refusal.
  EXPECT_EQ(app::other_chain_refusal(view.header), std::nullopt);
  view.header.drand.chain_hash = chain;
  for (const bool come : {false, true}) {
    frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({960, 620});
      ImGui::Begin("##central", nullptr, ImGuiWindowFlags_NoDecoration);
      EXPECT_FALSE(draw_lock_card(view.header, "foreign.vltx", come, false, false));
      ImGui::End();
    });
  }
}

// Moves the mouse to a point left of the row's right edge at its vertical middle, then runs one
// frame each to hover, press and release, since a button reports its click on release. got keeps
// the last action that was not None, and the mouse is moved off the window afterwards so the next
// click starts clean.
TEST_F(Draws, ButtonRowReportsClicksAndIgnoresADisabledConfirm) {
  const runtime::ModalOptions options{.content_width = 400};
  auto click = [&](bool enabled, float from_right) {
    DialogAction got = DialogAction::None;
    auto body = [&] {
      if (const DialogAction a = draw_dialog_buttons("OK", "Отмена", enabled); a != DialogAction::None) got = a;
    };
    Shown s = modal(options, body);
    mouse_at(s.last_item.Max.x - from_right, (s.last_item.Min.y + s.last_item.Max.y) * 0.5f);
    modal(options, body, 1);
    mouse_down(true);
    modal(options, body, 1);
    mouse_down(false);
    modal(options, body, 1);
    mouse_at(-100, -100);
    return got;
  };
  EXPECT_EQ(click(true, 30), DialogAction::Cancel);
  // 30 points from the right edge lands on the cancel button; the larger offset reaches past it
  // onto the confirm button.
  EXPECT_EQ(click(true, 96 + 8 + 30), DialogAction::Confirm);
  EXPECT_EQ(click(false, 96 + 8 + 30), DialogAction::None);
  // A disabled confirm does not block cancel.
  EXPECT_EQ(click(false, 30), DialogAction::Cancel);
}

TEST_F(Draws, EllipsisKeepsWholeCharacters) {
  frame([&] {
    ImFont* font = ImGui::GetFont();
    const std::string cut = fit_with_ellipsis("Ёжик в тумане и ещё много слов", 60.0f, font);
    EXPECT_TRUE(vltx::base::is_valid_utf8(cut));
    EXPECT_LE(ImGui::CalcTextSize(cut.c_str()).x, 60.0f);
    // "…" takes three bytes in UTF-8, so the last three bytes must be the ellipsis.
    EXPECT_EQ(cut.substr(cut.size() - 3), "…");
    EXPECT_EQ(fit_with_ellipsis("ok", 60.0f, font), "ok");
  });
}

}  // namespace
}  // namespace veltrix::archive_ui
