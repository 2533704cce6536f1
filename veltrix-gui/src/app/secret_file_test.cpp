#include "app/secret_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <tuple>
#include <sstream>

#include "app/actions.hpp"
#include "archive/archive.hpp"
#include "drand/drand.hpp"
#include "lang/language.hpp"
#include "process.hpp"
#include "relay.hpp"
#include "totp/totp.hpp"

namespace veltrix::app {

using lang::set_language;

namespace {

// "JBSWY3DPEHPK3PXP" is the Base32 of "Hello!\xDE\xAD\xBE\xEF" (10 bytes).
const std::string kGrouped = "JBSW Y3DP EHPK 3PXP";

class SecretFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "veltrix-secret-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    set_language("ru");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path write(const std::string& name, const std::string& text) const {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir_;
  const std::vector<std::uint8_t> secret_ = std::vector<std::uint8_t>(20, 0x42);
};

TEST_F(SecretFile, NamesAndTexts) {
  const std::pair<const char*, const char*> names[] = {
      {"/x/backup.2026.vltx", "backup.2026-2fa.txt"}, {"/x/report.vltx", "report-2fa.txt"},
      {"/x/.hidden", ".hidden-2fa.txt"},              {"plain", "plain-2fa.txt"}};
  for (const auto& [archive, name] : names) EXPECT_EQ(secret_file_name(archive), name);

  EXPECT_EQ(secret_clipboard_text(secret_), "IJBEEQSCIJBEEQSCIJBEEQSCIJBEEQSC");
  EXPECT_EQ(secret_clipboard_text(secret_).find(' '), std::string::npos);
  EXPECT_EQ(secret_file_text("/x/a.vltx", secret_, "otpauth://x"),
            "Veltrix 2FA\nАрхив: /x/a.vltx\nСекрет: " + vltx::totp::format_totp_secret(secret_) + "\nСсылка: otpauth://x\n");
}

TEST_F(SecretFile, WritesOwnerOnlyAndReplaces) {
  const fs::path target = dir_ / "a-2fa.txt";
  {
    std::ofstream old(target);
    old << "an older and longer text that must be gone afterwards";
  }
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  const mode_t old_umask = umask(0);  // a permissive umask must not widen the file
  const auto error = save_secret_file(target, "secret text\n");
  umask(old_umask);
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(read(target), "secret text\n");
  struct stat st {};
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(), 1u);  // no temporary file left beside it
}

// A link picked in the save dialog (a dotfiles manager's) stays: the file
// it leads to gets the secret, readable by its owner alone.
TEST_F(SecretFile, ALinkAtTheTargetIsWrittenThrough) {
  const fs::path elsewhere = dir_ / "elsewhere.txt";
  { std::ofstream(elsewhere) << "an older and longer text"; }
  fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);
  const fs::path target = dir_ / "link-2fa.txt";
  fs::create_symlink("elsewhere.txt", target);
  ASSERT_FALSE(save_secret_file(target, "secret\n"));
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(fs::read_symlink(target), "elsewhere.txt");
  EXPECT_EQ(read(elsewhere), "secret\n");
  struct stat st {};
  ASSERT_EQ(lstat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(), 2u);  // no temporary file left beside them
}

TEST_F(SecretFile, FailuresAreReportedAndLeaveNothing) {
  // A read-only folder stops an ordinary user; root passes it, so the cases
  // that fail for everyone come too: a path under a regular file, a folder
  // in the target's place, a folder that does not exist.
  const fs::path file = dir_ / "file";
  { std::ofstream(file) << "x"; }
  const fs::path folder = dir_ / "taken";
  fs::create_directory(folder);
  std::vector<fs::path> targets = {file / "a-2fa.txt", folder, dir_ / "missing" / "a-2fa.txt"};
  const fs::path read_only = dir_ / "read-only";
  fs::create_directory(read_only);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  if (geteuid() != 0) targets.push_back(read_only / "a-2fa.txt");
  // A file the user made read-only is not replaced, root's run or not.
  const fs::path kept = dir_ / "kept-2fa.txt";
  { std::ofstream(kept) << "the user's"; }
  fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  targets.push_back(kept);
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.string());
    const std::size_t before = entries();
    const auto error = save_secret_file(target, "secret\n");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(entries(), before);
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(read_only));
  EXPECT_EQ(read(kept), "the user's");
}

TEST_F(SecretFile, SecretTextFileOnlyReadsSmallRegularFiles) {
  EXPECT_EQ(read_secret_text_file(write("ok.txt", "Секрет: JBSW\n")).value(), "Секрет: JBSW\n");
  EXPECT_EQ(read_secret_text_file(write("latin1.txt", "Secret: \xE9\xFF")).value(), "Secret: \xE9\xFF");
  EXPECT_TRUE(read_secret_text_file(write("limit.txt", std::string(kSecretFileLimit, 'A'))).ok());
  // A link to a regular file is followed.
  fs::create_symlink(dir_ / "ok.txt", dir_ / "link.txt");
  EXPECT_TRUE(read_secret_text_file(dir_ / "link.txt").ok());
}

TEST_F(SecretFile, LoadingASecretFileFillsTheFieldOrSaysWhy) {
  OpenDialog dialog;
  dialog.error = "Неверный пароль или секрет 2FA.";
  load_secret_file(dialog, write("saved.txt", "Veltrix 2FA\nАрхив: a.vltx\nСекрет: " + kGrouped + "\n"));
  EXPECT_EQ(dialog.secret.view(), kGrouped);
  EXPECT_EQ(dialog.error, "Неверный пароль или секрет 2FA.");  // left as it was

  load_secret_file(dialog, write("none.txt", "nothing here"));
  EXPECT_EQ(dialog.secret.view(), kGrouped);
  EXPECT_EQ(dialog.error, "В файле не найден секрет 2FA.");
  // A good file after it: the complaint about the other file goes.
  dialog.secret.clear();
  load_secret_file(dialog, dir_ / "saved.txt");
  EXPECT_EQ(dialog.secret.view(), kGrouped);
  EXPECT_FALSE(dialog.error);

  // A note in another encoding beside the secret's line keeps nothing from it.
  OpenDialog latin1;
  load_secret_file(latin1, write("latin1.txt", "Notiz f\xFCr das Archiv\nSecret: " + kGrouped + "\n"));
  EXPECT_EQ(latin1.secret.view(), kGrouped);
  EXPECT_FALSE(latin1.error);
  OpenDialog bytes;
  load_secret_file(bytes, write("bad.txt", "\xFF\xFE"));
  EXPECT_TRUE(bytes.secret.empty());
  EXPECT_EQ(bytes.error, "В файле не найден секрет 2FA.");
}

// A file that cannot be read leaves the field as it is and says why, in the
// window's language, naming the file; a FIFO is never waited on.
TEST_F(SecretFile, AFileThatCannotBeReadSaysWhy) {
  const fs::path fifo = dir_ / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder.txt");
  struct Case {
    fs::path path;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {dir_ / "missing.txt", "Нет такого файла или папки", "No such file or folder"},
      {fifo, "не обычный файл", "not a regular file"},
      {dir_ / "folder.txt", "не обычный файл", "not a regular file"},
      {write("big.txt", std::string(kSecretFileLimit + 1, 'A')), "Файл слишком большой", "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_FALSE(read_secret_text_file(c.path).ok());
    for (const auto& [language, opening, reason] :
         {std::tuple{"ru", "Не удалось открыть ", c.ru}, std::tuple{"en", "Could not open ", c.en}}) {
      ASSERT_TRUE(set_language(language));
      OpenDialog dialog;
      dialog.secret.assign(kGrouped);
      load_secret_file(dialog, c.path);
      EXPECT_EQ(dialog.secret.view(), kGrouped) << "the field stays";
      EXPECT_EQ(dialog.error, std::string(opening) + c.path.string() + ": " + reason);
    }
  }
  ASSERT_TRUE(set_language("ru"));
  // A good file afterwards takes the complaint back.
  OpenDialog dialog;
  load_secret_file(dialog, dir_ / "missing.txt");
  ASSERT_TRUE(dialog.error);
  load_secret_file(dialog, write("saved.txt", "Секрет: " + kGrouped + "\n"));
  EXPECT_EQ(dialog.secret.view(), kGrouped);
  EXPECT_FALSE(dialog.error);
}

// The window's saved file and its link, in every language, open the archive
// in the console program, which reads them with the same reader.
TEST_F(SecretFile, TheConsoleOpensTheArchiveWithTheSavedFileAndTheLink) {
  constexpr std::uint64_t kRound = 12040883;  // served by the loopback relay
  { std::ofstream(dir_ / "plan.txt") << "the plan"; }
  const fs::path archive = dir_ / "plan.vltx";
  vltx::archive::CreateOptions options;
  options.totp_secret = vltx::base::SecretBytes::copy_of(secret_);
  options.unlock_at = vltx::drand::round_time(kRound);
  ASSERT_TRUE(vltx::archive::create_archive(archive, {dir_ / "plan.txt"}, options).ok());
  vltx::testkit::LoopbackRelay relay;
  const fs::path program = fs::path(VLTX_BINARY_DIR) / "vltx" / "vltx";
  const auto list_with = [&](const std::vector<std::string>& args, std::optional<std::string> variable) {
    std::vector<std::string> words = {"list", archive.string()};
    words.insert(words.end(), args.begin(), args.end());
    return vltx::testkit::run_program(
        program, words, {.env = {{"HOME", dir_.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}, {"VLTX_2FA", variable}}});
  };

  TotpSetupDialog setup;
  setup.archive = archive;
  setup.pending.dialog.totp_secret = vltx::base::SecretBytes::copy_of(secret_);
  const std::string link = totp_setup_view(setup, {}).link;
  auto run = list_with({"--2fa", link}, std::nullopt);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("plan.txt"), std::string::npos) << run.out;
  for (const lang::LanguageItem& language : lang::language_list()) {
    SCOPED_TRACE(language.code);
    set_language(language.code);
    const fs::path saved = dir_ / (language.code + "-2fa.txt");
    save_secret_to(setup, saved, link);
    ASSERT_FALSE(setup.file_note_failed) << *setup.file_note;
    run = list_with({}, read(saved));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("plan.txt"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace veltrix::app
