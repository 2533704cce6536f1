// The wizard's records, worker and transitions, without a window. Engines
// are stand-ins that the tests release when they choose.
#include "ui/state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/file.hpp"
#include "win/test_home.hpp"

namespace setup::ui {

using install::InstallError;
using install::RunReport;
using install::ProgressCallback;
using install::SetupArgs;
using install::SetupOptions;
using install::SetupTexts;
using install::default_install_folder;
using install::english_texts;
using install::refused_folder_text;
using install::russian_texts;
using vltx::base::Err;
using vltx::base::Result;

namespace {

using namespace std::chrono_literals;

class WizardState : public win::TempHome {
 protected:
  // Each call builds a fresh ExitSlot and stores it in slot_, so slot_ always belongs to the state
  // made last; tests that make several states read the slot only after their latest make. The page
  // string goes through the environment, as a forced page number would, and the texts default to
  // English.
  std::unique_ptr<SetupState> make(const SetupArgs& args = {}, std::optional<std::string> page = std::nullopt,
                                   std::optional<fs::path> existing = std::nullopt,
                                   const SetupTexts& texts = english_texts()) {
    WizardEnvironment env;
    env.page = std::move(page);
    slot_ = std::make_shared<ExitSlot>();
    return make_setup_state(args, existing, texts, slot_, env);
  }

  // Engines that report once and then wait for the test's answer.
  void use_gated_engines(SetupState& s) {
    // A promise can be set only once, so every run that a test releases needs its own call here;
    // this is why the retry paths call use_gated_engines again before pressing Retry or Install.
    gate_ = std::make_shared<std::promise<WorkerOutcome>>();
    // The future is shared because both engine lambdas hold it, and a plain std::future could be
    // read only once.
    auto future = std::make_shared<std::shared_future<WorkerOutcome>>(gate_->get_future().share());
    // The install engine reports half progress with the copying text, then blocks on the gate. It
    // returns the released report when ok is set, and the released error otherwise.
    s.engines.install = [future](const SetupOptions&, const SetupTexts& t, const ProgressCallback& p)
        -> Result<RunReport, InstallError> {
      p(0.5f, t[kTextCopying]);
      WorkerOutcome o = future->get();
      if (o.ok) return o.report;
      return Err(o.error);
    };
    // The uninstall engine behaves the same way but reports the removing text, so removal tests
    // can tell the two apart.
    s.engines.uninstall = [future](const fs::path&, const SetupTexts& t, const ProgressCallback& p)
        -> Result<RunReport, InstallError> {
      p(0.5f, t[kTextRemovingFiles]);
      WorkerOutcome o = future->get();
      if (o.ok) return o.report;
      return Err(o.error);
    };
  }
  // This unblocks whichever engine is waiting on the current gate. A second call without a new
  // use_gated_engines would set the same promise twice, which std::promise rejects by throwing.
  void release(WorkerOutcome outcome) { gate_->set_value(std::move(outcome)); }

  // Waits until the worker has written its outcome, then takes it. The real
  // engines can take long on a loaded machine: the bound only keeps a hung
  // worker from hanging the test.
  static void finish_run(SetupState& s) {
    // The worker counts as finished once worker_running sees the progress record gone or done;
    // only after that does take_outcome move the worker's result onto the page.
    ASSERT_TRUE(win::wait_until([&] { return !worker_running(s.progress); }));
    take_outcome(s);
  }

  // Waits until the worker waits for another installer to end.
  static bool wait_for_waiting(const SetupState& s) { return win::wait_until([&] { return worker_waiting(s); }); }

  // This flattens the button bar into ordered (action, enabled) pairs, so one EXPECT_EQ checks
  // both the order and the enabled state of every button.
  static std::vector<std::pair<ButtonAction, bool>> bar(const SetupState& s) {
    std::vector<std::pair<ButtonAction, bool>> out;
    for (const ButtonSpec& b : buttons_for(s)) out.emplace_back(b.action, b.enabled);
    return out;
  }

  // This is the exit slot handed to the state made last; Finish writes into it what should be
  // launched.
  std::shared_ptr<ExitSlot> slot_;
  // This is the gate of the most recent use_gated_engines call; release sets it.
  std::shared_ptr<std::promise<WorkerOutcome>> gate_;
};

// Parsing accepts plain decimal digits with at most one leading plus. It refuses a minus sign,
// surrounding spaces, a bare plus and any value past UINT64_MAX. The largest value,
// 18446744073709551615, parses; one more overflows and yields no page.
TEST(WizardParsing, ForcedPageNumbers) {
  const struct {
    std::string_view value;
    std::optional<std::uint64_t> page;
  } cases[] = {
      {"0", 0},  {"9", 9},  {"+2", 2},   {"18446744073709551615", UINT64_MAX},
      {"-1", {}}, {"", {}}, {"2 ", {}}, {" 2", {}}, {"+", {}}, {"x", {}}, {"18446744073709551616", {}}, {"++1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_forced_page(c.value), c.page) << "'" << c.value << "'";
}

// Only the exact words "dark" and "light" override the system. Any other value, including "Dark"
// with a capital, and no value at all fall back to the system flag given as the second argument.
TEST(WizardParsing, ThemeChoice) {
  EXPECT_TRUE(choose_dark(std::string("dark"), false));
  EXPECT_FALSE(choose_dark(std::string("light"), true));
  EXPECT_TRUE(choose_dark(std::string("Dark"), true)) << "not exactly dark: the system's";
  EXPECT_FALSE(choose_dark(std::string("Dark"), false));
  EXPECT_FALSE(choose_dark(std::nullopt, false));
  EXPECT_TRUE(choose_dark(std::nullopt, true));
}

// A valid folder must be absolute and must not come down to the root. For example "/a/.."
// normalises to "/" and is refused. It must also be valid UTF-8; a single name such as "/X" is
// enough.
TEST(WizardParsing, FolderField) {
  const struct {
    std::string_view text;
    bool valid;
  } cases[] = {{"/", false}, {"//", false}, {"", false}, {"Programs/Veltrix", false}, {"x", false},
               {"/X", true},  {"/opt/Veltrix/", true}, {"/home/u/my programs/Veltrix", true},
               {"/a/..", false},  // the root again
               {"/home/h\xe9l\xe8ne/Veltrix", false}};  // no UTF-8 text
  for (const auto& c : cases) EXPECT_EQ(folder_text_valid(c.text), c.valid) << "'" << c.text << "'";
  // The line under the field says which.
  EXPECT_EQ(refused_folder_text("/", russian_texts()), std::string(russian_texts()[kTextFolderNotFull]));
  EXPECT_EQ(refused_folder_text("/home/h\xe9l\xe8ne/Veltrix", russian_texts()),
            std::string(russian_texts()[kTextFolderNotText]));

  // A picked folder gets "Veltrix" appended unless its last name already matches that name in any
  // letter case. A trailing slash is dropped first. "Veltrix2" does not match, so it gains a
  // child.
  const struct {
    fs::path picked, folder;
  } picks[] = {{"/apps", "/apps/Veltrix"},
               {"/apps/VELTRIX", "/apps/VELTRIX"},
               {"/apps/veltrix/", "/apps/veltrix"},
               {"/", "/Veltrix"},
               {"/apps/Veltrix2", "/apps/Veltrix2/Veltrix"}};
  for (const auto& p : picks) EXPECT_EQ(picked_install_folder(p.picked), p.folder) << p.picked;
}

TEST(WizardParsing, ComposedTexts) {
  // 65222677 bytes divided by 1048576 is about 62.20, so sizes are shown in binary megabytes with
  // one decimal. The Russian text uses a comma as its decimal mark.
  EXPECT_EQ(space_required_text(65222677, english_texts()), "Space required: 62.2 MB");
  EXPECT_EQ(space_required_text(65222677, russian_texts()), "Требуется на диске: 62,2 МБ");
  EXPECT_EQ(space_required_text(0, english_texts()), "Space required: 0.0 MB");
  // The fraction is scaled to a whole percent: 0.62 gives 62% and 1.0 gives 100%.
  EXPECT_EQ(percent_text(0.62f), "62%");
  EXPECT_EQ(percent_text(0.01f), "1%");
  EXPECT_EQ(percent_text(0.0f), "0%");
  EXPECT_EQ(percent_text(1.0f), "100%");

  for (const SetupTexts* t : {&english_texts(), &russian_texts()}) {
    // Both languages must split this text into the same four paragraphs, and only the third is
    // marked important.
    const auto paragraphs = split_paragraphs((*t)[33]);
    ASSERT_EQ(paragraphs.size(), 4u);
    EXPECT_FALSE(is_important_paragraph(paragraphs[0]));
    EXPECT_FALSE(is_important_paragraph(paragraphs[1]));
    EXPECT_TRUE(is_important_paragraph(paragraphs[2]));
    EXPECT_FALSE(is_important_paragraph(paragraphs[3]));
  }
}

// The step index depends on the flow. A page that the given flow does not contain falls back to
// index 0 instead of failing.
TEST(WizardParsing, FlowsAndSteps) {
  EXPECT_EQ(step_index(false, SetupPage::Options), 2u);
  EXPECT_EQ(step_index(true, SetupPage::Removed), 2u);
  EXPECT_EQ(step_index(true, SetupPage::Options), 0u) << "a page outside the flow";
  // The removal flow shows three step captions, given here as text indices in their display order.
  EXPECT_EQ(std::vector<std::size_t>(step_texts(true).begin(), step_texts(true).end()),
            (std::vector<std::size_t>{11, 12, 10}));
}

TEST_F(WizardState, StartValuesAndForcedPages) {
  // A fresh install state starts on Welcome. It has launch ticked, the default folder in the field
  // and no progress record.
  auto s = make();
  EXPECT_EQ(s->page, SetupPage::Welcome);
  EXPECT_FALSE(s->page_forced);
  EXPECT_FALSE(s->is_update);
  EXPECT_TRUE(s->launch_after_finish);
  EXPECT_EQ(s->folder_text, default_install_folder().string());
  EXPECT_FALSE(s->progress);

  // An out-of-range number such as "9" lands on the last page of the flow: Finish for install and
  // Removed for removal. Strings that do not parse leave Welcome and are not counted as forced.
  const struct {
    bool uninstall;
    std::string page;
    SetupPage shown;
    bool forced;
  } cases[] = {
      {false, "9", SetupPage::Finish, true},      {true, "9", SetupPage::Removed, true},
      {false, "+2", SetupPage::Options, true},    {false, "-1", SetupPage::Welcome, false},
      {false, "", SetupPage::Welcome, false},     {false, "2 ", SetupPage::Welcome, false},
      {true, "0", SetupPage::ConfirmUninstall, true},
  };
  for (const auto& c : cases) {
    SetupArgs args;
    args.uninstall = c.uninstall;
    auto forced = make(args, c.page);
    EXPECT_EQ(forced->page, c.shown) << c.page;
    EXPECT_EQ(forced->page_forced, c.forced) << c.page;
  }

  // A forced running page gets a made-up progress record, so it can be drawn without an engine;
  // Installing shows 0.62 with the copying text.
  auto installing = make({}, "3");
  ASSERT_TRUE(installing->progress);
  EXPECT_FLOAT_EQ(installing->progress->fraction, 0.62f);
  EXPECT_EQ(installing->progress->step_text, "Copying files…");
  EXPECT_FALSE(close_refused(*installing)) << "a forced page can always be closed";

  SetupArgs removal;
  removal.uninstall = true;
  // The removal page uses the texts passed in, so its step text comes from the Russian table.
  auto removing = make(removal, "1", std::nullopt, russian_texts());
  ASSERT_TRUE(removing->progress);
  EXPECT_EQ(removing->progress->step_text, russian_texts()[kTextRemovingFiles]);
  // With no known installation, a forced removal page fills in the default folder, so the page has
  // something to name.
  EXPECT_EQ(removing->existing_install, default_install_folder()) << "a forced removal page shows the default folder";
  EXPECT_FALSE(make(removal)->existing_install) << "only forced pages invent a folder";
}

// The command line's folder fills the field, but its desktop and no-association switches do not
// reach the options the page starts with.
TEST_F(WizardState, CommandLineFolderButNotItsSwitches) {
  SetupArgs args;
  args.dir = root_ / "elsewhere" / "Veltrix";
  args.desktop = true;
  args.no_assoc = true;
  auto s = make(args);
  EXPECT_EQ(s->folder_text, args.dir->string());
  EXPECT_FALSE(s->chosen_options.desktop);
  EXPECT_TRUE(s->chosen_options.assoc);
}

TEST_F(WizardState, ButtonsAndBackAndForth) {
  auto s = make();
  using A = ButtonAction;
  using Bar = std::vector<std::pair<ButtonAction, bool>>;
  // Welcome offers Cancel and Next. press_button returns true only when the press ends the wizard,
  // as Cancel and Finish do further down; moving between pages returns false.
  EXPECT_EQ(bar(*s), (Bar{{A::Cancel, true}, {A::Next, true}}));
  EXPECT_FALSE(press_button(*s, A::Next));
  EXPECT_EQ(s->page, SetupPage::Terms);
  EXPECT_EQ(bar(*s), (Bar{{A::Cancel, true}, {A::Agree, true}, {A::Back, true}}));
  press_button(*s, A::Back);
  EXPECT_EQ(s->page, SetupPage::Welcome);
  press_button(*s, A::Next);
  press_button(*s, A::Agree);
  EXPECT_EQ(s->page, SetupPage::Options);

  // An invalid folder keeps Install disabled, and a click on it does nothing.
  s->folder_text = "Programs/Veltrix";
  EXPECT_EQ(bar(*s), (Bar{{A::Cancel, true}, {A::Install, false}, {A::Back, true}}));
  EXPECT_FALSE(press_button(*s, A::Install));
  EXPECT_EQ(s->page, SetupPage::Options);
  EXPECT_FALSE(s->progress);
  press_button(*s, A::Back);
  EXPECT_EQ(s->page, SetupPage::Terms);
  EXPECT_EQ(s->folder_text, "Programs/Veltrix") << "the typed folder is kept across Back";
  EXPECT_TRUE(press_button(*s, A::Cancel));
  // A press on a button that the page does not show is ignored and returns false.
  EXPECT_FALSE(press_button(*s, A::Finish)) << "a button the page does not offer";
}

TEST_F(WizardState, InstallRunFailsThenRetriesAndFinishes) {
  auto s = make();
  use_gated_engines(*s);
  s->page = SetupPage::Options;
  s->folder_text = (root_ / "target" / "Veltrix").string();
  // Install copies the parsed field into chosen_options.folder before the worker starts. While the
  // engine runs, the only button is a disabled Cancel and closing the window is refused.
  press_button(*s, ButtonAction::Install);
  EXPECT_EQ(s->page, SetupPage::Installing);
  EXPECT_EQ(s->chosen_options.folder, root_ / "target" / "Veltrix");
  EXPECT_TRUE(worker_running(s->progress));
  EXPECT_TRUE(close_refused(*s));
  EXPECT_EQ(bar(*s), (std::vector<std::pair<ButtonAction, bool>>{{ButtonAction::Cancel, false}}));
  EXPECT_FALSE(press_button(*s, ButtonAction::Cancel)) << "Cancel is disabled while the engine runs";

  // A failed run keeps the page and clears the progress record. It sets error_text and offers
  // Cancel, Retry and Back, and from then on the window may close.
  release({false, {}, InstallError::running()});
  finish_run(*s);
  EXPECT_EQ(s->page, SetupPage::Installing);
  EXPECT_EQ(s->error_text, std::string(english_texts()[kTextRunning]));
  EXPECT_FALSE(s->progress);
  EXPECT_FALSE(close_refused(*s));
  EXPECT_EQ(bar(*s), (std::vector<std::pair<ButtonAction, bool>>{
                         {ButtonAction::Cancel, true}, {ButtonAction::Retry, true}, {ButtonAction::Back, true}}));

  use_gated_engines(*s);
  // Retry clears the old error at once and starts a new progress record.
  press_button(*s, ButtonAction::Retry);
  EXPECT_FALSE(s->error_text);
  ASSERT_TRUE(s->progress);
  {
    // The fresh record shows "Checking…" at 0 % before the engine's first report.
    std::lock_guard lock(s->progress->mutex);
    // The lock is needed because the worker may write step_text at the same moment. Either text is
    // accepted, since the engine's first report may already have landed.
    EXPECT_TRUE(s->progress->step_text == english_texts()[kTextChecking] ||
                s->progress->step_text == english_texts()[kTextCopying]);
  }
  release({false, {}, InstallError::failed("/x: Permission denied (os error 13)")});
  finish_run(*s);
  // A failure with a message is shown after the localised heading, on its own line.
  EXPECT_EQ(s->error_text, "Installation could not be completed:\n/x: Permission denied (os error 13)");

  // Back from a failed run returns to Options and drops the error text.
  press_button(*s, ButtonAction::Back);
  EXPECT_EQ(s->page, SetupPage::Options);
  EXPECT_FALSE(s->error_text);

  // Links asked for in a ~/.local/bin that is not on PATH yet: the last
  // page says so.
  set("PATH", "/usr/bin:/bin");
  s->chosen_options.add_to_path = true;
  use_gated_engines(*s);
  press_button(*s, ButtonAction::Install);
  release({true, {}, {}});
  finish_run(*s);
  EXPECT_EQ(s->page, SetupPage::Finish);
  ASSERT_TRUE(s->finish_note);
  EXPECT_TRUE(s->finish_note->starts_with((home_ / ".local/bin").string() + " is not on PATH")) << *s->finish_note;
  EXPECT_TRUE(press_button(*s, ButtonAction::Finish));
  // The program launched after Finish is the Veltrix executable inside the chosen folder.
  EXPECT_EQ(slot_->action.launch, root_ / "target" / "Veltrix" / "Veltrix");
}

// The last page promises the menu and the double click only when the run
// made both, and names what it kept instead.
TEST_F(WizardState, TheLastPageClaimsOnlyWhatTheInstallMade) {
  const std::string kept = "Veltrix is not in the applications menu: /h/Veltrix.desktop is not Veltrix's";
  struct Case {
    bool in_menu, associated;
    std::vector<std::string> notes;
  } cases[] = {{true, true, {}}, {false, true, {kept}}, {true, false, {}}};
  for (const auto& c : cases) {
    auto s = make();
    s->page = SetupPage::Options;
    s->folder_text = (root_ / "target" / "Veltrix").string();
    use_gated_engines(*s);
    press_button(*s, ButtonAction::Install);
    RunReport report;
    report.notes = c.notes;
    report.in_menu = c.in_menu;
    report.associated = c.associated;
    release({true, report, {}});
    finish_run(*s);
    EXPECT_EQ(s->page, SetupPage::Finish);
    EXPECT_EQ(s->finish_claims, c.in_menu && c.associated);
    EXPECT_EQ(s->finish_note, c.notes.empty() ? std::nullopt : std::optional<std::string>(kept + "."));
  }
}

// A folder of the user's is refused on its page: Install stays off until
// the folder changes, and nothing is started.
TEST_F(WizardState, AFolderOfTheUsersIsRefusedOnItsPage) {
  // A program of the user's under one of our names is no installation: a
  // copy of /bin/true stands in for the user's own build.
  const std::string elf = slurp("/bin/true");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {"project", {{"notes.txt", "mine"}}},
      {"own vltx", {{"vltx", elf}, {"LICENSE.txt", "MIT"}, {"lang/en.json", "{}"}, {"lang/de.json", "{}"}}},
      {"own Veltrix", {{"Veltrix", elf}, {"LICENSE.txt", "MIT"}}},
      {"own Veltrix-Setup", {{"Veltrix-Setup", elf}, {"lang/en.json", "{}"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = make();
    // This engine must never be reached: the refusal has to stop Install before any worker starts.
    s->engines.install = [](const SetupOptions&, const SetupTexts&, const ProgressCallback&)
        -> Result<RunReport, InstallError> {
      ADD_FAILURE() << "no engine runs for a folder of the user's";
      return RunReport{};
    };
    const fs::path project = root_ / c.name;
    // Each case fills the folder with files that are not an installation of ours, including real
    // executables under our names.
    for (const auto& [name, text] : c.files) spit(project / name, text);
    s->page = SetupPage::Options;
    s->folder_text = project.string();
    // Said as soon as the folder is typed: Install is off before any click.
    look_at_folder(*s);
    ASSERT_TRUE(folder_refusal_text(*s));
    EXPECT_EQ(*folder_refusal_text(*s), project.string() +
                                            ": this folder is not empty and holds no Veltrix installation. Choose an "
                                            "empty or new folder.");
    EXPECT_EQ(bar(*s)[1], (std::pair{ButtonAction::Install, false}));
    EXPECT_FALSE(press_button(*s, ButtonAction::Install));
    EXPECT_EQ(s->page, SetupPage::Options);
    // A worker that is not joinable proves that no thread was started.
    EXPECT_FALSE(s->worker.joinable());
    // Editing the field clears the stored refusal at once, even before the folder is looked at
    // again.
    s->folder_text = (project / "Veltrix").string();
    EXPECT_FALSE(folder_refusal_text(*s));
    look_at_folder(*s);
    EXPECT_FALSE(folder_refusal_text(*s));
    EXPECT_EQ(bar(*s)[1], (std::pair{ButtonAction::Install, true}));
  }
}

// The folder the page starts with is looked at too: a default folder that
// holds the user's notes is refused under the field before anything is
// pressed. A folder that fills after it was typed is refused on Install.
TEST_F(WizardState, TheFolderThePageStartsWithIsLookedAt) {
  auto s = make();
  const fs::path folder(s->folder_text);
  // The default folder is refused as soon as it holds a file of the user's.
  spit(folder / "notes.txt", "mine");
  s->page = SetupPage::Options;
  look_at_folder(*s);
  ASSERT_TRUE(folder_refusal_text(*s));
  EXPECT_EQ(bar(*s)[1], (std::pair{ButtonAction::Install, false}));
  fs::remove(folder / "notes.txt");
  s->folder_text = (root_ / "new").string();
  look_at_folder(*s);
  EXPECT_EQ(bar(*s)[1], (std::pair{ButtonAction::Install, true}));
  // The folder is checked again on Install, so a file that appeared after the last look still
  // stops the run and sets the refusal.
  spit(root_ / "new" / "main.c", "int main(void) { return 0; }\n");
  EXPECT_FALSE(press_button(*s, ButtonAction::Install));
  EXPECT_TRUE(folder_refusal_text(*s));
}

// A folder that holds nothing but what a killed run of ours left under our
// temporary names takes the installation, as it does without the wizard.
TEST_F(WizardState, TheLeftoversOfItsOwnRunDoNotFillAFolder) {
  const fs::path folder = root_ / "Veltrix";
  // A file with our temporary-name pattern is the only content. The folder still takes the
  // installation, and no refusal is shown.
  spit(folder / vltx::platform::make_temp_name(".vltx.", ".setup-tmp"), "\x7f" "ELF");
  auto s = make();
  use_gated_engines(*s);
  s->page = SetupPage::Options;
  s->folder_text = folder.string();
  press_button(*s, ButtonAction::Install);
  EXPECT_EQ(s->page, SetupPage::Installing);
  EXPECT_FALSE(folder_refusal_text(*s));
  // The gated engine is released with a failure so that the worker ends before the state is
  // destroyed.
  release({false, {}, InstallError::failed("stopped by the test")});
  finish_run(*s);
}

// A run that waits for another installer can be left: Cancel is live and
// ends the wait, and so does closing the window.
TEST_F(WizardState, AWaitForAnotherInstallerCanBeLeft) {
  for (bool by_cancel : {true, false}) {
    auto s = make();
    // 0: not yet waiting, 1: waiting, 2: the wait was stopped.
    auto state = std::make_shared<std::atomic<int>>(0);
    s->engines.install = [state](const SetupOptions&, const SetupTexts& t, const ProgressCallback& p)
        -> Result<RunReport, InstallError> {
      p(0.02f, install::waiting_text(4242, t));
      *state = 1;
      while (*state == 1) std::this_thread::sleep_for(1ms);
      return Err(InstallError::stopped());
    };
    // waiting reports true only while the engine sits in its loop, which is what lets Cancel stay
    // live on this page.
    s->engines.waiting = [state] { return *state == 1; };
    // The compare-exchange moves 1 to 2 only, so only one stop takes effect, and a stop before the
    // wait began changes nothing and returns false.
    s->engines.stop_waiting = [state] {
      int one = 1;
      return state->compare_exchange_strong(one, 2);
    };
    s->page = SetupPage::Options;
    s->folder_text = (root_ / "new" / "Veltrix").string();
    press_button(*s, ButtonAction::Install);
    ASSERT_TRUE(wait_for_waiting(*s));
    {
      std::lock_guard lock(s->progress->mutex);
      EXPECT_EQ(s->progress->step_text, "Waiting for another Veltrix installer (process 4242) to finish…");
    }
    EXPECT_EQ(bar(*s), (std::vector<std::pair<ButtonAction, bool>>{{ButtonAction::Cancel, true}}));
    // Cancel while waiting ends the wizard; a close request is not refused either. Both paths must
    // have stopped the wait, as the check on state below shows.
    if (by_cancel)
      EXPECT_TRUE(press_button(*s, ButtonAction::Cancel));
    else
      EXPECT_FALSE(close_refused(*s));
    EXPECT_EQ(*state, 2);
    // The worker is joined before the state is dropped; its loop ends once state leaves 1.
    join_worker(*s);
  }
}

// Cancel on the waiting page while the other installer lets go of the lock:
// whichever comes first wins. A Cancel that closes the window leaves
// nothing installed; one that came too late is not taken, and the run goes
// on in the window that stays.
TEST_F(WizardState, ACancelThatClosesTheWindowInstallsNothing) {
  // A real engine and a real lock file are used. The lock is held with flock, so the run waits for
  // it until the descriptor is closed.
  int closed = 0, went_on = 0;
  // Sixteen tries with delays from 0 to 300 ms in 20 ms steps let Cancel come both before and
  // after the engine takes the freed lock. At least one try must close.
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const fs::path folder = root_ / ("try-" + std::to_string(i)) / "Veltrix";
    fs::create_directories(win::hive_lock_path().parent_path());
    const int held = ::open(win::hive_lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto s = make();
    s->page = SetupPage::Options;
    s->folder_text = folder.string();
    press_button(*s, ButtonAction::Install);
    ASSERT_TRUE(wait_for_waiting(*s));
    ::close(held);  // the other installer ends...
    std::this_thread::sleep_for(std::chrono::milliseconds(i * 20));
    const bool closes = press_button(*s, ButtonAction::Cancel);  // ...as the user presses Cancel
    // The worker is joined and its outcome taken whatever the press returned, so both branches
    // look at a finished run.
    join_worker(*s);
    take_outcome(*s);
    if (closes) {
      ++closed;
      EXPECT_FALSE(fs::exists(folder));
      // An earlier try that went on may be registered; this one is not.
      EXPECT_NE(install::read_install_location(), std::optional<fs::path>(folder));
    } else {
      ++went_on;
      EXPECT_EQ(s->page, SetupPage::Finish) << s->error_text.value_or("");
      EXPECT_TRUE(fs::exists(folder / "vltx"));
    }
    // The state is destroyed before the next try opens and locks the lock file again.
    s.reset();
  }
  EXPECT_GT(closed, 0);
}

TEST_F(WizardState, LaunchOnlyWhenTickedAndNotForced) {
  // Launch needs the box ticked and a page that was not forced; here only the tick is missing.
  auto unticked = make({}, "4");
  unticked->page_forced = false;
  unticked->launch_after_finish = false;
  EXPECT_TRUE(press_button(*unticked, ButtonAction::Finish));
  EXPECT_FALSE(slot_->action.launch);

  // A forced Finish page never launches, even with the box ticked by default.
  auto forced = make({}, "4");
  EXPECT_TRUE(press_button(*forced, ButtonAction::Finish));
  EXPECT_FALSE(slot_->action.launch);
}

TEST_F(WizardState, ForcedInstallStartsNoEngine) {
  // A forced page's Install only moves to Installing. It shows the checking text at 0 and starts
  // no thread, and the window may be closed.
  auto s = make({}, "2");
  s->engines.install = [](const SetupOptions&, const SetupTexts&, const ProgressCallback&) -> Result<RunReport, InstallError> {
    ADD_FAILURE() << "no engine runs on a forced page";
    return RunReport{};
  };
  press_button(*s, ButtonAction::Install);
  EXPECT_EQ(s->page, SetupPage::Installing);
  ASSERT_TRUE(s->progress);
  EXPECT_EQ(s->progress->step_text, "Checking…");
  EXPECT_EQ(s->progress->fraction, 0.0f);
  EXPECT_FALSE(s->worker.joinable());
  EXPECT_FALSE(close_refused(*s));
}

TEST_F(WizardState, RemovalRunRetriesAndSaysWhatItFound) {
  SetupArgs args;
  args.uninstall = true;
  const fs::path folder = root_ / "installed" / "Veltrix";
  // Passing the existing folder makes the removal flow open on ConfirmUninstall with a known
  // installation.
  auto s = make(args, std::nullopt, folder);
  EXPECT_EQ(s->page, SetupPage::ConfirmUninstall);
  use_gated_engines(*s);
  press_button(*s, ButtonAction::Uninstall);
  EXPECT_EQ(s->page, SetupPage::Removing);
  release({false, {}, InstallError::running()});
  finish_run(*s);
  // Removal failures offer Cancel and Retry only; there is no page to go back to.
  EXPECT_EQ(bar(*s), (std::vector<std::pair<ButtonAction, bool>>{{ButtonAction::Cancel, true},
                                                                   {ButtonAction::Retry, true}}))
      << "no Back while removing";
  use_gated_engines(*s);
  press_button(*s, ButtonAction::Retry);
  RunReport report;
  // A report with only the registration removed makes the Removed page name the folder where no
  // files were found.
  report.registration_only = true;
  release({true, report, {}});
  finish_run(*s);
  EXPECT_EQ(s->page, SetupPage::Removed);
  EXPECT_EQ(s->finish_note,
            "no file of Veltrix was found in " + folder.string() + "; only its registration was removed.");
  EXPECT_TRUE(press_button(*s, ButtonAction::Close));

  // Without a known installation, Uninstall is refused and the page stays.
  auto unknown = make(args);
  EXPECT_FALSE(press_button(*unknown, ButtonAction::Uninstall)) << "Uninstall needs a known installation";
  EXPECT_EQ(unknown->page, SetupPage::ConfirmUninstall);
}

TEST_F(WizardState, RealEnginesThroughTheWorker) {
  // The worker with the real install engine into a temporary folder: its
  // reports reach the record, and the run ends on Finish.
  auto s = make();
  // The counter is atomic because the worker thread calls repaint while the test thread reads it.
  std::atomic<int> repaints{0};
  s->repaint = [&] { ++repaints; };
  s->page = SetupPage::Options;
  s->folder_text = (root_ / "real" / "Veltrix").string();
  press_button(*s, ButtonAction::Install);
  finish_run(*s);
  ASSERT_EQ(s->page, SetupPage::Finish) << s->error_text.value_or("");
  EXPECT_TRUE(fs::exists(root_ / "real" / "Veltrix" / "vltx"));
  // More than three repaints show that the engine's progress reports travel through the worker to
  // the window.
  EXPECT_GT(repaints.load(), 3);
  join_worker(*s);
}

// Browsing starts at the nearest existing ancestor of the typed folder. An empty or relative text
// gives no start folder.
TEST_F(WizardState, BrowseStartsAtTheNearestFolder) {
  fs::create_directories(root_ / "a");
  EXPECT_EQ(browse_start_folder((root_ / "a" / "b" / "Veltrix").string()), root_ / "a");
  EXPECT_EQ(browse_start_folder((root_ / "a").string()), root_ / "a");
  EXPECT_EQ(browse_start_folder(""), std::nullopt);
  EXPECT_EQ(browse_start_folder("relative/nowhere"), std::nullopt);
}

}  // namespace
}  // namespace setup::ui
