// The creation dialogs drawn in a toolkit context without a window: hostile
// texts, both themes, the buttons' answers (the native dialogs, the copy and
// the save are only reported: the dispatcher's tests hold what follows), the
// QR code's modules, and the texts the dialogs compute.
#include "create_ui/create_ui.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "imgui.h"
#include "imgui_internal.h"
#include "lang/language.hpp"
#include "testing/headless.hpp"
#include "totp/totp.hpp"
#include "app/unlock_time.hpp"

namespace veltrix::create_ui {

using app::CalendarDate;
using app::CreateDialog;
using app::TotpSetupDialog;
using app::local_time_at;
using app::new_create_dialog;
using app::set_unlock_time;
using lang::set_language;

namespace {

// Local times in these tests are Moscow's (no clock changes since 2014).
class MoscowZone : public ::testing::Environment {
 public:
  // Runs once before any test, so every local time below is Moscow's, UTC+3: 09:00Z reads as 12:00
  // local.
  void SetUp() override { setenv("TZ", "Europe/Moscow", 1); }
};
// Registered during static initialisation, before the tests run. Only the registration's side
// effect matters, so the returned pointer is never read.
[[maybe_unused]] ::testing::Environment* const kZone = ::testing::AddGlobalTestEnvironment(new MoscowZone);

// Meant for literal timestamps only: the parse result is taken with value() and is not checked
// first.
vltx::base::Instant utc(const char* text) { return vltx::base::parse_rfc3339(text).value(); }

class Dialogs : public testing::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    // The expected texts and the measured label "Копировать" are Russian, so each test starts in
    // that language.
    set_language("ru");
    std::string tmpl = (fs::temp_directory_path() / "veltrix-create-ui-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and returns null on failure. The assertion then ends
    // the test before dir_ is set.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    HeadlessTest::TearDown();
    std::error_code ec;
    // The error_code overload keeps the teardown from throwing when the directory is already gone.
    fs::remove_all(dir_, ec);
  }

  // One frame of `body` in a fixed window at the origin; returns the right
  // edge of the content and the cursor's height after the body.
  struct Layout {
    float right = 0, bottom = 0;
  };
  template <typename F>
  Layout show(F body, float width = 640) {
    Layout layout;
    frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({width + 32, 610});
      ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      body();
      layout.right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      layout.bottom = ImGui::GetCursorScreenPos().y;
      ImGui::End();
    });
    return layout;
  }
  // A click at (x, y): the pointer moves there, presses and lets go.
  template <typename F>
  void click(float x, float y, F body, float width = 640) {
    // A click takes three frames: the first frame sees the hover, the second the press and the
    // third the release. A toolkit button reports on the release over the item it was pressed on.
    mouse_at(x, y);
    show(body, width);
    mouse_down(true);
    show(body, width);
    mouse_down(false);
    show(body, width);
  }

  fs::path dir_;
  vltx::base::Instant now_ = utc("2027-01-15T09:00:00Z");
  // Captures `this`, so a test that changes now_ moves the clock the dialogs see.
  const vltx::base::Clock clock_ = [this] { return now_; };
};

CreateDialog hostile_dialog() {
  // The file paths hold format specifiers, the toolkit's "##" id separator, brace placeholders and
  // raw high bytes. Any of them would show if a text were passed as a format or a label.
  CreateDialog d = new_create_dialog({"/tmp/%s%n", "/tmp/a##b", "/tmp/{files}", "/tmp/\xff\xfe", "/tmp/e"},
                                     utc("2027-01-15T09:00:00Z"));
  d.comment = "%s%n ## {time}";
  d.error = "%s%n a##b";
  d.password.assign("%d");
  return d;
}

TEST_F(Dialogs, CreateDialogDrawsAnyTextInBothThemes) {
  for (bool dark : {false, true}) {
    theme::apply_theme(dark);
    for (bool busy : {false, true}) {
      CreateDialog d = hostile_dialog();
      const std::string name_before = d.archive_name.text, comment_before = d.comment;
      const std::uint32_t hour_before = d.unlock_hour;
      DialogAction action = DialogAction::None;
      // Three frames let the layout settle. Drawing alone must report nothing and change no field,
      // in both themes and whether or not a job runs.
      for (int i = 0; i < 3; ++i) show([&] { draw_create_dialog(d, dark, action, busy, clock_); }, 580);
      EXPECT_EQ(action, DialogAction::None);
      EXPECT_EQ(d.archive_name.text, name_before);
      EXPECT_EQ(d.comment, comment_before);
      EXPECT_EQ(d.unlock_hour, hour_before);
      EXPECT_EQ(d.password.view(), "%d");
    }
  }
}

TEST_F(Dialogs, CreateDialogButtons) {
  struct Case {
    const char* what;
    bool busy;
    float from_right;  // the click's distance from the content's right edge
    DialogAction expected;
  };
  // The offsets assume two 96-point buttons 8 points apart at the right edge. 48 is the middle of
  // the right button, and 96 + 8 + 48 = 152 is the middle of the left one.
  const Case cases[] = {
      {"cancel", false, 48, DialogAction::Cancel},
      {"OK", false, 96 + 8 + 48, DialogAction::Confirm},
      {"OK while a job runs", true, 96 + 8 + 48, DialogAction::None},
      {"cancel while a job runs", true, 48, DialogAction::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateDialog d = new_create_dialog({"/tmp/a.txt"}, now_);
    DialogAction action = DialogAction::None;
    auto body = [&] {
      DialogAction now = DialogAction::None;
      draw_create_dialog(d, false, now, c.busy, clock_);
      // Only a real report is kept, so the None of the frames after the click does not erase it.
      if (now != DialogAction::None) action = now;
    };
    show(body, 580);
    // The first frame lays the dialog out and the second measures the settled layout.
    const Layout l = show(body, 580);
    // Subtracting the item spacing from the cursor gives the bottom of the button row. Going 16
    // points higher lands inside the buttons.
    click(l.right - c.from_right, l.bottom - ImGui::GetStyle().ItemSpacing.y - 16, body, 580);
    EXPECT_EQ(action, c.expected);
  }
}

// "Обзор…" beside the name only reports the choice: the name stays as typed
// until the dispatcher has asked the save dialog.
TEST_F(Dialogs, BrowseBesideTheNameIsReported) {
  std::string name = "/home/u/report.pdf";
  bool browse = false;
  // draw_name_row is called before the `||`, so the row is drawn every frame even after `browse`
  // is already true. A report from any of the click's frames stays set.
  auto body = [&] { browse = draw_name_row(name) || browse; };
  show(body);
  const Layout l = show(body);
  click(l.right - 40, ImGui::GetStyle().WindowPadding.y + 12, body);
  EXPECT_TRUE(browse);
  EXPECT_EQ(name, "/home/u/report.pdf");

  CreateDialog create = new_create_dialog({"/tmp/a.txt"}, now_);
  DialogAction action = DialogAction::None;
  auto create_body = [&] {
    DialogAction now = DialogAction::None;
    draw_create_dialog(create, false, now, false, clock_);
    if (now != DialogAction::None) action = now;
  };
  show(create_body, 580);
  const Layout c = show(create_body, 580);
  const float name_row_y = ImGui::GetStyle().WindowPadding.y;
  // The name row's height depends on what is drawn above it, so the scan moves down in 6-point
  // steps from 40 to 140. It stops at the first reported action.
  for (float dy = 40; dy < 140 && action == DialogAction::None; dy += 6) {
    click(c.right - 40, name_row_y + dy, create_body, 580);
  }
  EXPECT_EQ(action, DialogAction::Browse);
  // The name stays the one new_create_dialog derived: "/tmp/a.txt" gives "/tmp/a.vltx".
  EXPECT_EQ(create.archive_name.text, "/tmp/a.vltx");
  EXPECT_FALSE(create.error);
}

TEST_F(Dialogs, TotpButtons) {
  struct Case {
    const char* what;
    bool accepted, busy;
    float from_right;
    TotpSetupAction expected;
  };
  // Counted from the right edge: the right button spans 0 to 96 and the gap ends at 104, so 124 is
  // 20 points inside the left button, the create button.
  const float create_x = 96 + 8 + 20;
  const Case cases[] = {
      {"back", false, false, 48, TotpSetupAction::Back},
      {"create before the code is right", false, false, create_x, TotpSetupAction::None},
      {"create with the right code", true, false, create_x, TotpSetupAction::Create},
      {"create while a job runs", true, true, create_x, TotpSetupAction::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool dark : {false, true}) {
      theme::apply_theme(dark);
      TotpSetupDialog d;
      d.pending.dialog.totp_secret = vltx::base::SecretBytes::copy_of(vltx::base::Bytes(20, 7));
      d.archive = "/tmp/%s%n a##b.vltx";
      // The link is built from the dialog's own secret, so the drawn QR code matches what the
      // record holds.
      const std::string link = vltx::totp::otpauth_uri(d.secret(), "a.vltx");
      TotpSetupAction action = TotpSetupAction::None;
      auto body = [&] {
        TotpSetupAction now = TotpSetupAction::None;
        draw_totp_setup_dialog(d, link, c.accepted, now, c.busy);
        if (now != TotpSetupAction::None) action = now;
      };
      show(body);
      const Layout l = show(body);
      click(l.right - c.from_right, l.bottom - ImGui::GetStyle().ItemSpacing.y - 16, body);
      EXPECT_EQ(action, c.expected);
    }
  }
}

// "Копировать" and "Сохранить в файл…" are reported; the last save's
// outcome is shown under them.
TEST_F(Dialogs, CopyAndSaveTheSecretAreReported) {
  TotpSetupDialog d;
  d.pending.dialog.totp_secret = vltx::base::SecretBytes::copy_of(vltx::base::Bytes(20, 0x42));
  d.archive = dir_ / "backup.2026.vltx";
  TotpSetupAction action = TotpSetupAction::None;
  auto body = [&] {
    TotpSetupAction now = TotpSetupAction::None;
    draw_secret_actions(d, now);
    if (now != TotpSetupAction::None) action = now;
  };
  show(body);
  const float y = ImGui::GetStyle().WindowPadding.y + 10;
  const float x0 = ImGui::GetStyle().WindowPadding.x;
  click(x0 + 10, y, body);
  EXPECT_EQ(action, TotpSetupAction::CopySecret);

  const float copy_w = ImGui::CalcTextSize("Копировать").x + ImGui::GetStyle().FramePadding.x * 2;
  // The copy button is its label's width plus frame padding on both sides. After it come the item
  // spacing and 10 more points into the save button.
  const float save_x = x0 + copy_w + ImGui::GetStyle().ItemSpacing.x + 10;
  action = TotpSetupAction::None;
  click(save_x, y, body);
  EXPECT_EQ(action, TotpSetupAction::SaveSecret);
  // Only SaveSecret is reported; no secret file appears in the temporary directory.
  EXPECT_FALSE(fs::exists(dir_ / "backup.2026-2fa.txt"));

  // The note under the buttons: drawn in both outcomes without a choice.
  for (bool failed : {false, true}) {
    // The notes carry format specifiers and "##", so they also test that a note is never used as a
    // format or a label.
    d.file_note = failed ? "Не удалось сохранить секрет: %s ##x" : "Секрет сохранён: /x";
    d.file_note_failed = failed;
    action = TotpSetupAction::None;
    show(body);
    EXPECT_EQ(action, TotpSetupAction::None);
  }
}

// The secret's field takes no typing; selecting all and copying gives the
// archive's secret as shown.
TEST_F(Dialogs, TheSecretFieldIsReadOnlyButSelectableAndCopyable) {
  TotpSetupDialog d;
  d.pending.dialog.totp_secret = vltx::base::SecretBytes::copy_of(vltx::base::Bytes(20, 0x42));
  const std::string shown = vltx::totp::format_totp_secret(d.secret());
  ImGuiIO& io = ImGui::GetIO();
  // The legacy key map ties End, A and C to KeysDown slots 1 to 3, which `press` holds down for
  // exactly one frame.
  io.KeyMap[ImGuiKey_End] = 1;
  io.KeyMap[ImGuiKey_A] = 2;
  io.KeyMap[ImGuiKey_C] = 3;
  TotpSetupAction action = TotpSetupAction::None;
  auto body = [&] { draw_secret_row(d, action); };
  show(body);
  click(ImGui::GetStyle().WindowPadding.x + 20, ImGui::GetStyle().WindowPadding.y + 8, body);
  // A non-zero active id means the click gave the field the keyboard.
  ASSERT_NE(GImGui->ActiveId, 0u);  // the field has the keyboard
  auto press = [&](int key, bool ctrl) {
    io.KeyCtrl = ctrl;
    io.KeysDown[key] = true;
    show(body);
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    show(body);
  };
  press(1, false);
  // End puts the cursor at the text's end, so a typed 'X' would be appended. The clipboard check
  // below proves it was refused.
  io.AddInputCharacter('X');
  show(body);
  press(2, true);
  // Ctrl+A selects all and Ctrl+C copies, so the clipboard holds the whole field as shown.
  press(3, true);
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), shown);
  EXPECT_TRUE(std::ranges::equal(d.secret(), vltx::base::Bytes(20, 0x42)));
}

TEST_F(Dialogs, QrCodeIsOneWhiteSquareAndOneSquarePerDarkModule) {
  const std::string link = vltx::totp::otpauth_uri(vltx::base::Bytes(20, 1), "report.vltx");
  const auto matrix = vltx::totp::otpauth_qr(link);
  ASSERT_TRUE(matrix);
  const auto dark = static_cast<int>(std::count(matrix->modules.begin(), matrix->modules.end(), true));
  int added = -1;
  ImVec2 size;
  show([&] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int before = list->IdxBuffer.Size;
    draw_qr_code(link, 216);
    added = list->IdxBuffer.Size - before;
    size = ImGui::GetItemRectSize();
  });
  // Each filled rectangle adds 6 indices (two triangles), and adjacent modules are not merged.
  // With 100 dark modules, for example, the code adds 6 × 101 = 606 indices.
  EXPECT_EQ(added, 6 * (1 + dark));
  // A quiet zone of two modules on each side gives width + 4 cells, each a whole number of points.
  // If the width were 29: floor(216 / 33) = 6, and the square is 6 × 33 = 198 points.
  const float cell = std::floor(216.0f / static_cast<float>(matrix->width + 4));
  EXPECT_FLOAT_EQ(size.x, cell * static_cast<float>(matrix->width + 4));
  EXPECT_FLOAT_EQ(size.y, size.x);

  // Too long for any QR code: the message and no squares.
  show([&] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int before = list->VtxBuffer.Size;
    // 3000 bytes exceed the largest QR code's byte capacity (2953 at the lowest error correction).
    draw_qr_code(std::string(3000, 'x'), 216);
    added = list->VtxBuffer.Size - before;
  });
  EXPECT_GT(added, 0);  // the message's glyphs
  // Vertices are counted here. Every glyph quad adds four of them.
  EXPECT_EQ(added % 4, 0);
}

TEST_F(Dialogs, DatePickerOpensItsCalendar) {
  // The 31st is chosen so that moving into a 30-day month must cut the day.
  CalendarDate date{2027, 5, 31};
  auto body = [&] { date_picker_button("unlock_date", date); };
  show(body);
  click(ImGui::GetStyle().WindowPadding.x + 10, ImGui::GetStyle().WindowPadding.y + 10, body);
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);
  // Merely opening the pop-up and drawing more frames leaves the date unchanged.
  for (int i = 0; i < 3; ++i) show(body);
  EXPECT_EQ(date.year, 2027);
  EXPECT_EQ(date.month, 5);
  EXPECT_EQ(date.day, 31);

  // The arrows' row under the selectors: ">" moves a month on and cuts the
  // day to June's 30, "<<" a year back.
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  ImGuiWindow* popup = GImGui->OpenPopupStack[0].Window;
  ASSERT_NE(popup, nullptr);
  const float margin = popup->WindowPadding.x;
  // The arrows' row sits below the selectors' row. This y is its middle: the popup's top plus
  // padding, one frame height, the spacing and half a frame height.
  const float arrows_y = popup->Pos.y + popup->WindowPadding.y + ImGui::GetFrameHeight() +
                         ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeight() / 2;
  // This assumes a 258-point row with 30-point arrow buttons. The right pair starts at 258 − 60 −
  // 4 = 194, and +15 is the middle of its first button, ">".
  click(popup->Pos.x + margin + 258 - 2 * 30 - 4 + 15, arrows_y, body);
  EXPECT_EQ(date.year, 2027);
  EXPECT_EQ(date.month, 6);
  EXPECT_EQ(date.day, 30);
  // margin + 15 is the middle of the leftmost arrow, "<<".
  click(popup->Pos.x + margin + 15, arrows_y, body);
  EXPECT_EQ(date.year, 2026);
  EXPECT_EQ(date.month, 6);
  EXPECT_EQ(date.day, 30);
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);  // the arrows keep it open
}

TEST(CreateUiTexts, PackedFiles) {
  set_language("ru");
  EXPECT_EQ(packed_files_text({}), "");
  EXPECT_EQ(packed_files_text({"/d/a", "/d/b", "/d/c", "/d/d"}), "a, b, c, d");
  EXPECT_EQ(packed_files_text({"/d/a", "/d/b", "/d/c", "/d/d", "/d/e"}), "a, b, c и ещё 2");
  // "/" has an empty file name and gives an empty item. "%s" passes through as plain text.
  EXPECT_EQ(packed_files_text({"/", "/d/%s"}), ", %s");
}

TEST(CreateUiTexts, Durations) {
  set_language("ru");
  const vltx::base::Instant now = utc("2027-01-01T00:00:00Z");
  // Negative time left shows as zero. 31,554,000 s is 365 days and 5 hours. At 366 days the text
  // switches to years of 365 days and drops the time of day: 31,622,400 gives "1 г. 1 дн." and
  // 63,072,000 gives "2 г. 0 дн.".
  const std::pair<std::int64_t, const char*> cases[] = {
      {-5, "00:00:00"},           {0, "00:00:00"},         {3725, "01:02:05"},
      {86'399, "23:59:59"},       {86'400, "1 дн. 00:00:00"}, {31'554'000, "365 дн. 05:00:00"},
      {31'622'400, "1 г. 1 дн."}, {63'072'000, "2 г. 0 дн."},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(duration_text(*vltx::base::add_seconds(now, seconds), now), text);
  // Less than a second ahead is nothing left.
  EXPECT_EQ(duration_text(vltx::base::Instant{now.seconds, 999'000'000}, now), "00:00:00");
}

TEST(CreateUiTexts, UnlockStatusLine) {
  set_language("ru");
  CreateDialog d;
  set_unlock_time(d, local_time_at(utc("2027-01-16T09:00:00Z")));
  // 09:00Z is 12:00 in Moscow.
  EXPECT_EQ(d.unlock_hour, 12u);  // Moscow
  const auto ahead = unlock_status(d, utc("2027-01-15T09:00:00Z"));
  ASSERT_TRUE(ahead);
  EXPECT_FALSE(ahead->passed);
  const std::uint64_t round = vltx::drand::round_at(utc("2027-01-16T09:00:00Z"));
  EXPECT_EQ(ahead->text, "Откроется через 1 дн. 00:00:00 (раунд drand " + std::to_string(round) + ")");
  // At the minute itself and later: the warning.
  for (const char* now : {"2027-01-16T09:00:00Z", "2030-01-01T00:00:00Z"}) {
    const auto passed = unlock_status(d, utc(now));
    ASSERT_TRUE(passed);
    EXPECT_TRUE(passed->passed);
    EXPECT_EQ(passed->text, "Это время уже прошло: архив можно будет открыть сразу.");
  }
  // Before the chain's first round: round 1.
  set_unlock_time(d, local_time_at(utc("2020-01-01T00:00:00Z")));
  // A target before the chain's first round still names round 1.
  EXPECT_NE(unlock_status(d, utc("2019-01-01T00:00:00Z"))->text.find("(раунд drand 1)"), std::string::npos);
  // No valid time: no line.
  d.unlock_hour = 24;
  EXPECT_FALSE(unlock_status(d, utc("2019-01-01T00:00:00Z")));
}

TEST(CreateUiTexts, CodeVerdicts) {
  // Fewer than six digits is no verdict. Six digits that are not accepted are rejected, even when
  // spaces or letters sit between them. Letters alone give no verdict. An accepted check gives
  // Accepted.
  const std::tuple<const char*, bool, CodeVerdict> cases[] = {
      {"", false, CodeVerdict::None},           {"12345", false, CodeVerdict::None},
      {"123456", false, CodeVerdict::Rejected}, {"123 456", false, CodeVerdict::Rejected},
      {"12a3456", false, CodeVerdict::Rejected}, {"abcdef", false, CodeVerdict::None},
      {"123456", true, CodeVerdict::Accepted},
  };
  for (const auto& [code, accepted, verdict] : cases) EXPECT_EQ(code_verdict(code, accepted), verdict) << code;
}

}  // namespace
}  // namespace veltrix::create_ui
