// The check before installing: every shared library the payload programs
// need is there, else the user is told which and the Debian packages that
// bring them.
#include <algorithm>

#include "install/engine.hpp"
#include "install/payload.hpp"

namespace setup::install {
namespace {

// The Debian 12 packages of the libraries the programs link: a fixed table,
// since a fresh desktop has no package index to ask offline.
struct LibraryPackage {
  std::string_view library;
  std::string_view package;
};
constexpr LibraryPackage kPackages[] = {
    {"libOpenGL.so.0", "libopengl0"},       {"libGLX.so.0", "libglx0"},
    {"libGL.so.1", "libgl1"},               {"libglfw.so.3", "libglfw3"},
    {"libicuuc.so.72", "libicu72"},         {"libdate-tz.so.3", "libdate-tz3"},
    {"libstb.so.0", "libstb0"},             {"libfontconfig.so.1", "libfontconfig1"},
    {"libfreetype.so.6", "libfreetype6"},   {"libzstd.so.1", "libzstd1"},
    {"libcurl.so.4", "libcurl4"},           {"libqrcodegencpp.so.1", "libqrcodegencpp1"},
    {"libargon2.so.1", "libargon2-1"},      {"libcrypto.so.3", "libssl3"},
    {"libssl.so.3", "libssl3"},             {"libsodium.so.23", "libsodium23"},
    {"libstdc++.so.6", "libstdc++6"},       {"libgcc_s.so.1", "libgcc-s1"},
    {"libm.so.6", "libc6"},                 {"libc.so.6", "libc6"},
    {"libX11.so.6", "libx11-6"},            {"libharfbuzz.so.0", "libharfbuzz0b"},
};

// Opened by the programs at their first drand request, so not among the
// libraries their files name.
const std::vector<std::string> kOpenedLibraries = {"libcurl.so.4"};

}  // namespace

std::optional<std::string> debian_package_of(std::string_view library) {
  for (const auto& p : kPackages)
    if (p.library == library) return std::string(p.package);
  return std::nullopt;
}

namespace {

// The libraries that `programs` need and `search` does not find, less those
// of `except`, each once: their names and their packages, as the texts list
// them; nothing when none is missing.
std::optional<std::vector<std::string>> fill_missing(std::initializer_list<std::string_view> programs,
                                                     const win::LibrarySearch& search,
                                                     const std::vector<std::string>& except = {}) {
  std::vector<std::string> missing;
  for (std::string_view program : programs) {
    if (program.empty()) continue;
    auto found = win::missing_libraries(program, search, kOpenedLibraries);
    if (!found) continue;  // not a program of this kind: nothing to check
    for (auto& name : *found)
      if (std::find(missing.begin(), missing.end(), name) == missing.end() &&
          std::find(except.begin(), except.end(), name) == except.end())
        missing.push_back(std::move(name));
  }
  if (missing.empty()) return std::nullopt;
  return missing;
}

std::string missing_text(Text text, const std::vector<std::string>& missing, const SetupTexts& texts) {
  std::string names, packages;
  std::vector<std::string> seen;
  for (const auto& name : missing) {
    names += (names.empty() ? "" : ", ") + name;
    auto package = debian_package_of(name);
    if (!package || std::find(seen.begin(), seen.end(), *package) != seen.end()) continue;
    packages += (packages.empty() ? "" : " ") + *package;
    seen.push_back(*package);
  }
  return fill_text(texts[text], {names, packages});
}

}  // namespace

std::optional<std::string> missing_libraries_text(const SetupTexts& texts, const win::LibrarySearch& search) {
  auto missing = fill_missing({payload_console()}, search);
  if (!missing) return std::nullopt;
  return missing_text(kTextMissingLibraries, *missing, texts);
}

std::optional<std::string> window_libraries_note(const SetupTexts& texts, const win::LibrarySearch& search) {
  auto console = fill_missing({payload_console()}, search);
  auto missing = fill_missing({payload_gui()}, search, console.value_or(std::vector<std::string>{}));
  if (!missing) return std::nullopt;
  return missing_text(kTextMissingLibraries, *missing, texts);
}

std::optional<std::string> wizard_libraries_text(const SetupTexts& texts, const win::LibrarySearch& search) {
  auto missing = fill_missing({payload_wizard()}, search);
  if (!missing) return std::nullopt;
  return missing_text(kTextWizardLibrariesMissing, *missing, texts);
}

}  // namespace setup::install
