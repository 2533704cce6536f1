// A test program: the creation dialog or the second-factor set-up in a real
// window, for screenshots and real input under Xvfb. It logs to the file
// named by its second argument, one line per event:
//   create_demo create LOG   the creation dialog for five files; "confirm" with
//                            the name, the unlock instant (RFC 3339) and the
//                            comment, "cancel" or "dismissed"; then it closes
//   create_demo totp LOG     the set-up with a fresh secret: "secret BASE32"
//                            and "link URI" first, then "back" or "create CODE";
//                            then it closes
// VELTRIX_LANG picks the language (ru by default), VELTRIX_THEME the theme,
// VELTRIX_SCREENSHOT saves a picture and closes.
// translation keys: lookup calls only (the demo's sample paths are not keys)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/utf8.hpp"
#include "create_ui/create_ui.hpp"
#include "app/secret_file.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_frame.hpp"
#include "shell/screenshot_mode.hpp"
#include "shell/window.hpp"
#include "theme/theme.hpp"
#include "totp/totp.hpp"
#include "app/unlock_time.hpp"

namespace {

using namespace veltrix;

namespace fs = std::filesystem;

using app::CreateDialog;
using app::TotpSetupDialog;
using app::new_create_dialog;
using app::secret_clipboard_text;
using app::unlock_datetime;
using lang::set_language;
using lang::tr;

class CreateDemo : public shell::App {
 public:
  CreateDemo(std::string mode, std::string log) : mode_(std::move(mode)), log_(log, std::ios::app) {
    if (const char* shot = std::getenv("VELTRIX_SCREENSHOT"); shot != nullptr) screenshot_.emplace(shot);
    const char* lang = std::getenv("VELTRIX_LANG");
    language_ = lang != nullptr && *lang != '\0' ? lang : "ru";
    set_language(language_);
    const fs::path folder = "/home/user/Документы";
    if (mode_ == "totp") {
      TotpSetupDialog d;
      d.archive = folder / tr("пример.vltx");
      d.pending.dialog = new_create_dialog({"x"}, vltx::base::system_now());
      d.pending.dialog.use_totp = true;
      d.pending.dialog.totp_secret = vltx::totp::new_totp_secret();
      totp_ = std::move(d);
      write("secret " + secret_clipboard_text(totp_->secret()));
      write("link " + link());
    } else {
      create_ = new_create_dialog({folder / "отчёт.pdf", folder / "фото", folder / "смета.xlsx",
                                   folder / "notes.txt", folder / "план.docx"},
                                  vltx::base::system_now());
    }
  }

  void prepare() override { theme::install_fonts_for_language(language_, {}); }

  void start(shell::FrameContext& ctx) override {
    theme::apply_theme(shell::dark_from_environment().value_or(false));
    ctx.set_title("Veltrix create demo");
    write("ready");
  }

  void frame(shell::FrameContext& ctx) override {
    const bool dark = theme::current_dark();
    ctx.panels.begin_central("##central", {.margins = {8, 8, 8, 8}, .fill = theme::current_palette().extreme_bg});
    for (int i = 0; i < 24; ++i) runtime::text("Строка под затемнением");
    ctx.panels.end_panel();

    bool dismissed = false;
    if (create_) {
      ctx.modals.begin_modal("create", {.content_width = runtime::modal_width::create}, &dismissed);
      create_ui::DialogAction action = create_ui::DialogAction::None;
      create_ui::draw_create_dialog(*create_, dark, action);
      ctx.modals.end_modal();
      if (dismissed) {
        finish(ctx, "dismissed");
      } else if (action == create_ui::DialogAction::Cancel) {
        finish(ctx, "cancel");
      } else if (action == create_ui::DialogAction::Confirm) {
        const auto when = unlock_datetime(*create_);
        finish(ctx, "confirm " + create_->archive_name.text + "|" + (when ? vltx::base::format_rfc3339(when->instant) : "none") +
                        "|" + create_->comment);
      }
    } else if (totp_) {
      const std::string uri = link();
      const bool accepted = vltx::totp::totp_code(totp_->secret(), totp_->code);
      ctx.modals.begin_modal("totp_setup", {.content_width = runtime::modal_width::totp_setup, .dismissable = false},
                             &dismissed);
      create_ui::TotpSetupAction action = create_ui::TotpSetupAction::None;
      create_ui::draw_totp_setup_dialog(*totp_, uri, accepted, action);
      ctx.modals.end_modal();
      if (action == create_ui::TotpSetupAction::Back) finish(ctx, "back");
      if (action == create_ui::TotpSetupAction::Create) finish(ctx, "create " + totp_->code);
      // The code check follows the clock: look again within a second.
      ctx.repaint.request_after(std::chrono::milliseconds(1000));
    }
    if (screenshot_) screenshot_->step(ctx);
  }

 private:
  std::string link() const { return vltx::totp::otpauth_uri(totp_->secret(), vltx::base::to_utf8_lossy(totp_->archive.filename().native())); }
  void finish(shell::FrameContext& ctx, const std::string& line) {
    write(line);
    create_.reset();
    totp_.reset();
    ctx.close();
  }
  void write(const std::string& line) {
    log_ << line << '\n';
    log_.flush();
  }
  std::string mode_;
  std::string language_;
  std::ofstream log_;
  std::optional<CreateDialog> create_;
  std::optional<TotpSetupDialog> totp_;
  std::optional<shell::ScreenshotMode> screenshot_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: create_demo create|totp LOG\n");
    return 2;
  }
  CreateDemo demo(argv[1], argv[2]);
  shell::WindowOptions options;
  options.icon = shell::window_icon;
  return shell::run_window(options, demo);
}
