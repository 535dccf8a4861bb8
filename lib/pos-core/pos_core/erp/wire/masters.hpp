// The pulled master records besides the catalogue: customers ("customer"),
// the till's cashiers ("cashier"), the item group tree ("item_group") and the
// units of measure ("uom").
//
// Read like every pulled record: from a JSON object (unknown keys skipped, a
// repeated key refused, a missing "name" named) or from a JSON array of the
// field values in declared order (12, 6, 6 and 3 elements; a shorter array
// leaves the trailing fields at their defaults, a longer one fails). Every
// field goes through one lenient reader of `de`; nothing is trimmed here (the
// pull entity refuses blank names).
//
// A customer's location arrives under "location" or under "tavelo_location";
// both keys fill the one field, so an object that carries both is refused as a
// duplicate "location". Every reading path (de::record, erp::decode, lists of
// customers) goes through the same reader.
//
// A cashier without "enabled" is enabled, unlike every other yes/no of the
// pulled records.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/erp/wire/de.hpp"

namespace pos_core::erp::wire {

// A customer of the company.
struct CustomerRecord {
  std::string name;  // the server's name, its key there
  std::string customer_name;
  std::optional<std::string> customer_group;
  std::optional<std::string> mobile_no;
  std::optional<std::string> email_id;
  std::optional<std::string> tax_id;
  bool disabled = false;
  // The local id a till gave the customer when it made it, echoed back.
  std::optional<std::string> tavelo_local_id;
  std::optional<std::string> modified;
  // The house-account limit as decimal text (the pull converts it).
  std::optional<std::string> credit_limit;
  // None when the server sent no flag.
  std::optional<bool> credit_enabled;
  std::optional<std::string> location;

  bool operator==(const CustomerRecord&) const = default;

  static constexpr std::string_view record_name = "CustomerRecord";
  static constexpr auto record_fields() {
    using T = CustomerRecord;
    return std::tuple{
        de::field<de::string>("name", &T::name, json::Need::Required),
        de::field<de::string>("customer_name", &T::customer_name),
        de::field<de::opt_string>("customer_group", &T::customer_group),
        de::field<de::opt_string>("mobile_no", &T::mobile_no),
        de::field<de::opt_string>("email_id", &T::email_id),
        de::field<de::opt_string>("tax_id", &T::tax_id),
        de::field<de::flag>("disabled", &T::disabled),
        de::field<de::opt_string>("tavelo_local_id", &T::tavelo_local_id),
        de::field<de::opt_string>("modified", &T::modified),
        de::field<de::opt_string>("credit_limit", &T::credit_limit),
        de::field<de::opt_flag>("credit_enabled", &T::credit_enabled),
        de::field<de::opt_string>("location", &T::location),
    };
  }
};

// A server user allowed to work on the till.
struct CashierRecord {
  std::string name;
  std::string full_name;
  bool enabled = true;
  // "pbkdf2_sha256$iterations$salt$hash" as the server keeps it; none: no PIN.
  std::optional<std::string> pin_hash;
  std::optional<std::string> modified;
  std::vector<std::string> roles;

  bool operator==(const CashierRecord&) const = default;

  static constexpr std::string_view record_name = "CashierRecord";
  static constexpr auto record_fields() {
    using T = CashierRecord;
    return std::tuple{
        de::field<de::string>("name", &T::name, json::Need::Required),
        de::field<de::string>("full_name", &T::full_name),
        de::field<de::flag>("enabled", &T::enabled),
        de::field<de::opt_string>("pin_hash", &T::pin_hash),
        de::field<de::opt_string>("modified", &T::modified),
        de::field<de::lenient_vec<std::string>>("roles", &T::roles),
    };
  }
};

// A node of the item group tree; lft/rgt are kept for reference only.
struct ItemGroupRecord {
  std::string name;
  std::optional<std::string> parent_item_group;
  std::int64_t lft = 0;
  std::int64_t rgt = 0;
  std::optional<std::string> modified;
  std::optional<std::string> item_group_name_ar;

  bool operator==(const ItemGroupRecord&) const = default;

  static constexpr std::string_view record_name = "ItemGroupRecord";
  static constexpr auto record_fields() {
    using T = ItemGroupRecord;
    return std::tuple{
        de::field<de::string>("name", &T::name, json::Need::Required),
        de::field<de::opt_string>("parent_item_group", &T::parent_item_group),
        de::field<de::int_>("lft", &T::lft),
        de::field<de::int_>("rgt", &T::rgt),
        de::field<de::opt_string>("modified", &T::modified),
        de::field<de::opt_string>("item_group_name_ar", &T::item_group_name_ar),
    };
  }
};

// A unit of measure.
struct UomRecord {
  std::string name;
  bool must_be_whole_number = false;
  std::optional<std::string> modified;

  bool operator==(const UomRecord&) const = default;

  static constexpr std::string_view record_name = "UomRecord";
  static constexpr auto record_fields() {
    using T = UomRecord;
    return std::tuple{
        de::field<de::string>("name", &T::name, json::Need::Required),
        de::field<de::flag>("must_be_whole_number", &T::must_be_whole_number),
        de::field<de::opt_string>("modified", &T::modified),
    };
  }
};

}  // namespace pos_core::erp::wire

namespace pos_core::erp::wire::de {

// The customer reader: "tavelo_location" is read as "location".
template <>
json::ReadResult<CustomerRecord> record<CustomerRecord>(const json::Value& v);

}  // namespace pos_core::erp::wire::de
