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

TEST_F(Dialogs, ReadSecretFileFindsTheSecret) {
  struct Case {
    const char* what;
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"bare", std::string(kSecret), true},
      {"grouped lower case", "jbsw y3dp ehpk 3pxp", true},
      {"dashes and padding", "JBSW-Y3DP-EHPK-3PXP====", true},
      {"saved template", "Veltrix 2FA\nАрхив: пример.vltx\nСекрет: " + kGrouped +
                             "\nСсылка: otpauth://totp/Veltrix:x?secret=JBSWY3DPEHPK3PXP&issuer=Veltrix\n", true},
      {"template with CRLF", "Veltrix 2FA\r\nСекрет: " + kGrouped + "\r\n", true},
      {"otpauth link inside prose", "see otpauth://totp/Veltrix:a%20b?secret=JBSWY3DPEHPK3PXP&issuer=Veltrix&digits=6",
       true},
      {"link at the line's end", "x secret=JBSWY3DPEHPK3PXP", true},
      {"too short", "JBSWY3DP", false},
      {"not Base32", "0189 !!!", false},
      {"garbage lines", "hello\nworld: 1\nsecret=&\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    auto secret = read_secret_file(c.text);
    ASSERT_EQ(secret.has_value(), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(vltx::format_totp_secret(secret->span()), kGrouped) << c.what;
    }
  }
}

TEST_F(Dialogs, FirstLineWithASecretWins) {
  const std::string other = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "1234567890" twice
  auto secret = read_secret_file("title\nA: " + other + "\nB: " + std::string(kSecret) + "\n");
  ASSERT_TRUE(secret);
  EXPECT_EQ(vltx::format_totp_secret(secret->span()), "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ");
}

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

  OpenDialog untouched;
  load_secret_file(untouched, write("bad.txt", "\xFF\xFE"));
  EXPECT_TRUE(untouched.secret.empty());
  EXPECT_FALSE(untouched.error);
}

TEST_F(Dialogs, OpenDialogConfirmationChecksInOrder) {
  struct Case {
    const char* what;
    bool password_needed, second_factor_needed;
    std::string password, secret;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"both missing: the second factor is checked first", true, true, "", "", "Секрет 2FA не распознан: нужны буквы A–Z и цифры 2–7."},
      {"bad secret, password given", true, true, "pw", "0189", "Секрет 2FA не распознан: нужны буквы A–Z и цифры 2–7."},
      {"good secret, no password", true, true, "", "jbsw y3dp ehpk 3pxp", "Введите пароль."},
      {"a blank password is a password", true, false, " ", "", std::nullopt},
      {"password only", true, false, "pw", "garbage not needed", std::nullopt},
      {"second factor only", false, true, "", "Секрет: JBSW-Y3DP-EHPK-3PXP", std::nullopt},
      {"both", true, true, "pw", std::string(kSecret), std::nullopt},
  };
  for (const Case& c : cases) {
    OpenDialog dialog{c.password, c.secret, std::string("earlier"), false};
    auto credentials = confirm_open_dialog(dialog, c.password_needed, c.second_factor_needed);
    if (c.error) {
      EXPECT_FALSE(credentials) << c.what;
      EXPECT_EQ(dialog.error, c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(credentials) << c.what;
    EXPECT_EQ(credentials->password.has_value(), c.password_needed) << c.what;
    if (credentials->password) {
      EXPECT_EQ(std::string(credentials->password->data(), credentials->password->data() + credentials->password->size()),
                c.password) << c.what;
    }
    ASSERT_EQ(credentials->totp_secret.has_value(), c.second_factor_needed) << c.what;
    if (credentials->totp_secret) {
      EXPECT_EQ(vltx::format_totp_secret(credentials->totp_secret->span()), kGrouped) << c.what;
    }
  }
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
