// The bill request: which order is billed and how it is split.
//
// `BillRequest` is read from and written as the JSON object {"orderLocalId",
// "split", "serviceCharge", "tips"} (also readable as an array of up to four
// values in that order); keys it does not name are skipped, a key given
// twice is refused, "serviceCharge" must be a boolean and every tip a JSON
// string. `SplitRequest` is an object tagged by "mode":
//   none                     one bill
//   equal  parts             the total in that many equal parts
//   item   bills, assign,    lines placed on numbered bills (assign: line id
//          shares            to bill index; shares: line id to the indices of
//                            the bills sharing it)
//   seat   shares            one bill per seat, shares as for item
// "parts" and "bills" are unsigned 32-bit; indices any signed 64-bit value
// (clamped or dropped later, never refused here). Writers emit "mode" first,
// then the mode's keys, maps in key order.
//
// Readers give the JSON reader's message ("missing field `mode`", "unknown
// variant `table`, expected one of ...", "invalid type: ..."). `split_problem`
// is the bill rule on top of that: at most kMaxParts equal parts or bills
// (kTooManyParts), so that no request makes a bill of millions of parts.
// Plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_core::bill {

enum class SplitMode { None, Equal, Item, Seat };

struct SplitRequest {
  SplitMode mode = SplitMode::None;
  std::uint32_t parts = 0;  // equal
  std::uint32_t bills = 0;  // item
  std::map<std::string, std::int64_t> assign;  // item
  std::map<std::string, std::vector<std::int64_t>> shares;  // item, seat
  bool operator==(const SplitRequest&) const = default;
};

struct BillRequest {
  std::string order_local_id;
  SplitRequest split;
  bool service_charge = false;
  std::map<std::string, std::string> tips;
  bool operator==(const BillRequest&) const = default;
};

inline constexpr std::uint32_t kMaxParts = 50;
inline constexpr std::string_view kTooManyParts = "A bill is split into at most 50 parts";

// kTooManyParts for more than kMaxParts equal parts or bills; none otherwise.
std::optional<std::string> split_problem(const SplitRequest& split);

pos_core::json::ReadResult<std::map<std::string, std::string>> read_tips(const pos_core::json::Value& v);
pos_core::json::Value write_tips(const std::map<std::string, std::string>& tips);
// The tips: a part's id to its tip's amount text.
pos_core::json::schema::Schema tips_schema();

}  // namespace restaurant_core::bill

namespace pos_core::json {

template <>
struct Codec<restaurant_core::bill::SplitRequest> {
  static ReadResult<restaurant_core::bill::SplitRequest> read(const Value& v);
  static Value write(const restaurant_core::bill::SplitRequest& split);
};

template <>
struct Record<restaurant_core::bill::BillRequest> {
  using T = restaurant_core::bill::BillRequest;
  static constexpr std::string_view name = "BillRequest";
  static constexpr auto fields = std::tuple{
      field("orderLocalId", &T::order_local_id, Need::Required),
      field("split", &T::split, Need::Required),
      field("serviceCharge", &T::service_charge, Need::Default),
      field("tips", &T::tips, Need::Default, restaurant_core::bill::read_tips, restaurant_core::bill::write_tips)
          .described(&restaurant_core::bill::tips_schema),
  };
};

namespace schema {
template <>
struct Describe<restaurant_core::bill::SplitRequest> {
  static Schema schema();
};
}  // namespace schema

}  // namespace pos_core::json
