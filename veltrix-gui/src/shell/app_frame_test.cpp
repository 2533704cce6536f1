// The frame of the application without a window: the order of the dialogs,
// what a dismissal means to each, the progress delay, the shortcuts' guards,
// the timed repaint, the language menu, and what the program's own dialogs
// leave of a typed password in the process's memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "imgui_internal.h"
#include "browser/listing.hpp"
#include "lang/language.hpp"
#include "testing/headless.hpp"
#include "shell/app_frame.hpp"
#include "shell/state_report.hpp"
#include "testing/language_sandbox.hpp"
#include "testing/wait.hpp"

namespace veltrix::shell {

using app::AppState;
using app::ArchiveView;
using app::CreateDialog;
using app::DeleteConfirm;
using app::DialogChoice;
using app::EntryPath;
using app::FileSystemTarget;
using app::FolderLocation;
using app::Job;
using app::JobContext;
using app::ListEntry;
using app::NoticeDialog;
using app::OpenDialog;
using app::PendingAction;
using app::SearchWindow;
using app::SecretField;
using app::SteadyTime;
using app::archive_view;
using app::load_settings;
using app::new_create_dialog;
using app::save_settings;
using app::saved_language;
using app::start_job;
using app::update_job;
using lang::LanguageItem;
using lang::active_language;
using lang::language_list;
using lang::set_language;

namespace {

using namespace std::chrono_literals;

class AppFrame : public testing::HeadlessTest {
 protected:
  AppFrame() : env_("veltrix-app-frame") {
    app_.services.monotonic_now = [this] { return mono_; };
    // Stand-ins that record which hooks were drawn, in order.
    views_.create_dialog = [this](CreateDialog&, bool, bool, DialogChoice& c) { drawn_.push_back("create"), c = create_; };
    views_.open_dialog = [this](const fs::path&, OpenDialog&, bool pw, bool totp, DialogChoice& c) {
      drawn_.push_back(std::string("open ") + (pw ? "pw" : "-") + (totp ? " totp" : " -"));
      c = open_;
    };
    views_.progress_dialog = [this](const Job&, const std::optional<vltx::archive::Progress>&, bool& cancel) {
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
  ~AppFrame() override { on_close(app_, testing::kCeiling); }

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
    if (password) view.header.password = vltx::crypto::Argon2Params{};
    view.header.unlock_at = vltx::base::Instant::from_unix(4'000'000'000);  // not due: no automatic attempt
    app_.location = std::move(view);
  }
  // A job that waits until released.
  void start_waiting_job(bool silent) {
    release_ = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(start_job(app_, "работа", silent, [r = release_](JobContext& ctx) {
      while (!r->load()) std::this_thread::sleep_for(2ms);
      ctx.send(app::job_result::Done{"ok"});
    }));
  }

  testing::LanguageSandbox env_;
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

TEST_F(AppFrame, TheToolbarIsGivenTheStateOfTheFrame) {
  std::optional<menus::ToolbarState> given;
  views_.toolbar_panel = [&given](const menus::ToolbarState& s, AppState&, FrameContext&, menus::MenuChoice&) { given = s; };
  const fs::path folder = env_.root() / "folder";
  fs::create_directories(folder);
  app_.location = FolderLocation{folder};
  app_.listing = {ListEntry{"a.txt", FileSystemTarget{folder / "a.txt"}}, ListEntry{"b.VLTX", FileSystemTarget{folder / "b.VLTX"}}};
  app_.selection = {1};
  run();
  ASSERT_TRUE(given);
  EXPECT_TRUE(given->archive_selected);  // the extension in any letter case
  EXPECT_TRUE(given->rows_selected);
  EXPECT_FALSE(given->in_archive);
  EXPECT_FALSE(given->job_running);

  // An archive whose rows are known but that the core has not opened: no
  // session to test or add to, so not open.
  show_archive(false);
  archive_view(app_)->entries.emplace();
  app_.listing.clear();
  app_.selection.clear();
  run();
  EXPECT_TRUE(given->in_archive);
  EXPECT_FALSE(given->archive_open);
  EXPECT_FALSE(given->archive_selected);
  EXPECT_FALSE(given->rows_selected);
}

// A panel's choice is carried out once every panel is drawn: the panels
// below it still draw the place it was made in.
TEST_F(AppFrame, ThePanelsChoicesAreCarriedOutAfterAllPanels) {
  const fs::path inner = env_.root() / "outer" / "inner";
  fs::create_directories(inner);
  browser::install_services(app_);
  browser::open_folder(app_, inner);
  views_.address_panel = [](bool, AppState&, FrameContext&, browser::AddressChoice& c) { c.up = true; };
  fs::path drawn;
  views_.central_panel = [&drawn](AppState& a, FrameContext&, browser::CentralChoice&) {
    drawn = std::get<FolderLocation>(a.location).path;
  };
  run();
  EXPECT_EQ(drawn, inner);
  ASSERT_TRUE(std::holds_alternative<FolderLocation>(app_.location));
  EXPECT_EQ(std::get<FolderLocation>(app_.location).path, env_.root() / "outer");
}

// The menu bar, the toolbar and the wizard report what was chosen; the work
// (favourites and settings written, folders read, native dialogs asked) is
// done once every panel is drawn, in the order the choices name.
TEST_F(AppFrame, TheMenusChoicesAreCarriedOutAfterAllPanels) {
  const fs::path folder = env_.root() / "shown";
  fs::create_directories(folder / "sub");
  browser::install_services(app_);
  browser::open_folder(app_, folder);
  std::vector<std::string> seen;
  views_.central_panel = [&](AppState& a, FrameContext&, browser::CentralChoice&) {
    seen.push_back(std::to_string(a.favorites.size()) + (a.dark ? " dark" : " light"));
  };

  views_.top_panel = [](AppState&, FrameContext&, menus::MenuChoice& c) { c.dark = true; };
  views_.toolbar_panel = [](const menus::ToolbarState&, AppState&, FrameContext&, menus::MenuChoice& c) {
    c.command = menus::Command::AddCurrentFolder;
  };
  run();
  EXPECT_EQ(seen, std::vector<std::string>{"0 light"});
  EXPECT_TRUE(app_.dark);
  ASSERT_EQ(app_.favorites, std::vector<fs::path>{folder});
  EXPECT_EQ(app::saved_dark(load_settings()), true);

  // A favourite opened from the menu is read after the panels drew the old folder.
  views_.toolbar_panel = nullptr;
  views_.top_panel = [&](AppState&, FrameContext&, menus::MenuChoice& c) { c.open_favourite = folder / "sub"; };
  run();
  EXPECT_EQ(seen.back(), "1 dark");
  EXPECT_EQ(std::get<FolderLocation>(app_.location).path, folder / "sub");

  // A wizard card's native dialog is asked after the wizard closed.
  views_.top_panel = nullptr;
  bool wizard_open_when_asked = true;
  app_.services.open_files_dialog = [&](const std::string&) {
    wizard_open_when_asked = app_.wizard_open;
    return desktop::DialogPick{};
  };
  views_.wizard = [](FrameContext&, bool& close, std::optional<menus::WizardChoice>& c) {
    close = true;
    c = menus::WizardChoice::LockFiles;
  };
  app_.wizard_open = true;
  run();
  EXPECT_FALSE(wizard_open_when_asked);
}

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
  app_.create_dialog->archive_name = app::PathField::typed("x");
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
  app_.create_dialog->archive_name = app::PathField::typed((env_.root() / "new").string());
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
  EXPECT_TRUE(testing::wait_until([&] {
    run();
    return !app_.job;
  }, 2ms));
}

// The state report tells a window test what it waits for: the archive's
// listing, a job, and the dialogs the frame before showed.
TEST_F(AppFrame, TheStateReportNamesTheDialogsShownAndTheJob) {
  const auto line = [&](const std::string& key) {
    const std::string text = state_report_text(app_, 7, modals_.shown_last_frame());
    const std::size_t at = text.find("\n" + key + ":");
    return at == std::string::npos ? std::string("(none)") : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  app_.location = FolderLocation{env_.root()};
  run();
  EXPECT_EQ(line("opened"), "(none)") << "a folder is no archive";
  EXPECT_EQ(line("job"), "job: none");
  EXPECT_EQ(line("modals"), "modals:");

  show_archive(true);
  app_.open_dialog = OpenDialog{};
  app_.notice = NoticeDialog{"Ошибка", "текст"};
  run();
  EXPECT_EQ(line("opened"), "opened: 0");
  EXPECT_EQ(line("modals"), "modals: open notice") << "bottom to top";

  app_.open_dialog.reset();
  app_.notice.reset();
  start_waiting_job(false);
  mono_ += 150ms;
  run();
  run();
  EXPECT_EQ(line("job"), "job: running");
  EXPECT_EQ(line("modals"), "modals: progress");
  release_->store(true);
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
  ASSERT_TRUE(testing::wait_until([&] {
    update_job(app_);
    return !app_.job;
  }, 2ms));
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
  // The frame asks at some moment between `before` and `after`: the request
  // is 0.3 s and a margin of 5 ms from that moment, however long the frame
  // took.
  using Clock = runtime::RepaintScheduler::Clock;
  app_.services.utc_now = [] { return vltx::base::Instant::from_unix(1'800'000'000, 700'000'000); };
  Clock::time_point before = Clock::now();
  run();
  Clock::time_point after = Clock::now();
  EXPECT_EQ(title_, "x.vltx — Veltrix");
  ASSERT_TRUE(repaint_.deadline());
  EXPECT_GE(*repaint_.deadline(), before + 305ms);
  EXPECT_LE(*repaint_.deadline(), after + 305ms);
  repaint_.frame_started(Clock::now() + 1h);
  // Opened: nothing on screen changes by itself.
  archive_view(app_)->entries.emplace();
  run();
  EXPECT_FALSE(repaint_.deadline());
  // A job's progress, four times a second.
  start_waiting_job(true);
  before = Clock::now();
  run();
  after = Clock::now();
  ASSERT_TRUE(repaint_.deadline());
  EXPECT_GE(*repaint_.deadline(), before + 250ms);
  EXPECT_LE(*repaint_.deadline(), after + 250ms);
  release_->store(true);
}

TEST_F(AppFrame, LanguageMenuSwitchesAndSaves) {
  AppState& app = app_;
  app::LanguageChoice choice;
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
      draw_language_menu(choice);
      ImGui::End();
    });
    mouse_at(40, english_y);
    mouse_down(f == 2);  // pressed in frame 3, released in frame 4
  }
  // The menu only reports the click; the dispatcher switches and saves.
  EXPECT_EQ(choice.code, "en");
  EXPECT_NE(active_language(), "en");
  EXPECT_NE(saved_language(load_settings()), "en");
  app::carry_out(app, choice);
  EXPECT_EQ(active_language(), "en");
  EXPECT_EQ(saved_language(load_settings()), "en");
}

// ---- Typed passwords in memory -------------------------------------------------------------
//
// A password made at run time is typed character by character into the
// program's own dialogs, and the process's writable memory is read back
// through /proc/self/mem and searched for it as UTF-8 and as the toolkit's
// 16-bit characters. The test keeps the password only masked, and unmasks one
// character at a time while typing or comparing, so no copy of its own is found.

// A password of letters and digits, held masked.
class MaskedPassword {
 public:
  static constexpr std::size_t kLength = 28;
  MaskedPassword() {
    static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device rd;
    mask_ = static_cast<std::uint8_t>(0x80 | (rd() & 0x7F));
    for (auto& b : masked_) b = static_cast<std::uint8_t>(kAlphabet[rd() % (sizeof kAlphabet - 1)]) ^ mask_;
  }
  char at(std::size_t i) const { return static_cast<char>(masked_[i] ^ mask_); }

 private:
  std::array<std::uint8_t, kLength> masked_{};
  std::uint8_t mask_ = 0;
};

// How often the password appears in the process's writable memory, as UTF-8
// bytes and as 16-bit little-endian characters.
struct Copies {
  int utf8 = 0;
  int utf16 = 0;
};

Copies count_copies(const MaskedPassword& pw) {
  constexpr std::size_t kChunk = 1 << 20;
  constexpr std::size_t kOverlap = 2 * MaskedPassword::kLength;
  // The reading buffer is a mapping of its own, left out of the search.
  void* raw = ::mmap(nullptr, kChunk + kOverlap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::runtime_error("mmap");
  auto* buf = static_cast<unsigned char*>(raw);
  const auto buf_begin = reinterpret_cast<std::uintptr_t>(buf), buf_end = buf_begin + kChunk + kOverlap;
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) throw std::runtime_error("/proc/self/mem");

  // The writable mappings, read before any is searched.
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
  {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      std::istringstream in(line);
      std::string span, perms;
      in >> span >> perms;
      if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
      const auto dash = span.find('-');
      const std::uintptr_t begin = std::stoull(span.substr(0, dash), nullptr, 16);
      const std::uintptr_t end = std::stoull(span.substr(dash + 1), nullptr, 16);
      if (end <= buf_begin || begin >= buf_end) {
        ranges.emplace_back(begin, end);
      } else {
        if (begin < buf_begin) ranges.emplace_back(begin, buf_begin);
        if (end > buf_end) ranges.emplace_back(buf_end, end);
      }
    }
  }

  Copies found;
  const std::size_t n = MaskedPassword::kLength;
  for (const auto& [begin, end] : ranges) {
    for (std::uintptr_t at = begin; at < end; at += kChunk) {
      const std::size_t want = std::min<std::uintptr_t>(kChunk + kOverlap, end - at);
      const ssize_t got = ::pread(mem, buf, want, static_cast<off_t>(at));
      if (got <= 0) break;
      const auto size = static_cast<std::size_t>(got);
      // Matches starting inside this chunk only: the overlap is the next one's.
      const std::size_t starts = std::min(size, kChunk);
      for (std::size_t i = 0; i < starts; ++i) {
        if (buf[i] != static_cast<unsigned char>(pw.at(0))) continue;
        bool utf8 = i + n <= size, utf16 = i + 2 * n <= size;
        for (std::size_t k = 0; k < n && (utf8 || utf16); ++k) {
          const auto c = static_cast<unsigned char>(pw.at(k));
          if (utf8 && buf[i + k] != c) utf8 = false;
          if (utf16 && (buf[i + 2 * k] != c || buf[i + 2 * k + 1] != 0)) utf16 = false;
        }
        found.utf8 += utf8;
        found.utf16 += utf16;
      }
    }
  }
  ::close(mem);
  vltx::base::wipe(buf, kChunk + kOverlap);
  ::munmap(raw, kChunk + kOverlap);
  return found;
}

// The frame with the program's own dialogs, and a way to give the keyboard
// to the n-th field of one (as a Tab would).
class SecretMemory : public AppFrame {
 protected:
  SecretMemory() {
    EXPECT_TRUE(set_language("en"));
    const Views own = default_views();
    views_.create_dialog = [this, own](CreateDialog& d, bool dark, bool busy, DialogChoice& c) {
      focus_here();
      own.create_dialog(d, dark, busy, c);
    };
    views_.open_dialog = [this, own](const fs::path& a, OpenDialog& d, bool pw, bool totp, DialogChoice& c) {
      focus_here();
      own.open_dialog(a, d, pw, totp, c);
    };
  }

  void focus_here() {
    if (focus_) ImGui::SetKeyboardFocusHere(*focus_);
    focus_.reset();
  }
  // Gives the keyboard to the `n`-th field of the dialog on top.
  void focus_field(int n) {
    ImGui::ClearActiveID();  // as a click beside the fields: the field being edited lets go
    run();
    for (int attempt = 0; attempt < 3; ++attempt) {
      focus_ = n;
      run();
      run();
      if (GImGui->ActiveId != 0) return;
    }
  }
  void type(char c) {
    ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    run();
  }
  void press(ImGuiKey_ key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[key] = kFirstKey + key;
    io.KeysDown[kFirstKey + key] = true;
    run();
    io.KeysDown[kFirstKey + key] = false;
    run();
  }
  // Gives the keyboard to the dialog's field that edits `field`: the fields
  // are tried in turn with a harmless character, taken out again.
  void focus(const std::function<SecretField&()>& field) {
    for (int n = 0; n < 40; ++n) {
      focus_field(n);
      if (GImGui->ActiveId == 0) continue;
      const std::string before(field().view());
      press(ImGuiKey_End);  // the focus selected the text: typing would replace it
      type('#');
      const bool found = field().view() == before + "#";
      press(ImGuiKey_Backspace);
      if (found) {
        ASSERT_EQ(field().view(), before);
        return;
      }
    }
    FAIL() << "no field takes the typing";
  }
  void type_password(const MaskedPassword& pw) {
    for (std::size_t i = 0; i < MaskedPassword::kLength; ++i) type(pw.at(i));
  }
  // Escape dismisses the dialog while the keyboard is in a secret field; a
  // few frames later no copy of the password is left.
  void expect_no_copy_after_escape(const MaskedPassword& pw, const std::function<bool()>& dialog_open) {
    run({{runtime::keys::escape, 0}});
    ASSERT_FALSE(dialog_open());
    run();
    run();
    const Copies closed = count_copies(pw);
    EXPECT_EQ(closed.utf8, 0);
    EXPECT_EQ(closed.utf16, 0);
  }

  std::optional<int> focus_;
  static constexpr int kFirstKey = 300;
};

// The creation dialog: the password and its repetition are each held once
// while the dialog is open (the toolkit's copy goes when the keyboard moves
// on, to the other password field or to a plain one), and not at all after
// the dialog was dismissed.
TEST_F(SecretMemory, TheCreationDialogKeepsNoCopyOfATypedPassword) {
  const MaskedPassword pw;
  app_.location = FolderLocation{env_.root()};
  app_.create_dialog = new_create_dialog({env_.root() / "a.txt"}, vltx::base::system_now());
  run();
  const auto password = [this]() -> SecretField& { return app_.create_dialog->password; };
  const auto repeat = [this]() -> SecretField& { return app_.create_dialog->password_repeat; };

  focus(password);
  type_password(pw);
  EXPECT_EQ(count_copies(pw).utf8, 2) << "the field and the toolkit's edit buffer";
  focus(repeat);
  type_password(pw);
  focus_field(0);  // a plain field
  run();
  const Copies open = count_copies(pw);
  EXPECT_EQ(open.utf8, 2) << "the two fields only";
  EXPECT_EQ(open.utf16, 0);

  focus(repeat);  // the keyboard in a secret field as the dialog goes
  expect_no_copy_after_escape(pw, [this] { return app_.create_dialog.has_value(); });
}

// The open dialog: the password typed and the dialog cancelled while the
// field still has the keyboard.
TEST_F(SecretMemory, TheOpenDialogKeepsNoCopyOfATypedPassword) {
  const MaskedPassword pw;
  show_archive(true);
  archive_view(app_)->header.totp = true;
  app_.open_dialog = OpenDialog{};
  run();
  const auto password = [this]() -> SecretField& { return app_.open_dialog->password; };
  const auto secret = [this]() -> SecretField& { return app_.open_dialog->secret; };

  focus(password);
  type_password(pw);
  focus(secret);
  run();
  EXPECT_EQ(count_copies(pw).utf8, 1) << "the field only";
  focus(password);
  expect_no_copy_after_escape(pw, [this] { return app_.open_dialog.has_value(); });
}

}  // namespace
}  // namespace veltrix::shell
