#include "base/error.hpp"

#include <gtest/gtest.h>

namespace vltx {
namespace {

TEST(Error, DisplayTexts) {
  Instant march1{1898596800, 0};
  EXPECT_EQ(error_message(Error::locked(march1, 123)),
            "Архив ещё заперт. Откроется 2030-03-01 12:00:00 UTC (раунд drand 123).");
  EXPECT_EQ(error_message(Error::locked(Instant{1898596800, 250'000'000}, 123)),
            "Архив ещё заперт. Откроется 2030-03-01 12:00:00.250 UTC (раунд drand 123).");
  EXPECT_EQ(error_message(Error::password_required()), "Нужен пароль.");
  EXPECT_EQ(error_message(Error::totp_required()), "Нужен секрет 2FA.");
  EXPECT_EQ(error_message(Error::wrong_key()), "Неверный пароль или секрет 2FA.");
  EXPECT_EQ(error_message(Error::drand_unavailable("Нет связи с drand: x")), "Нет связи с drand: x");
  EXPECT_EQ(error_message(Error::not_published(march1, 123, "http://r: HTTP 425")),
            "Раунд drand 123 ещё не опубликован, хотя по часам этого компьютера его время (2030-03-01 12:00:00 UTC) "
            "уже наступило. Возможно, часы компьютера спешат: проверьте дату и время. (http://r: HTTP 425)");
  EXPECT_EQ(error_message(Error::other("открытие a.vltx: No such file or directory")),
            "открытие a.vltx: No such file or directory");
}

}  // namespace
}  // namespace vltx
