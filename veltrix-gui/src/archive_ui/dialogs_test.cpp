// The open dialog's secret reading, the extract destination, the progress
// fraction and the delete question.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "archive_ui/dialogs.hpp"
#include "lang/language.hpp"
#include "testing/env.hpp"
#include "totp/totp.hpp"

namespace veltrix::archive_ui {
namespace {

// "JBSWY3DPEHPK3PXP" is the Base32 of "Hello!\xDE\xAD\xBE\xEF" (10 bytes).
constexpr std::string_view kSecret = "JBSWY3DPEHPK3PXP";
const std::string kGrouped = "JBSW Y3DP EHPK 3PXP";

class Dialogs : public ::testing::Test {
 protected:
  Dialogs() : env_("veltrix-archive-ui") {
    (void)load_language_tables(std::vector<fs::path>{});
    EXPECT_TRUE(set_language("ru"));
  }
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = env_.root() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  testing::EnvSandbox env_;
};

TEST_F(Dialogs, SecretTextFileOnlyReadsSmallRegularUtf8Files) {
  EXPECT_EQ(read_secret_text_file(write("ok.txt", "Секрет: JBSW\n")), std::optional<std::string>("Секрет: JBSW\n"));
  EXPECT_FALSE(read_secret_text_file(env_.root() / "missing.txt"));
  EXPECT_FALSE(read_secret_text_file(write("latin1.txt", "Secret: \xE9\xFF")));
  EXPECT_FALSE(read_secret_text_file(env_.root()));
  EXPECT_TRUE(read_secret_text_file(write("limit.txt", std::string(kSecretFileLimit, 'A'))));
  EXPECT_FALSE(read_secret_text_file(write("big.txt", std::string(kSecretFileLimit + 1, 'A'))));
  // A FIFO without a writer would block a plain open for good.
  const fs::path fifo = env_.root() / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_secret_text_file(fifo));
  // A link to a regular file is followed.
  fs::create_symlink(env_.root() / "ok.txt", env_.root() / "link.txt");
  EXPECT_TRUE(read_secret_text_file(env_.root() / "link.txt"));
}

TEST_F(Dialogs, LoadingASecretFileFillsTheFieldOrSaysWhy) {
  OpenDialog dialog;
  dialog.error = "Неверный пароль или секрет 2FA.";
  load_secret_file(dialog, write("saved.txt", "Veltrix 2FA\nАрхив: a.vltx\nСекрет: " + kGrouped + "\n"));
  EXPECT_EQ(dialog.secret, kGrouped);
  EXPECT_EQ(dialog.error, "Неверный пароль или секрет 2FA.");  // left as it was

  load_secret_file(dialog, write("none.txt", "nothing here"));
  EXPECT_EQ(dialog.secret, kGrouped);
  EXPECT_EQ(dialog.error, "В файле не найден секрет 2FA.");
  // A good file after it: the complaint about the other file goes.
  dialog.secret.clear();
  load_secret_file(dialog, env_.root() / "saved.txt");
  EXPECT_EQ(dialog.secret, kGrouped);
  EXPECT_FALSE(dialog.error);

  OpenDialog untouched;
  load_secret_file(untouched, write("bad.txt", "\xFF\xFE"));
  EXPECT_TRUE(untouched.secret.empty());
  EXPECT_FALSE(untouched.error);
}

TEST_F(Dialogs, ExtractDestination) {
  const fs::path archive = "/data/archives/box.vltx";
  struct Case {
    std::string typed;
    std::optional<fs::path> destination;
  };
  const Case cases[] = {
      {"/tmp/out", fs::path("/tmp/out")},
      {"  /tmp/out \t", fs::path("/tmp/out")},
      {"out", fs::path("/data/archives/out")},
      {"../x", fs::path("/data/archives/../x")},
      {"", std::nullopt},
      {"   \t ", std::nullopt},
  };
  for (const Case& c : cases) {
    ExtractDialog dialog{c.typed, {}, std::string("old")};
    EXPECT_EQ(extract_destination(dialog, archive), c.destination) << c.typed;
    if (c.destination) {
      EXPECT_FALSE(dialog.error) << c.typed;
    } else {
      EXPECT_EQ(dialog.error, "Укажите папку назначения.") << c.typed;
    }
  }
}

TEST_F(Dialogs, ProgressFraction) {
  struct Case {
    std::uint64_t done, total;
    float fraction;
  };
  const Case cases[] = {{0, 0, 0.0f}, {5, 0, 0.0f}, {1, 4, 0.25f}, {4, 4, 1.0f}, {9, 4, 1.0f},
                        {UINT64_MAX, UINT64_MAX, 1.0f}};
  for (const Case& c : cases) {
    vltx::Progress p;
    p.done = c.done;
    p.total = c.total;
    EXPECT_FLOAT_EQ(progress_fraction(p), c.fraction) << c.done << "/" << c.total;
  }
}

TEST_F(Dialogs, DeleteQuestion) {
  EXPECT_EQ(delete_question(1, true),
            "Удалить из архива 1 объект? Архив будет перезаписан, замок времени сохранится.");
  EXPECT_EQ(delete_question(3, false), "Переместить в корзину 3 объекта?");
  EXPECT_EQ(delete_question(11, false), "Переместить в корзину 11 объектов?");
}

}  // namespace
}  // namespace veltrix::archive_ui
