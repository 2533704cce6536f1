// The frame of the application without a window: the order of the dialogs,
// what a dismissal means to each, the progress delay, the shortcuts' guards,
// the timed repaint, and the language menu.
#include <gtest/gtest.h>

#include <thread>

#include "lang/language.hpp"
#include "testing/headless.hpp"
#include "shell/app_frame.hpp"
#include "testing/env.hpp"

namespace veltrix::shell {
namespace {

using namespace std::chrono_literals;

class AppFrame : public testing::HeadlessTest {
 protected:
  AppFrame() : env_("veltrix-app-frame") {
    (void)load_language_tables(std::vector<fs::path>{});
    EXPECT_TRUE(set_language("ru"));
    app_.services.monotonic_now = [this] { return mono_; };
    // Stand-ins that record which hooks were drawn, in order.
    views_.create_dialog = [this](CreateDialog&, bool, bool, DialogChoice& c) { drawn_.push_back("create"), c = create_; };
    views_.open_dialog = [this](const fs::path&, OpenDialog&, bool pw, bool totp, DialogChoice& c) {
      drawn_.push_back(std::string("open ") + (pw ? "pw" : "-") + (totp ? " totp" : " -"));
      c = open_;
    };
    views_.progress_dialog = [this](const Job&, const std::optional<vltx::Progress>&, bool& cancel) {
      drawn_.push_back("progress");
      cancel = cancel_;
    };
    views_.delete_confirm = [this](const std::vector<EntryPath>&, bool, DialogChoice&) { drawn_.push_back("delete"); };
    views_.notice_dialog = [this](const std::string& title, const std::string&) {
      drawn_.push_back("notice " + title);
      return notice_ok_;
    };
    views_.search_window = [this](SearchWindow&, bool&, std::optional<EntryPath>&) { drawn_.push_back("search"); };
  }
  ~AppFrame() override { on_close(app_, 5s); }

  // One frame of run_frame with `keys` pressed before it.
  void run(std::vector<runtime::KeyPress> presses = {}) {
    for (const auto& p : presses) keys_.push(p.key, p.mods);
    keys_.begin_frame();
    drawn_.clear();
    FrameContext ctx = FrameContext::for_testing(keys_, modals_, panels_, repaint_);
    frame([&] {
      modals_.begin_frame(keys_);
      panels_.begin_frame();
      run_frame(app_, ctx, views_, nullptr);
      modals_.end_frame();
    });
    title_ = ctx.title();
  }
  void show_archive(bool password) {
    ArchiveView view;
    view.path = env_.root() / "x.vltx";
    if (password) view.header.password = vltx::Argon2Params{};
    view.header.unlock_at = vltx::Instant::from_unix(4'000'000'000);  // not due: no automatic attempt
    app_.location = std::move(view);
  }
  // A job that waits until released.
  void start_waiting_job(bool silent) {
    release_ = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(start_job(app_, "работа", silent, [r = release_](JobContext& ctx) {
      while (!r->load()) std::this_thread::sleep_for(2ms);
      ctx.send(job_result::Done{"ok"});
    }));
  }

  testing::EnvSandbox env_;
  AppState app_;
  Views views_ = default_views();
  runtime::KeyQueue keys_;
  runtime::ModalHost modals_;
  runtime::Panels panels_;
  runtime::RepaintScheduler repaint_;
  SteadyTime mono_ = SteadyTime() + std::chrono::hours(5);
  std::vector<std::string> drawn_;
  std::string title_;
  DialogChoice create_ = DialogChoice::Undecided, open_ = DialogChoice::Undecided;
  bool cancel_ = false, notice_ok_ = false;
  std::shared_ptr<std::atomic<bool>> release_;
};

TEST_F(AppFrame, DialogsAreDrawnInTheirOrderAndTheLastIsOnTop) {
  show_archive(true);
  app_.create_dialog = CreateDialog{};
  app_.open_dialog = OpenDialog{};
  app_.search_window = SearchWindow{};
  app_.delete_confirm = DeleteConfirm{};
  app_.notice = NoticeDialog{"Ошибка", "текст"};
  run();
  EXPECT_EQ(drawn_, (std::vector<std::string>{"create", "open pw -", "search", "delete", "notice Ошибка"}));
  run();
  EXPECT_EQ(modals_.shown_last_frame(), (std::vector<std::string>{modal_id::create, modal_id::open,
                                                                  modal_id::delete_confirm, modal_id::notice}));
  // Escape reaches the notice only.
  run({{runtime::keys::escape, 0}});
  EXPECT_FALSE(app_.notice);
  EXPECT_TRUE(app_.delete_confirm);
  EXPECT_TRUE(app_.open_dialog);
}

TEST_F(AppFrame, AnOpenDialogWithoutAnArchiveIsDroppedUndrawn) {
  app_.location = FolderLocation{env_.root()};
  app_.open_dialog = OpenDialog{};
  run();
  EXPECT_TRUE(drawn_.empty());
  EXPECT_FALSE(app_.open_dialog);
}

TEST_F(AppFrame, DismissalCancelsTheOpenDialogAndTheCreation) {
  show_archive(true);
  app_.open_dialog = OpenDialog{};
  app_.pending_action = PendingAction::Test;
  run();  // Escape reaches a dialog from its second frame on
  run({{runtime::keys::escape, 0}});
  EXPECT_FALSE(app_.open_dialog);
  EXPECT_EQ(archive_view(app_)->retry_at, mono_ + 3600s);
  EXPECT_EQ(app_.pending_action, PendingAction::None);

  app_.create_dialog = CreateDialog{};
  run();
  run({{runtime::keys::escape, 0}});
  EXPECT_FALSE(app_.create_dialog);
}

TEST_F(AppFrame, AConfirmedCreationWithAnErrorStaysOpen) {
  app_.create_dialog = CreateDialog{};
  app_.create_dialog->archive_name = "x";
  app_.create_dialog->password.assign("a");
  create_ = DialogChoice::Confirm;
  run();
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_EQ(app_.create_dialog->error, "Пароли не совпадают.");
}

TEST_F(AppFrame, ACreationConfirmedWhileAJobRunsWaitsInItsDialog) {
  std::vector<bool> busy;
  views_.create_dialog = [&](CreateDialog&, bool, bool b, DialogChoice& c) { busy.push_back(b), c = create_; };
  app_.create_dialog = CreateDialog{};
  app_.create_dialog->archive_name = (env_.root() / "new").string();
  start_waiting_job(false);
  create_ = DialogChoice::Confirm;
  run();
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_EQ(app_.create_dialog->error, "Подождите: выполняется другая операция");
  EXPECT_EQ(busy, std::vector<bool>{true});
  release_->store(true);
}

TEST_F(AppFrame, ProgressAfter150msOfAJobThatIsNotSilent) {
  start_waiting_job(false);
  run();
  EXPECT_EQ(drawn_, std::vector<std::string>{});
  mono_ += 150ms;
  cancel_ = true;
  run();
  EXPECT_EQ(drawn_, std::vector<std::string>{"progress"});
  EXPECT_TRUE(app_.job->cancel->load());
  // Escape does not end it.
  run({{runtime::keys::escape, 0}});
  EXPECT_EQ(drawn_, std::vector<std::string>{"progress"});
  release_->store(true);
  for (int i = 0; i < 500 && app_.job; ++i) {
    std::this_thread::sleep_for(2ms);
    run();
  }
  EXPECT_FALSE(app_.job);
}

TEST_F(AppFrame, ShortcutsWaitForDialogsAndVisibleJobs) {
  const runtime::KeyPress ctrl_f{runtime::keys::f, runtime::keys::mod_control};
  app_.notice = NoticeDialog{"a", "b"};
  run({ctrl_f});
  EXPECT_FALSE(app_.search_window);
  app_.notice.reset();

  start_waiting_job(false);
  run({ctrl_f});
  EXPECT_FALSE(app_.search_window);
  release_->store(true);
  for (int i = 0; i < 500 && app_.job; ++i) {
    std::this_thread::sleep_for(2ms);
    update_job(app_);
  }
  app_.notice.reset();

  start_waiting_job(true);  // a silent job leaves the keys alone
  app_.listing = {ListEntry{"a", FileSystemTarget{"/a"}}, ListEntry{"b", FileSystemTarget{"/b"}}};
  run({ctrl_f, {runtime::keys::a, runtime::keys::mod_control}});
  EXPECT_TRUE(app_.search_window);
  EXPECT_EQ(app_.selection, (std::set<std::size_t>{0, 1}));
  release_->store(true);
}

TEST_F(AppFrame, EnterOpensOnlyASingleSelectedRow) {
  std::vector<std::size_t> opened;
  views_.open_entry = [&](AppState&, std::size_t row) { opened.push_back(row); };
  app_.listing = {ListEntry{"a", FileSystemTarget{"/a"}}, ListEntry{"b", FileSystemTarget{"/b"}}};
  app_.selection = {0, 1};
  run({{runtime::keys::enter, 0}});
  EXPECT_TRUE(opened.empty());
  app_.selection = {1};
  run({{runtime::keys::enter, 0}});
  EXPECT_EQ(opened, std::vector<std::size_t>{1});
}

TEST_F(AppFrame, TitleAndTimedRepaint) {
  app_.location = FolderLocation{"/srv/data"};
  run();
  EXPECT_EQ(title_, "/srv/data — Veltrix");
  EXPECT_FALSE(repaint_.deadline());
  show_archive(false);
  // The lock card's countdown: the next frame at the turn of the second.
  app_.services.utc_now = [] { return vltx::Instant::from_unix(1'800'000'000, 700'000'000); };
  run();
  EXPECT_EQ(title_, "x.vltx — Veltrix");
  ASSERT_TRUE(repaint_.deadline());
  auto left = *repaint_.deadline() - runtime::RepaintScheduler::Clock::now();
  EXPECT_GT(left, 250ms);
  EXPECT_LE(left, 305ms);
  repaint_.frame_started(runtime::RepaintScheduler::Clock::now() + 1h);
  // Opened: nothing on screen changes by itself.
  archive_view(app_)->entries.emplace();
  run();
  EXPECT_FALSE(repaint_.deadline());
  // A job's progress, four times a second.
  start_waiting_job(true);
  run();
  ASSERT_TRUE(repaint_.deadline());
  EXPECT_LE(*repaint_.deadline() - runtime::RepaintScheduler::Clock::now(), 250ms);
  release_->store(true);
}

TEST_F(AppFrame, LanguageMenuSwitchesAndSaves) {
  AppState& app = app_;
  app.services.switch_language = [](AppState& a, const std::string& code) {
    (void)set_language(code);
    save_settings(a);
  };
  // The menu draws in any window; click the row of "English" (second in the list).
  const std::vector<LanguageItem> items = language_list();
  ASSERT_EQ(items.size(), 16u);
  EXPECT_EQ(items.front().label, "中文");
  EXPECT_EQ(items.back().label, "Tiếng Việt");
  float english_y = 0;
  for (int f = 0; f < 5; ++f) {
    frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({300, 600});
      ImGui::Begin("##menu-test");
      const float line = ImGui::GetTextLineHeightWithSpacing();
      english_y = ImGui::GetCursorScreenPos().y + line * 1.5f;
      draw_language_menu(app);
      ImGui::End();
    });
    mouse_at(40, english_y);
    mouse_down(f == 2);  // pressed in frame 3, released in frame 4
  }
  EXPECT_EQ(active_language(), "en");
  EXPECT_NE(load_settings().find("language"), load_settings().end());
  EXPECT_EQ(saved_language(load_settings()), "en");
}

}  // namespace
}  // namespace veltrix::shell
