// Exact decimal numbers for amounts, quantities, rates and percentages.
//
// A Decimal is a sign, an unsigned coefficient of at most 96 bits and a scale
// of 0 to 28; its value is coefficient / 10^scale. Addition, subtraction and
// multiplication are exact while the result fits; a result that would need
// more than 28 decimal places or more than 96 bits of coefficient keeps as
// many places as fit, rounded half to even. Division gives the quotient to as
// many places as fit (at most 28), rounded half to even, and stops early when
// the quotient is exact (10.00 / 2 is 5.00, 1 / 4 is 0.25).
//
// What callers may rely on:
// - A zero is never negative: no operation, rounding or text reading gives a
//   zero with a minus sign.
// - Equality and ordering are numeric (1.50 == 1.5, and ordered containers
//   treat them as one key); std::hash agrees with equality.
// - to_string() is the plain text form: an optional "-", at least one integer
//   digit and, when the scale is above zero, "." and exactly `scale` digits.
//   from_text(to_string()) gives back the same coefficient and scale.
// - A result whose integer part does not fit 96 bits, and a division by zero,
//   are failures: the checked_* functions return them as a CoreError
//   (Validation "number out of range" / "division by zero"); the operators
//   treat them as a program bug and throw std::overflow_error /
//   std::domain_error. Nothing is ever undefined behaviour.
//
// Decimal is a small value type; distinct objects are safe to use from
// different threads, and const operations on one object too.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "pos_core/base/error.hpp"

namespace pos_core {

// How a value that lies between two representable neighbours is rounded.
enum class Rounding {
  HalfEven,          // to the nearest, midpoint to the even digit (the money rule)
  HalfAwayFromZero,  // to the nearest, midpoint away from zero
  HalfTowardZero,    // to the nearest, midpoint toward zero
  TowardZero,        // truncate
  AwayFromZero,      // any remainder moves away from zero
  Floor,             // toward negative infinity
  Ceiling,           // toward positive infinity
};

class Decimal {
 public:
  using Coefficient = unsigned __int128;

  static constexpr std::uint32_t kMaxScale = 28;
  // 2^96 - 1 = 79228162514264337593543950335.
  static constexpr Coefficient kMaxCoefficient = (Coefficient{1} << 96) - 1;

  // Zero, scale 0.
  constexpr Decimal() = default;

  // Any integer of up to 64 bits (not bool), scale 0. Implicit so that
  // `amount * 100` and `qty > 0` read naturally. (Wider integers go through
  // from_parts, which checks the 96-bit bound.)
  template <std::integral I>
    requires(!std::same_as<I, bool> && sizeof(I) <= 8)
  constexpr Decimal(I value) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_signed_v<I>) {
      negative_ = value < 0;
      coefficient_ = negative_ ? Coefficient(-(static_cast<__int128>(value)))
                               : Coefficient(value);
    } else {
      coefficient_ = Coefficient(value);
    }
  }

  // The decimal `minor` / 10^scale: a stored amount of minor units at a
  // precision. `scale` above 28 is a program bug (std::out_of_range).
  static Decimal from_minor(std::int64_t minor, std::uint32_t scale);

  // From raw parts. Fails (Validation "number out of range") when the
  // coefficient exceeds 96 bits or the scale 28. A zero is made positive.
  static Result<Decimal> from_parts(bool negative, Coefficient coefficient, std::uint32_t scale);

  // Reads decimal text: an optional "+" or "-", digits with at most one ".",
  // at least one digit ("5." and ".5" are accepted), and an optional exponent
  // "e"/"E" with an optional sign and at least one digit. No white space, no
  // grouping. The scale is the number of digits written after the point
  // minus the exponent, held to 0..28: "1.500" has scale 3, "1.5e3" is 1500,
  // "-0.00" is a positive zero of scale 2. Digits beyond what fits (more than
  // 28 places, or a coefficient beyond 96 bits) are rounded half to even.
  // Fails with Validation `invalid number "<text>"` for anything else or when
  // the integer part does not fit 96 bits.
  static Result<Decimal> from_text(std::string_view text);
  // The same without the exponent form.
  static Result<Decimal> from_plain_text(std::string_view text);

  // Largest and smallest values: +-79228162514264337593543950335.
  static Decimal max_value();
  static Decimal min_value();

  // --- queries -------------------------------------------------------------
  constexpr Coefficient coefficient() const { return coefficient_; }
  constexpr std::uint32_t scale() const { return scale_; }
  constexpr bool is_zero() const { return coefficient_ == 0; }
  // True only for values below zero (a zero is never negative).
  constexpr bool is_negative() const { return negative_; }
  constexpr bool is_positive() const { return !negative_ && coefficient_ != 0; }
  // -1, 0 or 1.
  constexpr int signum() const { return coefficient_ == 0 ? 0 : (negative_ ? -1 : 1); }
  // Number of decimal digits of the coefficient (at least 1; 0.050 has 2).
  std::uint32_t precision() const;
  // True when the value has no non-zero fraction digit.
  bool is_integer() const;

  // --- rounding and scale --------------------------------------------------
  // Rounded to `dp` decimal places; a value with `dp` places or fewer is
  // returned unchanged (1.5 rounded to 2 places stays 1.5).
  Decimal round_dp(std::uint32_t dp, Rounding mode = Rounding::HalfEven) const;
  // Whole-number roundings (scale 0 unless the value already had scale 0).
  Decimal trunc() const { return round_dp(0, Rounding::TowardZero); }
  Decimal floor() const { return round_dp(0, Rounding::Floor); }
  Decimal ceil() const { return round_dp(0, Rounding::Ceiling); }
  // Trailing fraction zeros removed (1.500 -> 1.5, 2.00 -> 2, 0.000 -> 0).
  Decimal normalize() const;
  // Exactly `scale` places: zeros appended, or rounded half to even when
  // fewer. `scale` is held to 28, and when appending zeros would overflow the
  // coefficient the largest scale that fits is used.
  Decimal rescale(std::uint32_t scale) const;
  // The coefficient at exactly `scale` places after rounding half to even, as
  // a signed 64-bit integer: the stored form of an amount in minor units.
  // Fails with Validation "amount out of range" when it does not fit.
  Result<std::int64_t> to_minor_units(std::uint32_t scale) const;

  // --- arithmetic ----------------------------------------------------------
  Decimal abs() const;
  Decimal operator-() const;
  Decimal operator+() const { return *this; }

  static Result<Decimal> checked_add(const Decimal& a, const Decimal& b);
  static Result<Decimal> checked_sub(const Decimal& a, const Decimal& b);
  static Result<Decimal> checked_mul(const Decimal& a, const Decimal& b);
  static Result<Decimal> checked_div(const Decimal& a, const Decimal& b);

  // Throwing forms (overflow and division by zero are program bugs here).
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  Decimal& operator+=(const Decimal& b) { return *this = *this + b; }
  Decimal& operator-=(const Decimal& b) { return *this = *this - b; }
  Decimal& operator*=(const Decimal& b) { return *this = *this * b; }
  Decimal& operator/=(const Decimal& b) { return *this = *this / b; }

  // --- comparison (numeric) ------------------------------------------------
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b);
  // Same coefficient, scale and sign (1.50 and 1.5 differ here).
  bool identical(const Decimal& other) const {
    return coefficient_ == other.coefficient_ && scale_ == other.scale_ &&
           negative_ == other.negative_;
  }

  // --- text ----------------------------------------------------------------
  // The plain text form (see the top of this header).
  std::string to_string() const;
  void append_to(std::string& out) const;

 private:
  struct Impl;  // the arithmetic, in decimal.cpp

  Coefficient coefficient_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

// For test output and logs: the plain text form.
std::ostream& operator<<(std::ostream& os, const Decimal& d);

}  // namespace pos_core

template <>
struct std::hash<pos_core::Decimal> {
  std::size_t operator()(const pos_core::Decimal& d) const noexcept;
};

// fmt::format("{}", d) writes the plain text form.
template <>
struct fmt::formatter<pos_core::Decimal> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const pos_core::Decimal& d, FormatContext& ctx) const {
    std::string text = d.to_string();
    return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
  }
};
