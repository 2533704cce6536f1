// The extract destination, the progress fraction and the delete question.
#include <gtest/gtest.h>

#include <string>

#include "archive_ui/dialogs.hpp"
#include "lang/language.hpp"
#include "testing/language_sandbox.hpp"

namespace veltrix::archive_ui {

using app::ExtractDialog;
using app::extract_destination;

namespace {

// Each test holds its own LanguageSandbox, built with the fixture's name, for the test's lifetime.
class Dialogs : public ::testing::Test {
 protected:
  Dialogs() : env_("veltrix-archive-ui") {}
  testing::LanguageSandbox env_;
};

TEST_F(Dialogs, ExtractDestination) {
  const fs::path archive = "/data/archives/box.vltx";
  struct Case {
    std::string typed;
    std::optional<fs::path> destination;
  };
  // Typed text is trimmed of spaces and tabs; a relative path is joined to the archive's folder
  // without collapsing "../"; empty or blank input is refused.
  const Case cases[] = {
      {"/tmp/out", fs::path("/tmp/out")},
      {"  /tmp/out \t", fs::path("/tmp/out")},
      {"out", fs::path("/data/archives/out")},
      {"../x", fs::path("/data/archives/../x")},
      {"", std::nullopt},
      {"   \t ", std::nullopt},
  };
  for (const Case& c : cases) {
    // The error starts as "old", so each case shows whether it is cleared on success or replaced
    // by the refusal message.
    ExtractDialog dialog{app::PathField::typed(c.typed), {}, std::string("old")};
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
  // 5 of 0 gives 0, not a division by zero; UINT64_MAX of UINT64_MAX gives exactly 1.
  const Case cases[] = {{0, 0, 0.0f}, {5, 0, 0.0f}, {1, 4, 0.25f}, {4, 4, 1.0f}, {9, 4, 1.0f},
                        {UINT64_MAX, UINT64_MAX, 1.0f}};
  for (const Case& c : cases) {
    vltx::archive::Progress p;
    p.done = c.done;
    p.total = c.total;
    EXPECT_FLOAT_EQ(progress_fraction(p), c.fraction) << c.done << "/" << c.total;
  }
}

TEST_F(Dialogs, DeleteQuestion) {
  EXPECT_EQ(delete_question(1, true),
            "Удалить из архива 1 объект? Архив будет перезаписан, замок времени сохранится.");
  EXPECT_EQ(delete_question(3, false), "Переместить в корзину 3 объекта?");
  // 11 takes the form for many even though it ends in 1.
  EXPECT_EQ(delete_question(11, false), "Переместить в корзину 11 объектов?");
}

}  // namespace
}  // namespace veltrix::archive_ui
