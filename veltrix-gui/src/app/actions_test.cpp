// What the dispatcher carries out: the creation's checks and second-factor
// hand-off, the open dialog's checks, the extraction, the file search.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "app/actions.hpp"
#include "app/app.hpp"
#include "lang/language.hpp"
#include "testing/language_sandbox.hpp"
#include "testing/wait.hpp"
#include "totp/totp.hpp"

namespace veltrix::app {


namespace {

using testing::spit;

using namespace std::chrono_literals;

// Drives the app's action functions against a real scratch folder and checks the state they leave
// in AppState. The areas covered are the create dialog's ordered checks and second-factor
// hand-off, the open and extract dialogs, and the folder and archive searches. The fixture owns a
// LanguageSandbox whose root holds the work folder with a.txt, and it pins the monotonic clock so
// computed retry times compare exactly. Jobs are driven to their end by polling update_job, so a
// test calls an action, then run_jobs, then inspects files and dialogs. Desktop services such as
// open_folder, save_file_dialog and refresh_listing are replaced by lambdas that fill the listing
// directly.
class Actions : public ::testing::Test {
 protected:
  // work_ reads env_.root(), which is sound only because env_ is declared before work_ and members
  // initialise in declaration order. a.txt is the one file every dialog() packs.
  Actions() : env_("veltrix-actions"), work_(env_.root() / "work") {
    // Every read of the monotonic clock returns mono_, so a wait computed from it comes out as an
    // exact sum such as mono_ + 3600s.
    app_.services.monotonic_now = [this] { return mono_; };
    spit(work_ / "a.txt", "alpha");
  }
  // Runs the app's close path in the destructor body, before any member is destroyed, so it acts
  // while the sandbox folder still exists.
  ~Actions() override { on_close(app_, testing::kCeiling); }

  void run_jobs() {
    // Polls every 5 ms until no job is left. update_job is what carries a finished job's result
    // into AppState, such as a dialog put back or a notice, so merely waiting is not enough. Being
    // an ASSERT inside a helper, a timeout fails the test but returns only from run_jobs.
    ASSERT_TRUE(testing::wait_until([&] {
      update_job(app_);
      return !app_.job;
    }, 5ms)) << "a job did not finish";
  }
  CreateDialog dialog(const std::string& name) {
    // Packs a.txt and stamps the current system time, then replaces the suggested archive name
    // with the given text, as if the user had typed it.
    CreateDialog d = new_create_dialog({work_ / "a.txt"}, vltx::base::system_now());
    d.archive_name = app::PathField::typed(name);
    return d;
  }
  // An archive view with a header that asks for what is given.
  ArchiveView& show_view(bool password, bool totp) {
    ArchiveView view;
    view.path = work_ / "x.vltx";
    // Only the presence of password parameters matters to the checks here, so a default-built
    // value marks the header as password-protected.
    if (password) view.header.password = vltx::crypto::Argon2Params{};
    view.header.totp = totp;
    app_.location = std::move(view);
    // Returns the view now held inside app_.location, not the local, which has been moved from.
    // The reference stays valid until location is reassigned.
    return *archive_view(app_);
  }

  testing::LanguageSandbox env_;
  fs::path work_;
  AppState app_;
  // The fixed reading that the replaced monotonic clock returns. Tests compare retry_at against
  // it.
  SteadyTime mono_ = SteadyTime() + std::chrono::hours(10);
};

// The typed name is trimmed of ASCII and Unicode blanks (U+3000, NBSP) and trailing slashes. Then
// only the last extension is swapped: "/d/x.tar.gz" keeps ".tar" and becomes "/d/x.tar.vltx". A
// name already ending in .vltx, in any letter case, is kept as it is. ".profile" counts as a bare
// name, so it gains ".vltx" rather than losing its dot.
TEST(CreateTarget, TheTypedNameBecomesAVltxPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  notes  ", "notes.vltx"},      {"photos", "photos.vltx"},   {"report.txt", "report.vltx"},
      {"a.VLTX", "a.VLTX"},             {"b.vltx", "b.vltx"},   {"report.Vltx", "report.Vltx"},        {".profile", ".profile.vltx"},
      {"/d/x.tar.gz", "/d/x.tar.vltx"}, {"\u3000w\u00A0", "w.vltx"}, {"dir/c", "dir/c.vltx"},
      {"/d/photos/", "/d/photos.vltx"}, {"photos// ", "photos.vltx"},
  };
  for (const auto& [typed, target] : cases) EXPECT_EQ(create_target_path(typed), fs::path(target)) << typed;
  // No name is left once the "/" at the end goes.
  for (const char* typed : {"", " ", "/", "//", "/d/.", "/d/..", "../", "."}) {
    // Each of these leaves no usable last component once trimmed, or it ends in "." or "..", so no
    // target is given.
    EXPECT_EQ(create_target_path(typed), std::nullopt) << typed;
  }
}

// Each confirmation reports only the first failing check. The order is password match, then
// whether the target exists, then the unlock date. The dialog stays open with its fields untouched
// after each failure.
TEST_F(Actions, CreationChecksInOrderAndKeepsWhatWasTyped) {
  spit(work_ / "taken.vltx", "x");
  app_.create_dialog = dialog((work_ / "taken").string());
  app_.create_dialog->password.assign("one");
  app_.create_dialog->password_repeat.assign("two");
  // Month 13 keeps the date check failing, so the earlier checks can be seen one at a time as each
  // is satisfied.
  app_.create_dialog->unlock_date.month = 13;
  confirm_create(app_);
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_EQ(app_.create_dialog->error, "Пароли не совпадают.");
  // A failed confirmation does not clear the password the user typed.
  EXPECT_EQ(app_.create_dialog->password.view(), "one");

  app_.create_dialog->password_repeat.assign("one");
  confirm_create(app_);
  EXPECT_EQ(app_.create_dialog->error, "Такой файл уже есть. Выберите другое имя.");

  app_.create_dialog->archive_name = app::PathField::typed((work_ / "free").string());
  confirm_create(app_);
  EXPECT_EQ(app_.create_dialog->error, "Некорректная дата.");
  EXPECT_FALSE(app_.create_dialog->totp_secret);  // nothing drawn for a failed confirmation

  // A folder counts as taken too.
  fs::create_directories(work_ / "folder.vltx");
  // Month 1 makes the date valid, so the only thing that can fail is the existing folder.vltx
  // directory.
  app_.create_dialog->archive_name = app::PathField::typed((work_ / "folder").string());
  app_.create_dialog->unlock_date.month = 1;
  confirm_create(app_);
  EXPECT_EQ(app_.create_dialog->error, "Такой файл уже есть. Выберите другое имя.");
}

// A name that is a folder, "~" alone or a folder written with its "/", is
// refused as a folder: never an archive beside the home named after it, nor
// "already exists" for a file nobody named. Without the "/", or for no
// folder, the name is an archive's as before.
TEST_F(Actions, ANameThatIsAFolderIsRefusedAsAFolder) {
  // HOME in the sandbox is root/home. The case list needs data as a plain folder and old.vltx as a
  // folder that looks like an archive.
  const fs::path home = env_.root() / "home";
  fs::create_directories(home / "data");
  fs::create_directories(home / "old.vltx");
  struct Case {
    std::string typed;
    std::string error;
  };
  const std::string folder = "Это папка. Введите имя файла архива.";
  const Case cases[] = {
      {"~", folder},
      {" ~ ", folder},
      {"~/", folder},
      {"~/data/", folder},
      {(home / "data").string() + "/", folder},
      {"~/old.vltx/", folder},
      {"~/data", "Некорректная дата."},   // ~/data.vltx: free
      {"~/new/", "Некорректная дата."},   // ~/new.vltx: no such folder
      {"~/old", "Такой файл уже есть. Выберите другое имя."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    app_.create_dialog = dialog(c.typed);
    // An invalid month makes any name that passes the folder and existence checks stop at the date
    // error, so no case can start a job.
    app_.create_dialog->unlock_date.month = 13;
    confirm_create(app_);
    ASSERT_TRUE(app_.create_dialog);
    EXPECT_EQ(app_.create_dialog->error, c.error);
    // The field keeps the raw text, with its blanks and "~", not the resolved path.
    EXPECT_EQ(app_.create_dialog->archive_name.value(), c.typed);
  }
  EXPECT_FALSE(app_.job);
  // Neither "~" nor "~/data/" may have produced an archive named after the folder beside it.
  EXPECT_FALSE(fs::exists(env_.root() / "home.vltx"));
  EXPECT_FALSE(fs::exists(home / "data.vltx"));
}

TEST_F(Actions, CreationWithoutSecondFactorStartsTheJob) {
  app_.create_dialog = dialog((work_ / "new").string());
  // A comment of blanks only is stored as no comment at all. With no password typed, the header
  // carries no password either.
  app_.create_dialog->comment = "   ";
  confirm_create(app_);
  EXPECT_FALSE(app_.create_dialog);
  EXPECT_FALSE(app_.totp_setup);
  // Without the second factor the confirmation closes the dialog and starts the creation job
  // directly.
  ASSERT_TRUE(app_.job);
  run_jobs();
  EXPECT_TRUE(fs::exists(work_ / "new.vltx"));
  auto header = vltx::archive::read_info(work_ / "new.vltx");
  ASSERT_TRUE(header.ok());
  EXPECT_FALSE(header->password.has_value());
  EXPECT_FALSE(header->comment.has_value());
}

TEST_F(Actions, SecondFactorHandOffBackAndCreate) {
  app_.create_dialog = dialog((work_ / "two").string());
  app_.create_dialog->use_totp = true;
  // With use_totp set, confirming opens the set-up screen instead of a job, holding a freshly
  // drawn secret and the resolved target.
  confirm_create(app_);
  ASSERT_TRUE(app_.totp_setup);
  EXPECT_FALSE(app_.job);
  // The bytes are copied so later checks do not depend on the set-up object, which Back and Create
  // destroy.
  const vltx::base::Bytes secret(app_.totp_setup->secret().begin(), app_.totp_setup->secret().end());
  EXPECT_EQ(secret.size(), 20u);
  EXPECT_EQ(app_.totp_setup->archive, work_ / "two.vltx");

  // Back restores the dialog with its secret; confirming again offers the same.
  totp_setup_choice(app_, TotpSetupChoice::Back);
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_FALSE(app_.totp_setup);
  confirm_create(app_);
  ASSERT_TRUE(app_.totp_setup);
  EXPECT_TRUE(std::ranges::equal(app_.totp_setup->secret(), secret));

  // The check follows the clock; the link names the archive.
  const vltx::base::Instant at = vltx::base::Instant::from_unix(1'800'000'000);
  // A fixed clock makes both the displayed check and the direct totp_code call judge the same
  // instant.
  const vltx::base::Clock clock = [at] { return at; };
  app_.totp_setup->code = "000000";
  TotpSetupView shown = totp_setup_view(*app_.totp_setup, clock);
  EXPECT_NE(shown.link.find("two.vltx"), std::string::npos);
  // Read as an implication: the view may call "000000" good only if totp_code agrees for that
  // secret at that time.
  EXPECT_FALSE(shown.code_ok && !vltx::totp::totp_code(secret, "000000", clock));

  // Undecided leaves the set-up open. Only Create goes on to the job.
  totp_setup_choice(app_, TotpSetupChoice::Undecided);
  EXPECT_TRUE(app_.totp_setup);
  totp_setup_choice(app_, TotpSetupChoice::Create);
  EXPECT_FALSE(app_.totp_setup);
  EXPECT_FALSE(app_.create_dialog);
  run_jobs();
  auto header = vltx::archive::read_info(work_ / "two.vltx");
  ASSERT_TRUE(header.ok());
  EXPECT_TRUE(header->totp);
}

// A creation that fails (a packed file gone, the target's folder missing)
// puts its dialog back with everything typed, the second-factor secret
// included, and the reason with the path in it; confirming again after the
// mend creates the archive.
TEST_F(Actions, AFailedCreationKeepsTheDialogAndItsInput) {
  struct Case {
    const char* name;
    bool totp;
    // break_it makes the creation fail inside the job, not in the dialog's checks. mend undoes
    // that damage so a second confirmation succeeds.
    std::function<void(CreateDialog&)> break_it;
    std::function<void()> mend;
    std::string path_in_error;
  };
  const std::vector<Case> cases{
      {"input gone", false, [this](CreateDialog& d) { d.files = {work_ / "gone.txt"}; },
       [this] { spit(work_ / "gone.txt", "back"); }, (work_ / "one.vltx").string()},
      {"no folder", true, [this](CreateDialog& d) { d.archive_name = app::PathField::typed((work_ / "missing" / "two").string()); },
       [this] { fs::create_directories(work_ / "missing"); }, (work_ / "missing" / "two.vltx").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with the second factor uses the name "two" and the other uses "one", which matches
    // the targets expected in the error text.
    app_.create_dialog = dialog((work_ / (c.totp ? "two" : "one")).string());
    c.break_it(*app_.create_dialog);
    app_.create_dialog->password.assign("pw");
    app_.create_dialog->password_repeat.assign("pw");
    app_.create_dialog->comment = "заметка";
    app_.create_dialog->use_totp = c.totp;
    // These are captured before confirming, so the restored dialog can be compared with exactly
    // what was typed.
    const std::string typed_name = app_.create_dialog->archive_name.text;
    const std::vector<fs::path> typed_files = app_.create_dialog->files;
    confirm_create(app_);
    std::optional<vltx::base::Bytes> secret;
    if (c.totp) {
      ASSERT_TRUE(app_.totp_setup);
      secret = vltx::base::Bytes(app_.totp_setup->secret().begin(), app_.totp_setup->secret().end());
      // The secret is recorded before Create, which moves the set-up into the job.
      totp_setup_choice(app_, TotpSetupChoice::Create);
    }
    ASSERT_TRUE(app_.job);
    EXPECT_FALSE(app_.create_dialog);
    run_jobs();
    ASSERT_TRUE(app_.create_dialog);
    // The failure goes back to the dialog only. No separate notice is raised.
    EXPECT_FALSE(app_.notice);
    const CreateDialog& back = *app_.create_dialog;
    ASSERT_TRUE(back.error);
    // The heading in the window's language, then the core's words after the path.
    EXPECT_TRUE(back.error->starts_with("Не удалось создать архив.\n" + c.path_in_error + ":\n")) << *back.error;
    EXPECT_EQ(back.archive_name.text, typed_name);
    EXPECT_EQ(back.files, typed_files);
    EXPECT_EQ(back.password.view(), "pw");
    EXPECT_EQ(back.password_repeat.view(), "pw");
    EXPECT_EQ(back.comment, "заметка");
    EXPECT_EQ(back.totp_secret.has_value(), secret.has_value());
    // The restored dialog carries the very secret the user was shown, so a retry does not
    // invalidate an authenticator already set up.
    if (secret) { EXPECT_TRUE(std::ranges::equal(back.totp_secret->span(), *secret)); }

    c.mend();
    confirm_create(app_);
    if (c.totp) {
      ASSERT_TRUE(app_.totp_setup);
      EXPECT_TRUE(std::ranges::equal(app_.totp_setup->secret(), *secret));  // the secret shown once stays the archive's
      totp_setup_choice(app_, TotpSetupChoice::Create);
    }
    run_jobs();
    EXPECT_FALSE(app_.create_dialog);
    // Besides the dialog closing, the creating flag is cleared once the job's success is taken in.
    EXPECT_FALSE(app_.creating);
    EXPECT_TRUE(fs::exists(c.path_in_error));
  }
}

TEST_F(Actions, CreationNeedsANameAndTakesARelativeOneFromTheFirstPackedFolder) {
  // Each of these trims to nothing, or ends in "..", so it yields no target. The dialog asks for a
  // name instead of guessing one.
  for (const std::string& blank : {std::string(), std::string("   "), std::string("\u3000"), std::string("/"), (work_ / "photos/..").string()}) {
    app_.create_dialog = dialog(blank);
    confirm_create(app_);
    ASSERT_TRUE(app_.create_dialog);
    EXPECT_EQ(app_.create_dialog->error, "Введите имя архива.");
  }
  // Never the program's working folder: the folder of a.txt.
  app_.create_dialog = dialog("  rel ");
  // A relative name resolves against the folder of the first packed file, which here is work_.
  EXPECT_EQ(creation_target(*app_.create_dialog, app_.location), work_ / "rel.vltx");
  app_.create_dialog->archive_name = app::PathField::typed("sub/deeper");
  EXPECT_EQ(creation_target(*app_.create_dialog, app_.location), work_ / "sub" / "deeper.vltx");
  app_.create_dialog->archive_name = app::PathField::typed("/abs/x");
  EXPECT_EQ(creation_target(*app_.create_dialog, app_.location), fs::path("/abs/x.vltx"));
  // Nothing packed yet: the folder on show.
  app_.create_dialog->files.clear();
  app_.create_dialog->archive_name = app::PathField::typed("rel");
  app_.location = FolderLocation{env_.root()};
  EXPECT_EQ(creation_target(*app_.create_dialog, app_.location), env_.root() / "rel.vltx");

  app_.create_dialog = dialog("rel");
  confirm_create(app_);
  EXPECT_FALSE(app_.create_dialog);
  run_jobs();
  EXPECT_TRUE(fs::is_regular_file(work_ / "rel.vltx"));
}

TEST_F(Actions, AConfirmationWhileAJobRunsStaysInItsDialog) {
  // The flag is shared through a shared_ptr so the job's copy of the lambda keeps it alive on its
  // own thread. The job spins until the test releases it.
  auto release = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(start_job(app_, "работа", false, [release](JobContext& ctx) {
    while (!release->load()) std::this_thread::sleep_for(2ms);
    ctx.send(job_result::Done{"ok"});
  }));
  app_.create_dialog = dialog((work_ / "later").string());
  app_.create_dialog->use_totp = true;
  confirm_create(app_);
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_EQ(app_.create_dialog->error, "Подождите: выполняется другая операция");
  // While busy, confirming neither draws a secret nor opens the set-up.
  EXPECT_FALSE(app_.create_dialog->totp_secret);
  EXPECT_FALSE(app_.totp_setup);

  // The set-up's create waits the same way.
  app_.create_dialog->use_totp = true;
  release->store(true);
  run_jobs();
  // Once the first job is drained, the same dialog gets through to the set-up.
  confirm_create(app_);
  ASSERT_TRUE(app_.totp_setup);
  release->store(false);
  // A second blocking job is started while the set-up is open, to test the set-up's own Create.
  ASSERT_TRUE(start_job(app_, "работа", false, [release](JobContext& ctx) {
    while (!release->load()) std::this_thread::sleep_for(2ms);
    ctx.send(job_result::Done{"ok"});
  }));
  totp_setup_choice(app_, TotpSetupChoice::Create);
  ASSERT_TRUE(app_.totp_setup);
  // The set-up stays open with the busy message rather than queueing a creation.
  EXPECT_EQ(app_.totp_setup->error, "Подождите: выполняется другая операция");
  release->store(true);
  run_jobs();
  totp_setup_choice(app_, TotpSetupChoice::Create);
  EXPECT_FALSE(app_.totp_setup);
  run_jobs();
  EXPECT_TRUE(fs::is_regular_file(work_ / "later.vltx"));
}

TEST_F(Actions, TheSetUpChecksTheTargetAgainAndTheJobNeverReplacesAFile) {
  app_.create_dialog = dialog((work_ / "raced").string());
  app_.create_dialog->use_totp = true;
  confirm_create(app_);
  ASSERT_TRUE(app_.totp_setup);
  // The target appears between the dialog's check and the set-up's Create, so Create must look
  // again.
  spit(work_ / "raced.vltx", "someone else's");
  totp_setup_choice(app_, TotpSetupChoice::Create);
  ASSERT_TRUE(app_.totp_setup);
  EXPECT_EQ(app_.totp_setup->error, "Такой файл уже есть. Выберите другое имя.");
  EXPECT_FALSE(app_.job);

  // The file appears while the job runs: it stays, the job says so, and no
  // half-made archive is left beside it.
  vltx::archive::CreateOptions options;
  options.unlock_at = vltx::base::system_now();
  // Started directly, skipping every dialog check, so the job itself must refuse to overwrite the
  // file that is already there.
  create_archive_job(app_, work_ / "raced.vltx", {work_ / "a.txt"}, std::move(options));
  run_jobs();
  std::ifstream in(work_ / "raced.vltx");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->text, "Такой файл уже есть. Выберите другое имя.");
  // No file whose name contains ".new-" may remain in the folder after the refused job.
  for (const auto& e : fs::directory_iterator(work_)) {
    EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
  }
}

TEST_F(Actions, AnUnlockTimeBeforeTheChainLocksToRoundOne) {
  // Both dates lie before the drand chain begins. They must still be accepted and lock to round 1
  // rather than being refused.
  for (const std::int16_t year : {1969, 2019}) {
    const fs::path target = work_ / ("old" + std::to_string(year) + ".vltx");
    app_.create_dialog = dialog(target.string());
    app_.create_dialog->unlock_date = CalendarDate{year, 6, 1};
    confirm_create(app_);
    // The streamed message is evaluated only when the assertion fails, which is exactly when the
    // dialog exists to dereference.
    ASSERT_FALSE(app_.create_dialog) << *app_.create_dialog->error;
    run_jobs();
    auto header = vltx::archive::read_info(target);
    ASSERT_TRUE(header.ok()) << year;
    EXPECT_EQ(header->drand.round, 1u) << year;
  }
}

// A path with a line feed or bytes that are not UTF-8 shows in the fields
// on one line, written out; confirmed unchanged it is that very path, and
// an edited text is taken as typed.
TEST_F(Actions, PathFieldsShowNamesOnOneLineAndGiveThemBackWhole) {
  struct Case {
    std::string name;  // of the packed folder and the archive in view
    std::string shown;
  };
  const std::vector<Case> cases{
      {"new\nline", "new\\x0Aline"},
      {"tab\there", "tab\\x09here"},
      {"bad\xFF" "byte", "bad\\xFFbyte"},
  };
  for (const Case& c : cases) {
    const fs::path folder = work_ / c.name;
    const CreateDialog d = new_create_dialog({folder}, vltx::base::system_now());
    // The suggested archive name is the packed folder's name plus .vltx, shown in its escaped
    // form.
    EXPECT_EQ(d.archive_name.text, (work_ / (c.shown + ".vltx")).string()) << c.shown;
    // Left as suggested, the field resolves to the raw bytes, not the literal escape text.
    EXPECT_EQ(creation_target(d, app_.location), work_ / (c.name + ".vltx")) << c.shown;

    ArchiveView& view = show_view(false, false);
    view.path = work_ / (c.name + ".vltx");
    view.entries.emplace();
    open_extract_dialog(app_, true);
    ASSERT_TRUE(app_.extract_dialog);
    // The suggested destination is the archive's path without .vltx, escaped the same way.
    EXPECT_EQ(app_.extract_dialog->destination.text, (work_ / c.shown).string()) << c.shown;
    EXPECT_EQ(extract_destination(*app_.extract_dialog, view.path), folder) << c.shown;

    // Once edited, the text is taken literally. For example, "new\x0Aline2" keeps its backslash
    // and does not turn back into a newline.
    app_.extract_dialog->destination.text += "2";
    EXPECT_EQ(extract_destination(*app_.extract_dialog, view.path), fs::path((work_ / c.shown).string() + "2"));
  }
  // A name chosen in the save dialog shows the same way.
  app_.create_dialog = new_create_dialog({work_ / "a.txt"}, vltx::base::system_now());
  // The save dialog returns a name containing a real newline, to check that a pick gets the same
  // escaping as a typed name.
  app_.services.save_file_dialog = [this](const std::string&, const std::optional<fs::path>&, const std::string&,
                                          const std::optional<desktop::FileFilter>&) {
    return desktop::DialogPick{{work_ / "x\ny.vltx"}, std::nullopt};
  };
  browse_archive_name(app_);
  EXPECT_EQ(app_.create_dialog->archive_name.text, (work_ / "x\\x0Ay.vltx").string());
  EXPECT_EQ(creation_target(*app_.create_dialog, app_.location), work_ / "x\ny.vltx");
}

TEST_F(Actions, ExtractionRefusesABlankDestinationAndResolvesARelativeOne) {
  show_view(false, false).entries.emplace();
  // Blanks, a tab included, count as no destination, and no job starts.
  app_.extract_dialog = ExtractDialog{app::PathField::typed(" \t "), {}};
  extract_dialog_choice(app_, DialogChoice::Confirm);
  ASSERT_TRUE(app_.extract_dialog);
  EXPECT_EQ(app_.extract_dialog->error, "Укажите папку назначения.");
  EXPECT_FALSE(app_.job);

  ExtractDialog d{app::PathField::typed(" out/here "), {}};
  // The text is trimmed, then resolved against the archive's own folder, not the working folder.
  EXPECT_EQ(extract_destination(d, work_ / "x.vltx"), work_ / "out" / "here");
  EXPECT_FALSE(d.error);
  d.destination = app::PathField::typed("/abs");
  EXPECT_EQ(extract_destination(d, work_ / "x.vltx"), fs::path("/abs"));
}

// "~" stands for the home folder in every path field, as in a shell: the
// extraction's folder, the archive's name (and the address bar, see
// Browser.TheAddressBarTakesTildeAsTheHomeFolder). Nothing is made in a
// folder named "~" beside the archive.
TEST_F(Actions, TildeInAPathFieldIsTheHomeFolder) {
  const fs::path home = env_.root() / "home";
  // The sandbox points HOME at root/home. Every expected "~" result depends on that.
  ASSERT_EQ(std::getenv("HOME"), home.string());
  const fs::path archive = work_ / "x.vltx";
  struct Case {
    std::string typed;
    fs::path folder;   // the extraction's folder
    fs::path target;   // the new archive
  };
  const std::vector<Case> cases{
      {"~/tilde-out", home / "tilde-out", home / "tilde-out.vltx"},
      {"  ~/a b ", home / "a b", home / "a b.vltx"},
      {"~//deep/er", home / "deep" / "er", home / "deep" / "er.vltx"},
      {"~/x.vltx", home / "x.vltx", home / "x.vltx"},
      {"~", home, home.parent_path() / "home.vltx"},
      // Names like any other: taken from the archive's folder.
      {"~user/x", work_ / "~user" / "x", work_ / "~user" / "x.vltx"},
      {"a/~/b", work_ / "a" / "~" / "b", work_ / "a" / "~" / "b.vltx"},
      {"~~", work_ / "~~", work_ / "~~.vltx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ExtractDialog d{app::PathField::typed(c.typed), {}};
    EXPECT_EQ(extract_destination(d, archive), c.folder);
    CreateDialog create = dialog(c.typed);
    EXPECT_EQ(creation_target(create, app_.location), c.target);
  }
}

// The secret is checked before the password: with both fields wrong, the secret's error wins. An
// archive without a second factor never reaches the password check.
TEST_F(Actions, OpenDialogChecksInOrder) {
  const std::string base32 = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";
  struct Case {
    bool password, totp;
    std::string typed_password, typed_secret;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {true, true, "", "bad", "Секрет 2FA не распознан: нужны буквы A–Z и цифры 2–7."},
      {true, true, "", base32, "Введите пароль."},
      {true, false, "", "", "Введите пароль."},
      {false, true, "", "", "Секрет 2FA не распознан: нужны буквы A–Z и цифры 2–7."},
  };
  for (const Case& c : cases) {
    show_view(c.password, c.totp);
    // The fields are the typed password, the typed secret, no error yet, and a flag.
    app_.open_dialog = OpenDialog{SecretField(c.typed_password), SecretField(c.typed_secret), std::nullopt, false};
    open_dialog_choice(app_, DialogChoice::Confirm);
    ASSERT_TRUE(app_.open_dialog);
    EXPECT_EQ(app_.open_dialog->error, c.error);
    EXPECT_EQ(app_.open_dialog->secret.view(), c.typed_secret);
    // A failed confirmation stores no credentials on the view.
    EXPECT_FALSE(archive_view(app_)->credentials);
  }
}

TEST_F(Actions, OpenDialogStoresOnlyWhatTheArchiveNeeds) {
  // The header wants only the second factor, so the typed password is dropped and only the secret
  // is kept.
  ArchiveView& view = show_view(false, true);
  view.retry_at = mono_;
  app_.pending_action = PendingAction::Extract;
  app_.open_dialog = OpenDialog{SecretField("typed anyway"), SecretField("JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI"), std::nullopt, false};
  open_dialog_choice(app_, DialogChoice::Confirm);
  EXPECT_FALSE(app_.open_dialog);
  ASSERT_TRUE(archive_view(app_)->credentials);
  EXPECT_FALSE(archive_view(app_)->credentials->password);
  EXPECT_TRUE(archive_view(app_)->credentials->totp_secret);
  // Confirming clears any wait before the next attempt to open.
  EXPECT_FALSE(archive_view(app_)->retry_at);
  EXPECT_EQ(app_.pending_action, PendingAction::Extract);  // waits for the opening
}

TEST_F(Actions, OpenDialogCancelWaitsAnHourAndDropsThePendingAction) {
  show_view(true, false);
  app_.pending_action = PendingAction::Extract;
  app_.open_dialog = OpenDialog{};
  // Undecided neither closes the dialog nor changes the view.
  open_dialog_choice(app_, DialogChoice::Undecided);
  EXPECT_TRUE(app_.open_dialog);
  open_dialog_choice(app_, DialogChoice::Cancel);
  EXPECT_FALSE(app_.open_dialog);
  // Cancelling postpones the next prompt by an hour of monotonic time and drops the action that
  // was waiting on the opening.
  EXPECT_EQ(archive_view(app_)->retry_at, mono_ + 3600s);
  EXPECT_EQ(app_.pending_action, PendingAction::None);

  // Left behind after the view became a folder: discarded without effect.
  app_.location = FolderLocation{work_};
  app_.open_dialog = OpenDialog{};
  // With a folder on show there is no archive to take credentials, so even Confirm just closes the
  // dialog.
  open_dialog_choice(app_, DialogChoice::Confirm);
  EXPECT_FALSE(app_.open_dialog);
}

TEST_F(Actions, ExtractionClosesAndStartsOnlyForAnOpenedArchive) {
  // Without entries.emplace() the archive counts as not yet opened. Confirm closes the dialog but
  // starts no job and sets no status.
  show_view(false, false);
  app_.extract_dialog = ExtractDialog{app::PathField::typed("  " + (work_ / "out").string() + "  "), {}};
  extract_dialog_choice(app_, DialogChoice::Confirm);
  EXPECT_FALSE(app_.extract_dialog);
  EXPECT_FALSE(app_.job);
  EXPECT_FALSE(app_.status);

  app_.extract_dialog = ExtractDialog{app::PathField::typed("x"), {}};
  extract_dialog_choice(app_, DialogChoice::Cancel);
  EXPECT_FALSE(app_.extract_dialog);
}

// The search looks down through sub-folders, matches names case-insensitively, and also finds
// folders such as "reports".
TEST_F(Actions, FolderSearchFindsNamesInAnyCaseAndGoesToThem) {
  spit(work_ / "Report.TXT", "1");
  spit(work_ / "sub" / "report.txt", "2");
  spit(work_ / "sub" / "other.txt", "3");
  fs::create_directories(work_ / "reports");
  std::vector<fs::path> shown;
  // The stub records each folder opened and lists it unsorted, so selection is found by name, not
  // by position.
  app_.services.open_folder = [&](AppState& app, fs::path p) {
    shown.push_back(p);
    app.location = FolderLocation{p};
    app.listing.clear();
    for (const auto& e : fs::directory_iterator(p)) {
      app.listing.push_back(ListEntry{e.path().filename().string(), FileSystemTarget{e.path()}});
    }
    app.selection.clear();
  };
  app_.location = FolderLocation{work_};
  app_.search_window = SearchWindow{"REPORT", {}};
  run_search(app_);
  std::set<std::string> found;
  for (const SearchResult& r : app_.search_window->results) found.insert(r.display);
  EXPECT_EQ(found, (std::set<std::string>{(work_ / "Report.TXT").string(), (work_ / "sub" / "report.txt").string(),
                                          (work_ / "reports").string()}));

  go_to_search_result(app_, FileSystemTarget{work_ / "sub" / "report.txt"});
  // Going to a result opens its parent folder once and selects the row with that name.
  ASSERT_EQ(shown, std::vector<fs::path>{work_ / "sub"});
  ASSERT_EQ(app_.selection.size(), 1u);
  EXPECT_EQ(app_.listing[*app_.selection.begin()].name, "report.txt");

  // Blanks are part of the needle; an empty one and the drive list find nothing.
  for (const std::string& query : {std::string(" report"), std::string()}) {
    app_.search_window->query = query;
    run_search(app_);
    EXPECT_TRUE(app_.search_window->results.empty()) << query;
  }
  // The drive list has no folder to search below.
  app_.location = ThisComputer{};
  app_.search_window->query = "report";
  run_search(app_);
  EXPECT_TRUE(app_.search_window->results.empty());
}

// A network or FUSE mount below the folder is found by its name but never
// entered, as the listing leaves it unread; going to a result asks the table
// to bring the selected row into view.
TEST_F(Actions, FolderSearchLeavesUnprobedMountsAndScrollsToTheResult) {
  for (int i = 0; i < 40; ++i) spit(work_ / ("file-" + std::to_string(100 + i) + ".txt"), "x");
  spit(work_ / "nas" / "file-inside.txt", "x");
  // work_/nas is reported as a mount the listing never reads, so the search must not descend into
  // it.
  app_.services.unprobed_mounts = [&] { return files::MountSet{(work_ / "nas").string()}; };
  app_.services.open_folder = [&](AppState& app, fs::path p) {
    app.location = FolderLocation{p};
    app.listing.clear();
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(p)) paths.push_back(e.path());
    // Sorted paths fix the row order, so the selected row and the scroll target can be compared by
    // index.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) app.listing.push_back(ListEntry{path.filename().string(), FileSystemTarget{path}});
    app.selection.clear();
  };
  app_.location = FolderLocation{work_};
  app_.search_window = SearchWindow{"file-", {}};
  run_search(app_);
  // Exactly the forty top-level files: file-inside.txt within the mount is not found.
  EXPECT_EQ(app_.search_window->results.size(), 40u) << "nothing from inside the mount";
  app_.search_window->query = "nas";
  run_search(app_);
  // The mount itself is still matched by its name.
  ASSERT_EQ(app_.search_window->results.size(), 1u);

  go_to_search_result(app_, FileSystemTarget{work_ / "file-135.txt"});
  ASSERT_EQ(app_.selection.size(), 1u);
  const std::size_t row = *app_.selection.begin();
  EXPECT_EQ(app_.listing[row].name, "file-135.txt");
  // The selected row is also handed to the table as the row to scroll into view.
  EXPECT_EQ(app_.scroll_to_row, row);
}

TEST_F(Actions, ArchiveSearchMatchesWholePathsAndShowsTheFolder) {
  ArchiveView& view = show_view(false, false);
  view.entries = std::vector<vltx::archive::ArchiveEntry>{
      {"docs", 0, std::nullopt, true, "docs"},
      {"docs/Plan.txt", 1, std::nullopt, false, "docs/Plan.txt"},
      {"top.txt", 1, std::nullopt, false, "top.txt"},
  };
  bool rebuilt = false;
  app_.services.refresh_listing = [&](AppState& app) {
    rebuilt = true;
    app.listing = {ListEntry{"Plan.txt", InArchiveTarget{"docs/Plan.txt"}}};
  };
  // The query is matched against each entry's whole stored path, ignoring case. "DOCS/" hits
  // docs/Plan.txt but not the folder "docs", which lacks the slash.
  app_.search_window = SearchWindow{"DOCS/", {}};
  run_search(app_);
  ASSERT_EQ(app_.search_window->results.size(), 1u);
  EXPECT_EQ(app_.search_window->results[0].display, "docs/Plan.txt");

  go_to_search_result(app_, app_.search_window->results[0].target);
  // Going to a hit inside the archive sets the inner folder to its parent, rebuilds the listing
  // through the service, and selects the matching row.
  EXPECT_TRUE(rebuilt);
  EXPECT_EQ(archive_view(app_)->inner_folder, "docs");
  EXPECT_EQ(app_.selection, (std::set<std::size_t>{0}));
}

// A hit shows its stored bytes as the rows do: a bidi control cannot turn a
// program into a "PDF", and bytes that are not UTF-8 are told apart.
TEST_F(Actions, ArchiveSearchShowsNamesAsTheyAre) {
  ArchiveView& view = show_view(false, false);
  // The first field is the display form, while the stored raw name comes last. Both caf entries
  // display alike but differ in their raw bytes.
  view.entries = std::vector<vltx::archive::ArchiveEntry>{
      {"invoice\u202Efdp.exe", 1, std::nullopt, false, "invoice\u202Efdp.exe"},
      {"caf\uFFFD.txt", 1, std::nullopt, false, "caf\xE9.txt"},
      {"caf\uFFFD.txt", 1, std::nullopt, false, "caf\xE8.txt"},
  };
  app_.search_window = SearchWindow{"i", {}};
  run_search(app_);
  std::vector<std::string> shown;
  for (const SearchResult& r : app_.search_window->results) shown.push_back(r.display);
  EXPECT_EQ(shown, (std::vector<std::string>{"invoice\\u202Efdp.exe"}));
  app_.search_window->query = "caf";
  run_search(app_);
  shown.clear();
  for (const SearchResult& r : app_.search_window->results) shown.push_back(r.display);
  // Each invalid byte is written as \x with its value, so the two names display differently.
  EXPECT_EQ(shown, (std::vector<std::string>{"caf\\xE9.txt", "caf\\xE8.txt"}));
}

}  // namespace
}  // namespace veltrix::app
