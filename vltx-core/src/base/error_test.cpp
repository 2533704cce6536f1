/*
 * Pins the exact display line for each kind of Error, and checks which kinds get advice and which
 * get the empty view.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace vltx::base {
namespace {

TEST(Error, DisplayTexts) {
  // Instant takes seconds since the epoch and nanoseconds; the second case adds 250'000'000 ns.
  Instant march1{1898596800, 0};
  EXPECT_EQ(error_message(Error::locked(march1, 123)),
            "Архив ещё заперт. Откроется 2030-03-01 12:00:00 UTC (раунд drand 123).");
  // A nonzero sub-second part appears as a fraction; 250'000'000 ns is written as three digits,
  // ".250", because the digits after them are zero.
  EXPECT_EQ(error_message(Error::locked(Instant{1898596800, 250'000'000}, 123)),
            "Архив ещё заперт. Откроется 2030-03-01 12:00:00.250 UTC (раунд drand 123).");
  EXPECT_EQ(error_message(Error::password_required()), "Нужен пароль.");
  EXPECT_EQ(error_message(Error::totp_required()), "Нужен секрет 2FA.");
  EXPECT_EQ(error_message(Error::wrong_key()), "Неверный пароль или секрет 2FA.");
  // The relay text is inserted verbatim after the prefix, with nothing escaped or shortened.
  EXPECT_EQ(error_message(Error::drand_unavailable("http://r: connection refused")),
            "Нет связи с drand: http://r: connection refused");
  EXPECT_EQ(error_message(Error::not_published(march1, 123, "http://r: HTTP 425")),
            "drand ещё не опубликовал раунд 123, хотя по часам этого компьютера его время (2030-03-01 12:00:00 UTC) "
            "уже наступило (http://r: HTTP 425)");
  EXPECT_EQ(error_message(Error::round_not_served(march1, 123, "http://r: HTTP 404")),
            "Узел drand не выдаёт раунд 123, хотя его время (2030-03-01 12:00:00 UTC) давно прошло (http://r: HTTP 404)");
  EXPECT_EQ(error_message(Error::beacon_rejected(123, "http://r: подпись не прошла проверку")),
            "Узел drand прислал подпись раунда 123, которая не прошла проверку ключом сети (http://r: подпись не "
            "прошла проверку)");
  // The chain hash is appended after the prefix; Corrupt and Other below come back exactly as
  // given.
  EXPECT_EQ(error_message(Error::unsupported_chain("AB12")), "неподдерживаемая сеть drand AB12");
  EXPECT_EQ(error_message(Error::corrupt("архив обрезан")), "архив обрезан");
  EXPECT_EQ(error_message(Error::other("открытие a.vltx: No such file or directory")),
            "открытие a.vltx: No such file or directory");
}

// Only a missing connection and a clock that seems ahead come with advice.
TEST(Error, Advice) {
  EXPECT_EQ(error_advice(Error::drand_unavailable("x")), "Проверьте подключение к интернету и повторите попытку.");
  // The time and round passed here are default placeholders: the advice depends on the kind alone.
  EXPECT_EQ(error_advice(Error::not_published({}, 1, "x")), "Возможно, часы компьютера спешат: проверьте дату и время.");
  for (const Error& e : {Error::locked({}, 1), Error::wrong_key(), Error::round_not_served({}, 1, "x"),
                         Error::beacon_rejected(1, "x"), Error::unsupported_chain("x"), Error::corrupt("x"),
                         Error::other("x")}) {
    // The message is printed so that a failure shows which kind wrongly got advice.
    EXPECT_EQ(error_advice(e), "") << error_message(e);
  }
}

}  // namespace
}  // namespace vltx::base
