/*
 * Tests of the secret-file helpers: the suggested name, the clipboard and file texts, and how
 * save_secret_file acts on disk. Each test gets a fresh temporary folder from SetUp, which also
 * sets the language that the file text's labels come out in. The save tests check the content and
 * final mode, that a symbolic link at the target is replaced rather than written through, and that
 * neither success nor failure leaves an extra entry in the folder.
 */
#include "create_ui/secret_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "lang/language.hpp"
#include "totp/totp.hpp"

namespace veltrix::create_ui {
namespace {

class SecretFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "veltrix-secret-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the string's own buffer and creates the folder; the
    // assertion stops the test before dir_ is used if that fails.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The expected text in NamesAndTexts holds this language's labels, so it depends on this call.
    set_language("ru");
  }
  void TearDown() override {
    std::error_code ec;
    // Both calls report into ec, so teardown never throws, even when the folder is already gone.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts the top level of dir_ only; save tests compare it before and after to show no temporary
  // file stays behind.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
  const std::vector<std::uint8_t> secret_ = std::vector<std::uint8_t>(20, 0x42);
};

TEST_F(SecretFile, NamesAndTexts) {
  // Only the last extension goes (backup.2026.vltx keeps .2026); a name that starts with a dot and
  // has no further extension is kept whole; a bare name just gets the suffix.
  const std::pair<const char*, const char*> names[] = {
      {"/x/backup.2026.vltx", "backup.2026-2fa.txt"}, {"/x/report.vltx", "report-2fa.txt"},
      {"/x/.hidden", ".hidden-2fa.txt"},              {"plain", "plain-2fa.txt"}};
  for (const auto& [archive, name] : names) EXPECT_EQ(secret_file_name(archive), name);

  EXPECT_EQ(secret_clipboard_text(secret_), "IJBEEQSCIJBEEQSCIJBEEQSCIJBEEQSC");
  EXPECT_EQ(secret_clipboard_text(secret_).find(' '), std::string::npos);
  // A title line, then archive, grouped secret and link, each line ending in a newline.
  EXPECT_EQ(secret_file_text("/x/a.vltx", secret_, "otpauth://x"),
            "Veltrix 2FA\nАрхив: /x/a.vltx\nСекрет: " + vltx::format_totp_secret(secret_) + "\nСсылка: otpauth://x\n");
}

TEST_F(SecretFile, WritesOwnerOnlyAndReplaces) {
  const fs::path target = dir_ / "a-2fa.txt";
  {
    std::ofstream old(target);
    old << "an older and longer text that must be gone afterwards";
  }
  // The old file is readable by group and others, so the 0600 check below shows the save does not
  // keep the old mode.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  // With umask 0 nothing is masked away, so a 0600 result cannot come from the process umask.
  const mode_t old_umask = umask(0);  // a permissive umask must not widen the file
  const auto error = save_secret_file(target, "secret text\n");
  umask(old_umask);
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(read(target), "secret text\n");
  struct stat st {};
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  // Masks off the file-type bits, keeping permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(), 1u);  // no temporary file left beside it
}

TEST_F(SecretFile, ALinkAtTheTargetIsReplacedNotFollowed) {
  const fs::path elsewhere = dir_ / "elsewhere.txt";
  { std::ofstream(elsewhere) << "keep"; }
  const fs::path target = dir_ / "link-2fa.txt";
  fs::create_symlink(elsewhere, target);
  ASSERT_FALSE(save_secret_file(target, "secret\n"));
  EXPECT_FALSE(fs::is_symlink(target));
  // The link's old destination is untouched and the target is now a regular file with the new
  // text.
  EXPECT_EQ(read(elsewhere), "keep");
  EXPECT_EQ(read(target), "secret\n");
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
  // Root passes the permission check, so the read-only case is added only for other users.
  if (geteuid() != 0) targets.push_back(read_only / "a-2fa.txt");
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.string());
    const std::size_t before = entries();
    const auto error = save_secret_file(target, "secret\n");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(entries(), before);
  }
  EXPECT_TRUE(fs::is_directory(folder));
  // The folder is still a folder, and no temporary file got into the read-only one.
  EXPECT_TRUE(fs::is_empty(read_only));
}

}  // namespace
}  // namespace veltrix::create_ui
