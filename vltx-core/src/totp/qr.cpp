// The QR code of an otpauth link. qrcodegen builds the symbol; the split into
// segments is ours, because qrcodegen's own choice is one mode for the whole
// text, which for a link (lower-case byte text around an upper-case Base32
// secret) often costs a version.
#include <qrcodegen/qrcodegen.hpp>

#include <array>
#include <climits>

#include "totp/totp.hpp"

namespace vltx::totp {
namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

enum Mode { kNumeric, kAlnum, kByte };

// Character-count bits by mode and version group (1-9, 10-26, 27-40).
constexpr int kCountBits[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
constexpr int kVersionGroup[3][2] = {{1, 9}, {10, 26}, {27, 40}};

int group_of(int version) { return version <= 9 ? 0 : version <= 26 ? 1 : 2; }

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '$' || c == '%' || c == '*' ||
         c == '+' || c == '-' || c == '.' || c == '/' || c == ':';
}

struct Segment {
  Mode mode;
  std::size_t begin, end;
};

// The split with the fewest bits, by dynamic programming over the bytes.
// States: numeric with 1, 2 or 0 (mod 3) digits in the open segment,
// alphanumeric with 1 or 0 (mod 2) characters, byte. The cost of a character
// depends only on that residue (10 bits per 3 digits: 4 + 3 + 3; 11 per pair:
// 6 + 5), so the sum is exact. Segment length limits never bind below the
// capacity of the versions concerned.
std::vector<Segment> optimal_split(std::string_view text, int group) {
  enum State { N1, N2, N0, A1, A0, B, kStates };
  constexpr Mode kModeOf[kStates] = {kNumeric, kNumeric, kNumeric, kAlnum, kAlnum, kByte};
  constexpr State kContinuesFrom[kStates] = {N0, N1, N2, A0, A1, B};
  constexpr int kStepCost[kStates] = {4, 3, 3, 6, 5, 8};
  constexpr int kContinue = -1, kFirst = -2;
  constexpr long kInf = LONG_MAX / 4;

  const std::size_t n = text.size();
  std::vector<std::array<long, kStates>> cost(n + 1);
  std::vector<std::array<int, kStates>> from(n + 1);
  cost[0].fill(kInf);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    const bool allowed[3] = {c >= '0' && c <= '9', is_alnum(c), true};
    long best = 0;
    int best_state = kFirst;
    if (i > 0) {
      best = kInf;
      for (int s = 0; s < kStates; ++s) {
        if (cost[i][s] < best) best = cost[i][s], best_state = s;
      }
    }
    auto& next = cost[i + 1];
    next.fill(kInf);
    for (int s = 0; s < kStates; ++s) {
      Mode m = kModeOf[s];
      if (!allowed[m]) continue;
      long cont = cost[i][kContinuesFrom[s]];
      if (cont < kInf && cont + kStepCost[s] < next[s]) {
        next[s] = cont + kStepCost[s];
        from[i + 1][s] = kContinue;
      }
      // A new segment opens only in the state of its first character.
      if (s == N1 || s == A1 || s == B) {
        long open = best + 4 + kCountBits[m][group] + kStepCost[s];
        if (open < next[s]) {
          next[s] = open;
          from[i + 1][s] = best_state;
        }
      }
    }
  }
  std::vector<Segment> segs;
  if (n == 0) return segs;
  int s = 0;
  for (int k = 1; k < kStates; ++k) {
    if (cost[n][k] < cost[n][s]) s = k;
  }
  std::size_t end = n;
  for (std::size_t i = n; i > 0; --i) {
    int f = from[i][s];
    if (f == kContinue) {
      s = kContinuesFrom[s];
      continue;
    }
    segs.push_back({kModeOf[s], i - 1, end});
    end = i - 1;
    s = f;
  }
  return {segs.rbegin(), segs.rend()};
}

std::vector<QrSegment> make_segments(std::string_view text, const std::vector<Segment>& split) {
  std::vector<QrSegment> out;
  for (const Segment& seg : split) {
    std::string part(text.substr(seg.begin, seg.end - seg.begin));
    switch (seg.mode) {
      case kNumeric: out.push_back(QrSegment::makeNumeric(part.c_str())); break;
      case kAlnum: out.push_back(QrSegment::makeAlphanumeric(part.c_str())); break;
      case kByte: out.push_back(QrSegment::makeBytes(std::vector<std::uint8_t>(part.begin(), part.end()))); break;
    }
  }
  return out;
}

}  // namespace

namespace detail {

QrPlan plan_qr_segments(std::string_view text, int version) {
  auto split = optimal_split(text, group_of(version));
  QrPlan plan;
  for (const Segment& seg : split) {
    if (!plan.modes.empty()) plan.modes += '|';
    plan.modes.append(seg.end - seg.begin, "NAB"[seg.mode]);
  }
  plan.bits = QrSegment::getTotalBits(make_segments(text, split), version);
  return plan;
}

}  // namespace detail

std::optional<QrMatrix> otpauth_qr(std::string_view text) {
  // Version 40 at level M holds at most 5,596 characters, in numeric mode;
  // refusing longer texts first keeps the split's tables small.
  if (text.size() > 5596) return std::nullopt;
  // The best split depends on the count-field widths, which change between
  // version groups; the first group whose best split fits holds the smallest version.
  for (int group = 0; group < 3; ++group) {
    try {
      QrCode qr = QrCode::encodeSegments(make_segments(text, optimal_split(text, group)), QrCode::Ecc::MEDIUM,
                                         kVersionGroup[group][0], kVersionGroup[group][1], -1, false);
      QrMatrix m;
      m.width = static_cast<std::size_t>(qr.getSize());
      m.modules.resize(m.width * m.width);
      for (int y = 0; y < qr.getSize(); ++y) {
        for (int x = 0; x < qr.getSize(); ++x) m.modules[static_cast<std::size_t>(y * qr.getSize() + x)] = qr.getModule(x, y);
      }
      return m;
    } catch (const qrcodegen::data_too_long&) {
      continue;
    }
  }
  return std::nullopt;
}

}  // namespace vltx::totp
