// What the dispatcher does for the buttons that ask for a native dialog: the
// creation's "Обзор…", the extraction's "Обзор…", the open dialog's
// "Загрузить из файла…" and the set-up's "Копировать" and "Сохранить в
// файл…". The native dialogs are stand-ins that record what they were asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/actions.hpp"
#include "app/secret_file.hpp"
#include "lang/language.hpp"
#include "testing/language_sandbox.hpp"
#include "totp/totp.hpp"

namespace veltrix::app {


namespace {

const std::string kNoZenity = "Диалог выбора файлов недоступен: программа zenity не установлена.";

class DialogRequests : public ::testing::Test {
 protected:
  DialogRequests() : env_("veltrix-dialog-requests") {
    app_.services.save_file_dialog = [this](const std::string& title, const std::optional<fs::path>& folder,
                                            const std::string& name, const std::optional<desktop::FileFilter>& filter) {
      asked_.push_back("save:" + title + "|" + folder.value_or("").string() + "|" + name + "|" + filter_text(filter));
      return answer();
    };
    app_.services.open_file_dialog = [this](const std::string& title, const std::optional<desktop::FileFilter>& filter) {
      asked_.push_back("open:" + title + "|" + filter_text(filter));
      return answer();
    };
    app_.services.pick_folder_dialog = [this](const std::string& title, const std::optional<fs::path>& start) {
      asked_.push_back("folder:" + title + "|" + start.value_or("").string());
      return answer();
    };
    app_.services.copy_text = [this](const std::string& text) { copied_.push_back(text); };
  }

  static std::string filter_text(const std::optional<desktop::FileFilter>& filter) {
    return filter ? filter->name + "/" + filter->extension : "";
  }
  desktop::DialogPick answer() const {
    desktop::DialogPick pick;
    if (pick_) pick.paths.push_back(*pick_);
    pick.problem = problem_;
    return pick;
  }
  void cannot_show() {
    pick_.reset();
    problem_ = desktop::Problem{desktop::ProblemKind::NoDialogTool, {}, {}, 0};
  }
  fs::path write(const std::string& name, const std::string& text) const {
    const fs::path p = env_.root() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  testing::LanguageSandbox env_;
  AppState app_;
  std::vector<std::string> asked_;
  std::vector<std::string> copied_;
  std::optional<fs::path> pick_;
  std::optional<desktop::Problem> problem_;  // of a pick without paths
};

TEST_F(DialogRequests, BrowseForTheArchiveNameSuggestsItAndTakesTheChoiceAsVltx) {
  app_.create_dialog = new_create_dialog({"/home/u/report.pdf"}, vltx::base::system_now());
  app_.create_dialog->archive_name = app::PathField::typed("/home/u/report.pdf");
  pick_ = "/home/u/chosen.zip";
  create_dialog_choice(app_, DialogChoice::Browse);
  ASSERT_EQ(asked_, std::vector<std::string>{"save:||report.pdf|Архив Veltrix/vltx"});
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_EQ(app_.create_dialog->archive_name.text, "/home/u/chosen.vltx");
  EXPECT_FALSE(app_.create_dialog->error);

  // A cancelled dialog changes nothing.
  pick_.reset();
  create_dialog_choice(app_, DialogChoice::Browse);
  EXPECT_EQ(app_.create_dialog->archive_name.text, "/home/u/chosen.vltx");
  EXPECT_FALSE(app_.create_dialog->error);

  // One that cannot be shown says why in the dialog, which covers the status line.
  cannot_show();
  create_dialog_choice(app_, DialogChoice::Browse);
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_EQ(app_.create_dialog->error, kNoZenity);
  EXPECT_EQ(app_.create_dialog->archive_name.text, "/home/u/chosen.vltx");
  EXPECT_FALSE(app_.status);

  // The other answers close or confirm as before.
  create_dialog_choice(app_, DialogChoice::Cancel);
  EXPECT_FALSE(app_.create_dialog);
}

TEST_F(DialogRequests, BrowseForTheDestinationStartsInTheTypedFolder) {
  const struct {
    std::string typed;
    std::string start;
  } cases[] = {{"  /srv/out\u3000", "/srv/out"}, {"", ""}, {" \t", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    asked_.clear();
    app_.extract_dialog = ExtractDialog{app::PathField::typed(c.typed), {"a.txt"}, std::nullopt};
    pick_ = "/media/disk/Выгрузка";
    problem_.reset();
    extract_dialog_choice(app_, DialogChoice::Browse);
    ASSERT_EQ(asked_, std::vector<std::string>{"folder:Папка назначения|" + c.start});
    ASSERT_TRUE(app_.extract_dialog);  // the dialog stays for OK
    EXPECT_EQ(app_.extract_dialog->destination.text, "/media/disk/Выгрузка");
    EXPECT_EQ(app_.extract_dialog->entries, std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(app_.extract_dialog->error);

    pick_.reset();
    extract_dialog_choice(app_, DialogChoice::Browse);
    EXPECT_EQ(app_.extract_dialog->destination.text, "/media/disk/Выгрузка");
    cannot_show();
    extract_dialog_choice(app_, DialogChoice::Browse);
    EXPECT_EQ(app_.extract_dialog->error, kNoZenity);
  }
}

TEST_F(DialogRequests, LoadingTheSecretFromAFileFillsTheOpenDialog) {
  ArchiveView view;
  view.path = env_.root() / "x.vltx";
  view.header.totp = true;
  app_.location = std::move(view);
  app_.open_dialog = OpenDialog{};
  pick_ = write("saved.txt", "Veltrix 2FA\nАрхив: a.vltx\nСекрет: JBSW Y3DP EHPK 3PXP\n");
  open_dialog_choice(app_, DialogChoice::Browse);
  ASSERT_EQ(asked_, std::vector<std::string>{"open:Загрузить из файла…|Текст/txt"});
  ASSERT_TRUE(app_.open_dialog);  // the dialog stays for OK
  EXPECT_EQ(app_.open_dialog->secret.view(), "JBSW Y3DP EHPK 3PXP");
  EXPECT_FALSE(app_.open_dialog->error);
  EXPECT_FALSE(archive_view(app_)->credentials);

  pick_ = write("none.txt", "nothing here");
  open_dialog_choice(app_, DialogChoice::Browse);
  EXPECT_EQ(app_.open_dialog->secret.view(), "JBSW Y3DP EHPK 3PXP");
  EXPECT_EQ(app_.open_dialog->error, "В файле не найден секрет 2FA.");

  cannot_show();
  open_dialog_choice(app_, DialogChoice::Browse);
  EXPECT_EQ(app_.open_dialog->error, kNoZenity);
}

TEST_F(DialogRequests, CopyAndSaveTheSecretOfTheSetUp) {
  TotpSetupDialog setup;
  setup.pending.dialog.totp_secret = vltx::base::SecretBytes::copy_of(vltx::base::Bytes(20, 0x42));
  setup.archive = env_.root() / "backup.2026.vltx";
  app_.totp_setup = std::move(setup);

  totp_setup_choice(app_, TotpSetupChoice::CopySecret);
  EXPECT_EQ(copied_, std::vector<std::string>{"IJBEEQSCIJBEEQSCIJBEEQSCIJBEEQSC"});
  ASSERT_TRUE(app_.totp_setup);

  // Saved: the dialog has its button's title and starts in the archive's
  // folder; confirmed with the path, owner-only, the link of the archive inside.
  pick_ = env_.root() / "saved.txt";
  totp_setup_choice(app_, TotpSetupChoice::SaveSecret);
  ASSERT_EQ(asked_, std::vector<std::string>{"save:Сохранить в файл…|" + env_.root().string() + "|backup.2026-2fa.txt|"});
  ASSERT_TRUE(app_.totp_setup);
  TotpSetupDialog& d = *app_.totp_setup;
  ASSERT_TRUE(d.file_note);
  EXPECT_FALSE(d.file_note_failed);
  EXPECT_EQ(*d.file_note, "Секрет сохранён: " + pick_->string());
  struct stat st {};
  ASSERT_EQ(::stat(pick_->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(*pick_);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, secret_file_text(d.archive, d.secret(), vltx::totp::otpauth_uri(d.secret(), "backup.2026.vltx")));

  // Not saved: the reason is shown, and no file appears.
  pick_ = env_.root() / "saved.txt" / "below-a-file.txt";
  totp_setup_choice(app_, TotpSetupChoice::SaveSecret);
  ASSERT_TRUE(d.file_note);
  EXPECT_TRUE(d.file_note_failed);
  EXPECT_EQ(d.file_note->rfind("Не удалось сохранить секрет: " + pick_->string() + ": ", 0), 0u) << *d.file_note;
  // A cancelled save dialog keeps the last note.
  pick_.reset();
  totp_setup_choice(app_, TotpSetupChoice::SaveSecret);
  EXPECT_TRUE(d.file_note_failed);
  // One that cannot be shown says why.
  cannot_show();
  totp_setup_choice(app_, TotpSetupChoice::SaveSecret);
  EXPECT_TRUE(d.file_note_failed);
  EXPECT_EQ(*d.file_note, kNoZenity);
  // None of these ends the set-up.
  EXPECT_TRUE(app_.totp_setup);

  // An archive named without a folder is made in the working folder: the
  // dialog starts there, by its whole path.
  asked_.clear();
  pick_.reset();
  problem_.reset();
  d.archive = "notes.vltx";
  totp_setup_choice(app_, TotpSetupChoice::SaveSecret);
  EXPECT_EQ(asked_, std::vector<std::string>{"save:Сохранить в файл…|" + fs::current_path().string() + "|notes-2fa.txt|"});
}

}  // namespace
}  // namespace veltrix::app
