// A test program: one dialog of the archive windows over a window, for
// pictures under Xvfb. `dialog_gallery NAME` with NAME one of card, card-open,
// open, extract, progress, waiting, write-wait, delete, notice, info; VELTRIX_THEME picks
// the theme and VELTRIX_SCREENSHOT the picture's path (the window closes
// after saving it). VELTRIX_LANG picks the language (ru by default).
// translation keys: lookup calls only (the gallery's sample names and texts are not keys)
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "archive_ui/archive_ui.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_frame.hpp"
#include "shell/screenshot_mode.hpp"
#include "shell/window.hpp"
#include "theme/theme.hpp"

namespace {

using namespace veltrix;

using app::ExtractDialog;
using app::InfoWindow;
using app::NoticeDialog;
using app::OpenDialog;
using lang::active_language;
using lang::load_language_tables;
using lang::set_language;
using lang::tr;

// created is three days back. With come, unlock_at is 60 s in the past; otherwise it is 400 days
// plus 3723 s (1 h 2 min 3 s) ahead. The comment deliberately contains %s, %n and ## sequences.
vltx::format::Header header(bool come) {
  const vltx::base::Instant now = vltx::base::system_now();
  vltx::format::Header h;
  h.created = vltx::base::Instant::from_unix(now.seconds - 3 * 86'400);
  h.unlock_at = come ? vltx::base::Instant::from_unix(now.seconds - 60) : vltx::base::Instant::from_unix(now.seconds + 400 * 86'400 + 3'723);
  h.drand.chain_hash = std::string(vltx::drand::kQuicknet.hash);
  h.drand.round = 40'123'456;
  h.password = vltx::crypto::Argon2Params{};
  h.totp = true;
  h.comment = "Письма для Алисы: открыть в день рождения. %s%n a##b";
  return h;
}

// NAME from the command line chooses what frame draws. Fixed sample data lives in the members, and
// the chosen dialog is drawn again every frame until the window closes.
class Gallery : public shell::App {
 public:
  // The progress sample is 3 << 20 of 8 << 20 bytes, that is 3 MiB of 8 MiB, in the extract phase.
  explicit Gallery(std::string name) : name_(std::move(name)) {
    if (const char* shot = std::getenv("VELTRIX_SCREENSHOT"); shot != nullptr) screenshot_.emplace(shot);
    open_.secret.assign("JBSW Y3DP EHPK 3PXP");
    open_.password.assign("секрет");
    open_.error = tr("Неверный пароль или секрет 2FA.");
    extract_.destination = app::PathField::typed("/home/alice/Документы/письма-для-алисы-с-очень-длинным-названием-папки");
    extract_.entries = {"a", "b", "c"};
    progress_.name = "письма/2026/очень-длинное-имя-файла-которое-не-помещается-в-строку.txt";
    progress_.done = 3 << 20;
    progress_.total = 8 << 20;
    progress_.phase = vltx::archive::ProgressPhase::Extract;
  }

  // Only an unset VELTRIX_LANG falls back to "ru"; an empty value is passed on to set_language as
  // it is. Fonts follow whichever language ends up active.
  void prepare() override {
    (void)load_language_tables();
    const char* lang = std::getenv("VELTRIX_LANG");
    (void)set_language(lang != nullptr ? lang : "ru");
    theme::install_fonts_for_language(active_language(), {});
  }

  void start(shell::FrameContext& ctx) override {
    theme::apply_theme(shell::dark_from_environment().value_or(false));
    ctx.set_title("Veltrix dialog gallery");
  }

  void frame(shell::FrameContext& ctx) override {
    const bool dark = theme::current_dark();
    // For card and card-open the lock card is the panel's own content. Every other name fills the
    // panel with 24 rows so that a modal's backdrop has something to cover.
    ctx.panels.begin_central("##central", {.margins = {8, 8, 8, 8}, .fill = theme::current_palette().panel_fill});
    if (name_ == "card" || name_ == "card-open") {
      const bool come = name_ == "card-open";
      (void)archive_ui::draw_lock_card(header(come), "письма-для-алисы.vltx", come, dark, false);
    } else {
      for (int i = 0; i < 24; ++i) runtime::text("Строка файлового списка под затемнением");
    }
    ctx.panels.end_panel();

    // Wraps one modal around body. The dismissed flag is never read, so Escape or a backdrop click
    // does not remove the dialog, and it is drawn again next frame.
    auto modal = [&](float width, bool dismissable, auto body) {
      bool dismissed = false;
      ctx.modals.begin_modal(name_, {.content_width = width, .dismissable = dismissable}, &dismissed);
      body();
      ctx.modals.end_modal();
    };
    namespace w = runtime::modal_width;
    if (name_ == "open") {
      modal(w::open, true, [&] { (void)archive_ui::draw_open_dialog("/home/alice/письма-для-алисы.vltx", true, true, open_); });
    } else if (name_ == "extract") {
      modal(w::extract, true, [&] { (void)archive_ui::draw_extract_dialog(extract_); });
    } else if (name_ == "progress") {
      // The progress, waiting and write-wait dialogs are not dismissable. Waiting and write-wait
      // pass no progress value, and write-wait also adds the waiting-for-lock note.
      modal(w::progress, false, [&] { (void)archive_ui::draw_progress_dialog(tr("Извлечение"), progress_); });
    } else if (name_ == "waiting") {
      modal(w::progress, false, [&] { (void)archive_ui::draw_progress_dialog(tr("Открытие архива"), std::nullopt); });
    } else if (name_ == "write-wait") {
      modal(w::progress, false, [&] {
        (void)archive_ui::draw_progress_dialog(tr("Удаление из архива"), std::nullopt, vltx::archive::WriteNote::WaitingForLock);
      });
    } else if (name_ == "delete") {
      modal(w::delete_confirm, true, [&] { (void)archive_ui::draw_delete_confirm(3, true); });
    } else if (name_ == "notice") {
      // The notice is opened directly with a minimum and a maximum content width instead of the
      // single width used by modal, so long text can wrap inside those bounds.
      bool dismissed = false;
      ctx.modals.begin_modal(name_, {.content_width = w::notice_min, .max_content_width = w::notice_max}, &dismissed);
      (void)archive_ui::draw_notice(NoticeDialog{tr("Ошибка"),
                                                 "/home/alice/письма.vltx:\nархив обрезан или это не архив Veltrix. "
                                                 "Длинное сообщение переносится на следующие строки и не шире окна."});
      ctx.modals.end_modal();
    } else if (name_ == "info") {
      // The info window is drawn without a modal. Its position applies only on the frame it
      // appears, so it can be moved afterwards.
      ImGui::SetNextWindowPos({260, 60}, ImGuiCond_Appearing);
      (void)archive_ui::draw_info_window(InfoWindow{"/home/alice/письма-для-алисы.vltx", header(false)});
    }
    if (screenshot_) screenshot_->step(ctx);
  }

 private:
  std::string name_;
  std::optional<shell::ScreenshotMode> screenshot_;
  OpenDialog open_;
  ExtractDialog extract_;
  vltx::archive::Progress progress_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog_gallery card|card-open|open|extract|progress|waiting|write-wait|delete|notice|info\n");
    return 2;
  }
  Gallery gallery(argv[1]);
  shell::WindowOptions options;
  options.icon = shell::window_icon;
  return shell::run_window(options, gallery);
}
