// Item sizes: two to six named variants of a menu item, each with its own
// price, one of them the default whose price is the item's default price.
//
// `SizeInput` is one size as the item editor sends it (an object with
// "name", "nameAr"/"name_ar", "price", "isDefault"/"is_default", or an array
// of up to four values in that order; every field may be missing).
// `size_problem` gives the first rule a set of sizes breaks, in this order:
// too_few, too_many, name_required, duplicate_name (Unicode lower case of
// the trimmed names), one_default, bad_price, negative_price,
// default_price_mismatch; `size_problem_message` the user's sentence.
// `size_options` checks the sizes (Validation with that sentence) and gives
// each size's difference from the default price at the currency precision.
// Prices are compared in minor units: a price with more decimals than the
// currency allows (after dropping trailing zeros) is a bad price.
//
// `flag`, `text`, `opt_text` are the lenient readers of editor input.
// `shared_prices_editable_here` reads the switch that lets this till change
// a shared provider's prices ("shared_prices_editable" of the restaurant
// section, else of the bootstrap: true, "true", "1" or a whole number other
// than 0).
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::sizes {

inline constexpr std::size_t kMinSizes = 2;
inline constexpr std::size_t kMaxSizes = 6;

struct SizeInput {
  std::string name;
  std::optional<std::string> name_ar;
  std::string price;
  bool is_default = false;
  bool operator==(const SizeInput&) const = default;
};

struct SizeOption {
  std::string name;
  std::optional<std::string> name_ar;
  std::string price_delta;
  bool is_default = false;
  bool operator==(const SizeOption&) const = default;
};

bool flag(const pos_core::json::Value& value);
std::string text(const pos_core::json::Value& value);
std::optional<std::string> opt_text(const pos_core::json::Value& value);

pos_core::json::ReadResult<SizeInput> read_size(const pos_core::json::Value& value);

std::optional<std::int64_t> minor(std::string_view text, std::uint32_t precision);
std::optional<std::string> size_price(std::string_view base, std::string_view difference, std::uint32_t precision);

std::optional<std::string> size_problem(const std::vector<SizeInput>& sizes, std::string_view default_price,
                                        std::uint32_t precision);
std::string size_problem_message(std::string_view code);
RestResult<std::vector<SizeOption>> size_options(const std::vector<SizeInput>& sizes, std::string_view default_price,
                                                 std::uint32_t precision);

pos_core::json::Value to_json(const SizeOption& option);
pos_core::json::schema::Schema size_option_schema();

bool shared_prices_editable_here(const pos_core::json::Value& bootstrap, const pos_core::json::Value& restaurant);

}  // namespace restaurant_core::sizes

namespace pos_core::json {

template <>
struct Codec<restaurant_core::sizes::SizeInput> {
  static ReadResult<restaurant_core::sizes::SizeInput> read(const Value& v) { return restaurant_core::sizes::read_size(v); }
};

namespace schema {
template <>
struct Describe<restaurant_core::sizes::SizeInput> {
  static Schema schema();
};
}  // namespace schema

}  // namespace pos_core::json
