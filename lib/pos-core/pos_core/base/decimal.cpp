#include "pos_core/base/decimal.hpp"

#include <algorithm>
#include <array>
#include <ostream>
#include <stdexcept>

namespace pos_core {

namespace {

using u128 = unsigned __int128;
using u64 = std::uint64_t;

constexpr u128 kMax = Decimal::kMaxCoefficient;
constexpr int kScaleLimit = static_cast<int>(Decimal::kMaxScale);

constexpr std::array<u128, 39> make_pow10() {
  std::array<u128, 39> t{};
  u128 v = 1;
  for (auto& x : t) {
    x = v;
    v *= 10;
  }
  return t;
}
constexpr std::array<u128, 39> kPow10 = make_pow10();

// A 256-bit unsigned integer: wide enough for a product of two 96-bit
// coefficients and for a coefficient aligned by up to 28 places.
struct U256 {
  u128 hi = 0;
  u128 lo = 0;
};

bool operator>(const U256& a, const U256& b) {
  return a.hi != b.hi ? a.hi > b.hi : a.lo > b.lo;
}
bool operator<(const U256& a, const U256& b) { return b > a; }

U256 mul256(u128 a, u128 b) {
  const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
  const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
  const u128 p00 = u128(a0) * b0;
  const u128 p01 = u128(a0) * b1;
  const u128 p10 = u128(a1) * b0;
  const u128 p11 = u128(a1) * b1;
  const u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
  U256 r;
  r.lo = (mid << 64) | static_cast<u64>(p00);
  r.hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  return r;
}

U256 add256(const U256& a, const U256& b) {
  U256 r;
  r.lo = a.lo + b.lo;
  r.hi = a.hi + b.hi + (r.lo < a.lo ? 1 : 0);
  return r;
}

// a - b for a >= b.
U256 sub256(const U256& a, const U256& b) {
  U256 r;
  r.lo = a.lo - b.lo;
  r.hi = a.hi - b.hi - (a.lo < b.lo ? 1 : 0);
  return r;
}

// Divides v by d (non-zero) in place and returns the remainder.
u64 divmod(U256& v, u64 d) {
  if (v.hi == 0) {
    const u128 q = v.lo / d;
    const u64 r = static_cast<u64>(v.lo - q * d);
    v.lo = q;
    return r;
  }
  u64 limbs[4] = {static_cast<u64>(v.hi >> 64), static_cast<u64>(v.hi),
                  static_cast<u64>(v.lo >> 64), static_cast<u64>(v.lo)};
  u64 rem = 0;
  for (auto& limb : limbs) {
    const u128 cur = (u128(rem) << 64) | limb;
    const u128 q = cur / d;
    rem = static_cast<u64>(cur - q * d);
    limb = static_cast<u64>(q);
  }
  v.hi = (u128(limbs[0]) << 64) | limbs[1];
  v.lo = (u128(limbs[2]) << 64) | limbs[3];
  return rem;
}

// What was cut off below the last kept digit, relative to half a unit of it.
enum class Rest { Zero, BelowHalf, Half, AboveHalf };

// The rest after cutting `removed` (out of `unit`, an even number) on top of
// an earlier rest `lower` of the digits below it.
Rest combine(u128 removed, u128 unit, Rest lower) {
  const u128 half = unit / 2;
  if (removed > half) return Rest::AboveHalf;
  if (removed == half) return lower == Rest::Zero ? Rest::Half : Rest::AboveHalf;
  return (removed != 0 || lower != Rest::Zero) ? Rest::BelowHalf : Rest::Zero;
}

// The rest of an exact fraction r / d (0 <= r < d, d < 2^127).
Rest fraction_rest(u128 r, u128 d) {
  if (r == 0) return Rest::Zero;
  const u128 twice = r * 2;
  if (twice > d) return Rest::AboveHalf;
  if (twice == d) return Rest::Half;
  return Rest::BelowHalf;
}

// Whether the magnitude goes up by one unit of the last kept digit.
bool rounds_up(Rest rest, bool negative, bool odd, Rounding mode) {
  if (rest == Rest::Zero) return false;
  switch (mode) {
    case Rounding::HalfEven:
      return rest == Rest::AboveHalf || (rest == Rest::Half && odd);
    case Rounding::HalfAwayFromZero:
      return rest == Rest::AboveHalf || rest == Rest::Half;
    case Rounding::HalfTowardZero:
      return rest == Rest::AboveHalf;
    case Rounding::TowardZero:
      return false;
    case Rounding::AwayFromZero:
      return true;
    case Rounding::Floor:
      return negative;
    case Rounding::Ceiling:
      return !negative;
  }
  return false;
}

// Cuts `k` digits off v, folding them into `rest`.
void shed(U256& v, int k, Rest& rest) {
  while (k > 0) {
    const int c = std::min(k, 19);
    const u64 unit = static_cast<u64>(kPow10[c]);
    const u64 r = divmod(v, unit);
    rest = combine(r, unit, rest);
    k -= c;
  }
}

CoreError out_of_range() { return error::validation("number out of range"); }

CoreError invalid_text(std::string_view text) {
  std::string m = "invalid number \"";
  m.append(text);
  m.push_back('"');
  return error::validation(std::move(m));
}

// n / d and n % d; when both fit 64 bits (nearly every figure of a bill) a
// 64-bit division does it, far quicker than the 128-bit one.
inline void divide(u128 n, u128 d, u128& q, u128& r) {
  if ((n >> 64) == 0 && (d >> 64) == 0) {
    const u64 n64 = static_cast<u64>(n), d64 = static_cast<u64>(d);
    q = n64 / d64;
    r = n64 % d64;
    return;
  }
  q = n / d;
  r = n % d;
}

// Drops up to `limit` trailing zero digits of c, lowering `scale` to match.
void strip_zeros(u128& c, int& scale, int limit) {
  if (c == 0) return;
  while (limit > 0 && (c >> 64) != 0 && c % 10 == 0) {
    c /= 10;
    --scale;
    --limit;
  }
  if ((c >> 64) != 0) return;
  u64 small = static_cast<u64>(c);
  while (limit > 0 && small % 10 == 0) {
    small /= 10;
    --scale;
    --limit;
  }
  c = small;
}

int digit_count(u128 c) {
  int n = 1;
  while (n < 39 && c >= kPow10[n]) ++n;
  return n;
}

// Writes the decimal digits of c (no sign, no point) to the end of `buf`
// (at least 40 bytes) and returns where they start.
char* write_digits(u128 c, char* end) {
  char* i = end;
  if (c == 0) *--i = '0';
  while (c != 0) {
    constexpr u64 chunk = 10'000'000'000'000'000'000ull;  // 10^19
    u64 part;
    bool more;
    if (c >= chunk) {
      const u128 q = c / chunk;
      part = static_cast<u64>(c - q * chunk);
      c = q;
      more = true;
    } else {
      part = static_cast<u64>(c);
      c = 0;
      more = false;
    }
    int written = 0;
    while (part != 0 || (more && written < 19)) {
      *--i = static_cast<char>('0' + part % 10);
      part /= 10;
      ++written;
    }
  }
  return i;
}

}  // namespace

struct Decimal::Impl {
  static Decimal make(u128 c, int scale, bool negative) {
    Decimal d;
    d.coefficient_ = c;
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.negative_ = negative && c != 0;
    return d;
  }

  // Brings an exact magnitude v / 10^scale (plus `rest` below it) into range:
  // at most 28 places and 96 bits, rounding with `mode`.
  static Result<Decimal> finish(U256 v, int scale, bool negative, Rest rest, Rounding mode) {
    if (scale > kScaleLimit) {
      shed(v, scale - kScaleLimit, rest);
      scale = kScaleLimit;
    }
    const U256 max{0, kMax};
    if (v > max) {
      // Cut whole digits while far too wide, then one at a time.
      const int excess = v.hi != 0 ? digit_count(v.hi) + 38 - 29 : digit_count(v.lo) - 29;
      if (excess > 1) {
        const int k = std::min(excess - 1, scale);
        shed(v, k, rest);
        scale -= k;
      }
      while (v > max) {
        if (scale == 0) return error::fail(out_of_range());
        shed(v, 1, rest);
        --scale;
      }
    }
    u128 c = v.lo;
    if (rounds_up(rest, negative, (c & 1) != 0, mode)) {
      ++c;
      if (c > kMax) {
        if (scale == 0) return error::fail(out_of_range());
        // 2^96 / 10 leaves 6: always above half of the next digit.
        c = c / 10 + 1;
        --scale;
      }
    }
    return make(c, scale, negative);
  }

  static Result<Decimal> finish(u128 v, int scale, bool negative) {
    if (scale <= kScaleLimit && v <= kMax) return make(v, scale, negative);
    return finish(U256{0, v}, scale, negative, Rest::Zero, Rounding::HalfEven);
  }

  // The sum when both magnitudes align within nine places and the result
  // fits as it is (the common case of amounts): written to `out`, without
  // building a Result. False leaves the general path to decide.
  static bool add_fits(const Decimal& a, const Decimal& b, bool flip_b, Decimal& out) {
    const bool bneg = b.negative_ != (flip_b && b.coefficient_ != 0);
    const int sa = a.scale_, sb = b.scale_;
    const int scale = std::max(sa, sb);
    const int da = scale - sa, db = scale - sb;
    if (da > 9 || db > 9) return false;
    // Both aligned magnitudes stay below 2^126: plain 128-bit arithmetic.
    const u128 x = a.coefficient_ * kPow10[da];
    const u128 y = b.coefficient_ * kPow10[db];
    u128 v;
    bool negative;
    if (a.negative_ == bneg) {
      v = x + y;
      negative = a.negative_;
    } else if (x >= y) {
      v = x - y;
      negative = a.negative_;
    } else {
      v = y - x;
      negative = bneg;
    }
    if (v > kMax) return false;
    out = make(v, scale, negative);
    return true;
  }

  static Result<Decimal> add(const Decimal& a, const Decimal& b, bool flip_b) {
    if (Decimal out; add_fits(a, b, flip_b, out)) return out;
    const bool bneg = b.negative_ != (flip_b && b.coefficient_ != 0);
    const int sa = a.scale_, sb = b.scale_;
    const int scale = std::max(sa, sb);
    const int da = scale - sa, db = scale - sb;
    const U256 x = mul256(a.coefficient_, kPow10[da]);
    const U256 y = mul256(b.coefficient_, kPow10[db]);
    if (a.negative_ == bneg) return finish(add256(x, y), scale, a.negative_, Rest::Zero, Rounding::HalfEven);
    if (!(x < y)) return finish(sub256(x, y), scale, a.negative_, Rest::Zero, Rounding::HalfEven);
    return finish(sub256(y, x), scale, bneg, Rest::Zero, Rounding::HalfEven);
  }

  // The product when both coefficients have at most 64 bits and the exact
  // product fits as it is; false leaves the general path to decide.
  static bool mul_fits(const Decimal& a, const Decimal& b, Decimal& out) {
    if ((a.coefficient_ >> 64) != 0 || (b.coefficient_ >> 64) != 0) return false;
    const int scale = a.scale_ + b.scale_;
    const u128 v = a.coefficient_ * b.coefficient_;
    if (scale > kScaleLimit || v > kMax) return false;
    out = make(v, scale, a.negative_ != b.negative_);
    return true;
  }

  static Result<Decimal> mul(const Decimal& a, const Decimal& b) {
    const bool negative = a.negative_ != b.negative_;
    const int scale = a.scale_ + b.scale_;
    if ((a.coefficient_ >> 64) == 0 && (b.coefficient_ >> 64) == 0) {
      return finish(a.coefficient_ * b.coefficient_, scale, negative);
    }
    return finish(mul256(a.coefficient_, b.coefficient_), scale, negative, Rest::Zero,
                  Rounding::HalfEven);
  }

  // The quotient of a by a non-zero b into `out`; false when its integer
  // part does not fit 96 bits.
  static bool div_into(const Decimal& a, const Decimal& b, Decimal& out) {
    const int preferred = std::clamp(int(a.scale_) - int(b.scale_), 0, kScaleLimit);
    if (a.coefficient_ == 0) {
      out = make(0, preferred, false);
      return true;
    }
    const bool negative = a.negative_ != b.negative_;
    const u128 d = b.coefficient_;
    u128 c, r;
    divide(a.coefficient_, d, c, r);
    int t = int(a.scale_) - int(b.scale_);
    // The quotient's integer part: bring the scale up to zero.
    while (t < 0) {
      u128 q;
      divide(r * 10, d, q, r);
      c = c * 10 + q;
      if (c > kMax) return false;
      ++t;
    }
    // Further places while the quotient is inexact and they fit. r < d < 2^96,
    // so r * 10^9 stays below 2^126.
    while (r != 0 && t < kScaleLimit) {
      const int k = std::min(9, kScaleLimit - t);
      if ((c + 1) * kPow10[k] - 1 <= kMax) {
        u128 q;
        divide(r * kPow10[k], d, q, r);
        c = c * kPow10[k] + q;
        t += k;
        // Exact within this run of places: drop the zeros it appended.
        if (r == 0) strip_zeros(c, t, k - 1);
        continue;
      }
      // Near the 96-bit bound: one digit at a time.
      u128 q, r10;
      divide(r * 10, d, q, r10);
      const u128 next = c * 10 + q;
      if (next > kMax) break;
      c = next;
      r = r10;
      ++t;
    }
    // c fits and t is at most 28: only the last digit's rounding is left.
    if (rounds_up(fraction_rest(r, d), negative, (c & 1) != 0, Rounding::HalfEven)) {
      ++c;
      if (c > kMax) {
        if (t == 0) return false;
        // 2^96 / 10 leaves 6: always above half of the next digit.
        c = c / 10 + 1;
        --t;
      }
    }
    out = make(c, t, negative);
    return true;
  }

  static Result<Decimal> div(const Decimal& a, const Decimal& b) {
    if (b.coefficient_ == 0) return error::fail(error::validation("division by zero"));
    Decimal out;
    if (!div_into(a, b, out)) return error::fail(out_of_range());
    return out;
  }

  static Result<Decimal> parse(std::string_view s, bool allow_exponent) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      negative = s[i] == '-';
      ++i;
    }
    const auto is_digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    const std::size_t int_start = i;
    while (i < n && is_digit(s[i])) ++i;
    const std::size_t int_len = i - int_start;
    std::size_t frac_start = i, frac_len = 0;
    if (i < n && s[i] == '.') {
      ++i;
      frac_start = i;
      while (i < n && is_digit(s[i])) ++i;
      frac_len = i - frac_start;
    }
    if (int_len + frac_len == 0) return error::fail(invalid_text(s));
    std::int64_t exponent = 0;
    if (allow_exponent && i < n && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      bool exp_negative = false;
      if (i < n && (s[i] == '+' || s[i] == '-')) {
        exp_negative = s[i] == '-';
        ++i;
      }
      const std::size_t exp_start = i;
      while (i < n && is_digit(s[i])) {
        // Saturates far beyond any exponent that could matter.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
        ++i;
      }
      if (i == exp_start) return error::fail(invalid_text(s));
      if (exp_negative) exponent = -exponent;
    }
    if (i != n) return error::fail(invalid_text(s));

    // The digits written, without the point: D, of which the first `lead` are zeros.
    const std::size_t total = int_len + frac_len;
    const auto digit = [&](std::size_t j) -> int {
      return j < int_len ? s[int_start + j] - '0' : s[frac_start + (j - int_len)] - '0';
    };
    std::size_t lead = 0;
    while (lead < total && digit(lead) == 0) ++lead;
    // The value is D * 10^-written_scale.
    const std::int64_t written_scale = static_cast<std::int64_t>(frac_len) - exponent;
    const std::int64_t sig = static_cast<std::int64_t>(total - lead);
    if (sig == 0) {
      return make(0, static_cast<int>(std::clamp<std::int64_t>(written_scale, 0, kScaleLimit)), false);
    }
    const std::int64_t int_digits = sig - written_scale;
    if (int_digits > 29) return error::fail(invalid_text(s));

    // At most 29 digits fit, so start from the largest scale that might.
    std::int64_t scale = std::clamp<std::int64_t>(written_scale, 0, kScaleLimit);
    scale = std::min<std::int64_t>(scale, std::max<std::int64_t>(0, 29 - int_digits));
    for (;; --scale) {
      // coefficient = D * 10^(scale - written_scale), rounded half to even.
      const std::int64_t keep = int_digits + scale;  // digits of D kept (may exceed sig)
      u128 c = 0;
      bool overflow = false;
      const std::int64_t from_d = std::min(keep, sig);
      for (std::int64_t j = 0; j < from_d && !overflow; ++j) {
        c = c * 10 + digit(lead + j);
        overflow = c > kMax;
      }
      for (std::int64_t j = sig; j < keep && !overflow; ++j) {
        c *= 10;
        overflow = c > kMax;
      }
      Rest rest = Rest::Zero;
      if (keep < sig && !overflow) {
        if (keep < 0) {
          rest = Rest::BelowHalf;  // D's leading digit is non-zero
        } else {
          const int first = digit(lead + keep);
          bool sticky = false;
          for (std::int64_t j = keep + 1; j < sig && !sticky; ++j) sticky = digit(lead + j) != 0;
          rest = first > 5 || (first == 5 && sticky) ? Rest::AboveHalf
                 : first == 5                        ? Rest::Half
                 : (first != 0 || sticky)            ? Rest::BelowHalf
                                                     : Rest::Zero;
        }
        if (rounds_up(rest, negative, (c & 1) != 0, Rounding::HalfEven)) {
          ++c;
          overflow = c > kMax;
        }
      }
      if (!overflow) return make(c, static_cast<int>(scale), negative);
      if (scale == 0) return error::fail(invalid_text(s));
    }
  }
};

Decimal Decimal::from_minor(std::int64_t minor, std::uint32_t scale) {
  if (scale > kMaxScale) throw std::out_of_range("decimal scale above 28");
  const bool negative = minor < 0;
  const u128 c = negative ? u128(-(static_cast<__int128>(minor))) : u128(minor);
  return Impl::make(c, static_cast<int>(scale), negative);
}

Result<Decimal> Decimal::from_parts(bool negative, Coefficient coefficient, std::uint32_t scale) {
  if (coefficient > kMax || scale > kMaxScale) return error::fail(out_of_range());
  return Impl::make(coefficient, static_cast<int>(scale), negative);
}

Result<Decimal> Decimal::from_text(std::string_view text) { return Impl::parse(text, true); }
Result<Decimal> Decimal::from_plain_text(std::string_view text) { return Impl::parse(text, false); }

Decimal Decimal::max_value() { return Impl::make(kMax, 0, false); }
Decimal Decimal::min_value() { return Impl::make(kMax, 0, true); }

std::uint32_t Decimal::precision() const { return static_cast<std::uint32_t>(digit_count(coefficient_)); }

bool Decimal::is_integer() const { return scale_ == 0 || coefficient_ % kPow10[scale_] == 0; }

Decimal Decimal::round_dp(std::uint32_t dp, Rounding mode) const {
  if (scale_ <= dp) return *this;
  const u128 unit = kPow10[scale_ - dp];
  u128 q, r;
  divide(coefficient_, unit, q, r);
  if (rounds_up(fraction_rest(r, unit), negative_, (q & 1) != 0, mode)) ++q;
  return Impl::make(q, static_cast<int>(dp), negative_);
}

Decimal Decimal::normalize() const {
  if (coefficient_ == 0) return Decimal{};
  u128 c = coefficient_;
  int s = scale_;
  strip_zeros(c, s, s);
  return Impl::make(c, s, negative_);
}

Decimal Decimal::rescale(std::uint32_t scale) const {
  const std::uint32_t target = std::min(scale, kMaxScale);
  if (target <= scale_) return round_dp(target);
  u128 c = coefficient_;
  std::uint32_t s = scale_;
  while (s < target && c <= kMax / 10) {
    c *= 10;
    ++s;
  }
  return Impl::make(c, static_cast<int>(s), negative_);
}

Result<std::int64_t> Decimal::to_minor_units(std::uint32_t scale) const {
  const Decimal r = round_dp(scale);
  if (r.coefficient_ == 0) return std::int64_t{0};
  const CoreError range = error::validation("amount out of range");
  const std::uint32_t k = scale - r.scale_;
  constexpr u128 kLimit = u128(1) << 63;  // |INT64_MIN|
  if (k > 19 || r.coefficient_ > kLimit) return error::fail(range);
  const u128 m = r.coefficient_ * kPow10[k];
  if (r.negative_) {
    if (m > kLimit) return error::fail(range);
    return static_cast<std::int64_t>(-static_cast<__int128>(m));
  }
  if (m >= kLimit) return error::fail(range);
  return static_cast<std::int64_t>(m);
}

Decimal Decimal::abs() const { return Impl::make(coefficient_, scale_, false); }
Decimal Decimal::operator-() const { return Impl::make(coefficient_, scale_, !negative_); }

Result<Decimal> Decimal::checked_add(const Decimal& a, const Decimal& b) { return Impl::add(a, b, false); }
Result<Decimal> Decimal::checked_sub(const Decimal& a, const Decimal& b) { return Impl::add(a, b, true); }
Result<Decimal> Decimal::checked_mul(const Decimal& a, const Decimal& b) { return Impl::mul(a, b); }
Result<Decimal> Decimal::checked_div(const Decimal& a, const Decimal& b) { return Impl::div(a, b); }

namespace {
Decimal or_throw(Result<Decimal>&& r, const char* what) {
  if (!r) {
    if (r.error().message == "division by zero") throw std::domain_error("decimal division by zero");
    throw std::overflow_error(what);
  }
  return *r;
}
}  // namespace

// The operators take the general path (with its Result) only when the quick
// one cannot give the answer: the figures of a bill almost never need it.
Decimal operator+(const Decimal& a, const Decimal& b) {
  if (Decimal out; Decimal::Impl::add_fits(a, b, false, out)) return out;
  return or_throw(Decimal::checked_add(a, b), "decimal addition overflowed");
}
Decimal operator-(const Decimal& a, const Decimal& b) {
  if (Decimal out; Decimal::Impl::add_fits(a, b, true, out)) return out;
  return or_throw(Decimal::checked_sub(a, b), "decimal subtraction overflowed");
}
Decimal operator*(const Decimal& a, const Decimal& b) {
  if (Decimal out; Decimal::Impl::mul_fits(a, b, out)) return out;
  return or_throw(Decimal::checked_mul(a, b), "decimal multiplication overflowed");
}
Decimal operator/(const Decimal& a, const Decimal& b) {
  if (Decimal out; b.coefficient_ != 0 && Decimal::Impl::div_into(a, b, out)) return out;
  return or_throw(Decimal::checked_div(a, b), "decimal division overflowed");
}

std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const int sa = a.signum(), sb = b.signum();
  if (sa != sb) return sa <=> sb;
  if (sa == 0) return std::weak_ordering::equivalent;
  std::weak_ordering magnitude = std::weak_ordering::equivalent;
  if (a.scale() == b.scale()) {
    magnitude = a.coefficient() <=> b.coefficient();
  } else {
    const std::uint32_t s = std::max(a.scale(), b.scale());
    const U256 x = mul256(a.coefficient(), kPow10[s - a.scale()]);
    const U256 y = mul256(b.coefficient(), kPow10[s - b.scale()]);
    magnitude = x > y ? std::weak_ordering::greater
                : x < y ? std::weak_ordering::less
                        : std::weak_ordering::equivalent;
  }
  if (sa > 0) return magnitude;
  return 0 <=> magnitude;  // both negative: the larger magnitude is smaller
}

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

void Decimal::append_to(std::string& out) const {
  char buf[40];
  char* const end = buf + sizeof buf;
  const char* digits = write_digits(coefficient_, end);
  const auto count = static_cast<std::size_t>(end - digits);
  if (negative_) out.push_back('-');
  if (scale_ == 0) {
    out.append(digits, count);
    return;
  }
  if (count <= scale_) {
    out += "0.";
    out.append(scale_ - count, '0');
    out.append(digits, count);
    return;
  }
  const std::size_t int_len = count - scale_;
  out.append(digits, int_len);
  out.push_back('.');
  out.append(digits + int_len, count - int_len);
}

std::string Decimal::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

std::ostream& operator<<(std::ostream& os, const Decimal& d) { return os << d.to_string(); }

}  // namespace pos_core

std::size_t std::hash<pos_core::Decimal>::operator()(const pos_core::Decimal& d) const noexcept {
  const pos_core::Decimal n = d.normalize();
  const auto c = n.coefficient();
  std::size_t h = std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(c));
  h ^= std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(c >> 64)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= std::hash<std::uint32_t>{}(n.scale() * 2 + (n.is_negative() ? 1 : 0)) + 0x9e3779b97f4a7c15ull + (h << 6) +
       (h >> 2);
  return h;
}
