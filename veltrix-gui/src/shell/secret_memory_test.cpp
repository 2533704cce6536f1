// Typed passwords leave no copy in the process: the program's own dialogs are
// drawn headless through the frame of the application, a password made at
// run time is typed character by character, and the process's writable
// memory is read back through /proc/self/mem and searched for the password
// as UTF-8 and as the toolkit's 16-bit characters.
//
// The test keeps the password only masked, and unmasks one character at a
// time while typing or comparing, so no copy of its own is found.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include "imgui_internal.h"
#include "lang/language.hpp"
#include "shell/app_frame.hpp"
#include "testing/env.hpp"
#include "testing/headless.hpp"

namespace veltrix::shell {
namespace {

using namespace std::chrono_literals;

// A password of letters and digits, held masked.
class MaskedPassword {
 public:
  static constexpr std::size_t kLength = 28;
  MaskedPassword() {
    static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device rd;
    mask_ = static_cast<std::uint8_t>(0x80 | (rd() & 0x7F));
    for (auto& b : masked_) b = static_cast<std::uint8_t>(kAlphabet[rd() % (sizeof kAlphabet - 1)]) ^ mask_;
  }
  char at(std::size_t i) const { return static_cast<char>(masked_[i] ^ mask_); }

 private:
  std::array<std::uint8_t, kLength> masked_{};
  std::uint8_t mask_ = 0;
};

// How often the password appears in the process's writable memory, as UTF-8
// bytes and as 16-bit little-endian characters.
struct Copies {
  int utf8 = 0;
  int utf16 = 0;
};

Copies count_copies(const MaskedPassword& pw) {
  constexpr std::size_t kChunk = 1 << 20;
  constexpr std::size_t kOverlap = 2 * MaskedPassword::kLength;
  // The reading buffer is a mapping of its own, left out of the search.
  void* raw = ::mmap(nullptr, kChunk + kOverlap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::runtime_error("mmap");
  auto* buf = static_cast<unsigned char*>(raw);
  const auto buf_begin = reinterpret_cast<std::uintptr_t>(buf), buf_end = buf_begin + kChunk + kOverlap;
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) throw std::runtime_error("/proc/self/mem");

  // The writable mappings, read before any is searched.
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
  {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      std::istringstream in(line);
      std::string span, perms;
      in >> span >> perms;
      if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
      const auto dash = span.find('-');
      const std::uintptr_t begin = std::stoull(span.substr(0, dash), nullptr, 16);
      const std::uintptr_t end = std::stoull(span.substr(dash + 1), nullptr, 16);
      if (end <= buf_begin || begin >= buf_end) {
        ranges.emplace_back(begin, end);
      } else {
        if (begin < buf_begin) ranges.emplace_back(begin, buf_begin);
        if (end > buf_end) ranges.emplace_back(buf_end, end);
      }
    }
  }

  Copies found;
  const std::size_t n = MaskedPassword::kLength;
  for (const auto& [begin, end] : ranges) {
    for (std::uintptr_t at = begin; at < end; at += kChunk) {
      const std::size_t want = std::min<std::uintptr_t>(kChunk + kOverlap, end - at);
      const ssize_t got = ::pread(mem, buf, want, static_cast<off_t>(at));
      if (got <= 0) break;
      const auto size = static_cast<std::size_t>(got);
      // Matches starting inside this chunk only: the overlap is the next one's.
      const std::size_t starts = std::min(size, kChunk);
      for (std::size_t i = 0; i < starts; ++i) {
        if (buf[i] != static_cast<unsigned char>(pw.at(0))) continue;
        bool utf8 = i + n <= size, utf16 = i + 2 * n <= size;
        for (std::size_t k = 0; k < n && (utf8 || utf16); ++k) {
          const auto c = static_cast<unsigned char>(pw.at(k));
          if (utf8 && buf[i + k] != c) utf8 = false;
          if (utf16 && (buf[i + 2 * k] != c || buf[i + 2 * k + 1] != 0)) utf16 = false;
        }
        found.utf8 += utf8;
        found.utf16 += utf16;
      }
    }
  }
  ::close(mem);
  vltx::wipe(buf, kChunk + kOverlap);
  ::munmap(raw, kChunk + kOverlap);
  return found;
}

class SecretMemory : public testing::HeadlessTest {
 protected:
  SecretMemory() : env_("veltrix-secret-memory") {
    (void)load_language_tables(std::vector<fs::path>{});
    EXPECT_TRUE(set_language("en"));
    app_.services.monotonic_now = [this] { return mono_; };
    // The program's own dialogs, with a way to give the keyboard to the
    // n-th field of one (as a Tab would).
    const Views own = default_views();
    views_.create_dialog = [this, own](CreateDialog& d, bool dark, bool busy, DialogChoice& c) {
      focus_here();
      own.create_dialog(d, dark, busy, c);
    };
    views_.open_dialog = [this, own](const fs::path& a, OpenDialog& d, bool pw, bool totp, DialogChoice& c) {
      focus_here();
      own.open_dialog(a, d, pw, totp, c);
    };
  }
  ~SecretMemory() override { on_close(app_, 5s); }

  void focus_here() {
    if (focus_) ImGui::SetKeyboardFocusHere(*focus_);
    focus_.reset();
  }
  void run(std::vector<runtime::KeyPress> presses = {}) {
    for (const auto& p : presses) keys_.push(p.key, p.mods);
    keys_.begin_frame();
    FrameContext ctx = FrameContext::for_testing(keys_, modals_, panels_, repaint_);
    frame([&] {
      modals_.begin_frame(keys_);
      panels_.begin_frame();
      run_frame(app_, ctx, views_, nullptr);
      modals_.end_frame();
    });
  }
  // Gives the keyboard to the `n`-th field of the dialog on top.
  void focus_field(int n) {
    ImGui::ClearActiveID();  // as a click beside the fields: the field being edited lets go
    run();
    for (int attempt = 0; attempt < 3; ++attempt) {
      focus_ = n;
      run();
      run();
      if (GImGui->ActiveId != 0) return;
    }
  }
  void type(char c) {
    ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    run();
  }
  void press(ImGuiKey_ key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[key] = kFirstKey + key;
    io.KeysDown[kFirstKey + key] = true;
    run();
    io.KeysDown[kFirstKey + key] = false;
    run();
  }
  // Gives the keyboard to the dialog's field that edits `field`: the fields
  // are tried in turn with a harmless character, taken out again.
  void focus(const std::function<SecretField&()>& field) {
    for (int n = 0; n < 40; ++n) {
      focus_field(n);
      if (GImGui->ActiveId == 0) continue;
      const std::string before(field().view());
      press(ImGuiKey_End);  // the focus selected the text: typing would replace it
      type('#');
      const bool found = field().view() == before + "#";
      press(ImGuiKey_Backspace);
      if (found) {
        ASSERT_EQ(field().view(), before);
        return;
      }
    }
    FAIL() << "no field takes the typing";
  }
  void type_password(const MaskedPassword& pw) {
    for (std::size_t i = 0; i < MaskedPassword::kLength; ++i) type(pw.at(i));
  }

  testing::EnvSandbox env_;
  AppState app_;
  Views views_;
  runtime::KeyQueue keys_;
  runtime::ModalHost modals_;
  runtime::Panels panels_;
  runtime::RepaintScheduler repaint_;
  SteadyTime mono_ = SteadyTime() + std::chrono::hours(5);
  std::optional<int> focus_;
  static constexpr int kFirstKey = 300;
};

// The creation dialog: the password and its repetition are each held once
// while the dialog is open (the toolkit's copy goes when the keyboard moves
// on, to the other password field or to a plain one), and not at all after
// the dialog was dismissed.
TEST_F(SecretMemory, TheCreationDialogKeepsNoCopyOfATypedPassword) {
  const MaskedPassword pw;
  app_.location = FolderLocation{env_.root()};
  app_.create_dialog = new_create_dialog({env_.root() / "a.txt"}, vltx::system_now());
  run();
  const auto password = [this]() -> SecretField& { return app_.create_dialog->password; };
  const auto repeat = [this]() -> SecretField& { return app_.create_dialog->password_repeat; };

  focus(password);
  type_password(pw);
  EXPECT_EQ(count_copies(pw).utf8, 2) << "the field and the toolkit's edit buffer";
  focus(repeat);
  type_password(pw);
  focus_field(0);  // a plain field
  run();
  const Copies open = count_copies(pw);
  EXPECT_EQ(open.utf8, 2) << "the two fields only";
  EXPECT_EQ(open.utf16, 0);

  focus(repeat);  // the keyboard in a secret field as the dialog goes
  run({{runtime::keys::escape, 0}});
  ASSERT_FALSE(app_.create_dialog);
  run();
  run();
  const Copies closed = count_copies(pw);
  EXPECT_EQ(closed.utf8, 0);
  EXPECT_EQ(closed.utf16, 0);
}

// The open dialog: the password typed and the dialog cancelled while the
// field still has the keyboard.
TEST_F(SecretMemory, TheOpenDialogKeepsNoCopyOfATypedPassword) {
  const MaskedPassword pw;
  ArchiveView view;
  view.path = env_.root() / "x.vltx";
  view.header.password = vltx::Argon2Params{};
  view.header.totp = true;
  view.header.unlock_at = vltx::Instant::from_unix(4'000'000'000);  // not due: no automatic attempt
  app_.location = std::move(view);
  app_.open_dialog = OpenDialog{};
  run();
  const auto password = [this]() -> SecretField& { return app_.open_dialog->password; };
  const auto secret = [this]() -> SecretField& { return app_.open_dialog->secret; };

  focus(password);
  type_password(pw);
  focus(secret);
  run();
  EXPECT_EQ(count_copies(pw).utf8, 1) << "the field only";
  focus(password);
  run({{runtime::keys::escape, 0}});
  ASSERT_FALSE(app_.open_dialog);
  run();
  run();
  const Copies closed = count_copies(pw);
  EXPECT_EQ(closed.utf8, 0);
  EXPECT_EQ(closed.utf16, 0);
}

}  // namespace
}  // namespace veltrix::shell
