// Opening an archive from the console with the factors its header asks for:
// the password and second-factor secret asked on the terminal when the
// command line gives none, the drand signature fetched from the relays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "archive/archive.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "cli.hpp"
#include "console.hpp"

namespace vltx::console {

// The advice lines under an opening's text (error_advice), each after a line
// break of the program's own.
inline constexpr std::string_view kNetworkAdvice = "\nПроверьте подключение к интернету и повторите попытку.";
inline constexpr std::string_view kClockAdvice = "\nВозможно, часы компьютера спешат: проверьте дату и время.";
static_assert(kNetworkAdvice.substr(1) == vltx::base::kNetworkAdvice && kClockAdvice.substr(1) == vltx::base::kClockAdvice);

// What a secret that is not Base32 but a code of the authenticator (six
// digits, blanks aside) adds to the reader's text: the secret shown when
// the archive was made is wanted.
inline constexpr std::string_view kCodeForSecret =
    ": это код из приложения, а нужен сам секрет 2FA, выданный при создании архива";

// Opens the archive at `path` for a subcommand that needs its content:
// reads the header; asks on the terminal (console.ask_hidden) for the
// password when the header has one and `auth` gives none or an empty one,
// then for the second-factor secret when the header asks for it and `auth`
// has no text at all (an empty text is taken as given); opens with
// unlock_by_drand (one fetch from the console's relays), noting on
// console.err that the drand signature is being requested as the relays
// are asked (an archive refused before that, such as one of another chain,
// gets no note). Fails with the user's text for each way out: the header's
// and the secret's own texts (a six-digit code given for the secret is
// named as such: kCodeForSecret), "архив ещё заперт до … (осталось …)", or
// the opening's error_message with its error_advice on a second line. The
// password and secret are wiped before it returns.
base::Result<archive::OpenedArchive> unlock_prompt(const std::filesystem::path& path, const Auth& auth, const Console& console);

}  // namespace vltx::console
