// Records of pushing outbox events to the ERP server and of relaying them
// through the outlet hub.
//
// `PushEvent` is one event as it travels in "sync.push_batch" (written only,
// members in declared order). `PushResult` is the server's verdict on one
// event, with its optional `PushTotals` and `PushErrorBody`; every key may be
// absent, unknown keys are skipped, and `raw` keeps the result object as it
// arrived for document handlers. `push_batch` reads the answer's results in
// order; the first unreadable one fails the whole push. `HubDocStatus` is the
// state of one pushed document as the hub reports it to a till
// ("hub.invoice_status"), read and written.
//
// PushTotals is also kept as JSON text by the branch store and read back with
// de::record_text<PushTotals>.
//
// Plain values; functions are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/erp/wire/ser.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire {

struct PushTotals {
  std::optional<Decimal> grand_total;
  std::optional<Decimal> rounded_total;
  std::optional<Decimal> outstanding_amount;

  bool operator==(const PushTotals&) const = default;

  static constexpr std::string_view record_name = "PushTotals";
  static constexpr auto record_fields() {
    using T = PushTotals;
    return std::tuple{
        de::field<de::opt_dec>("grand_total", &T::grand_total, json::Need::Default, &ser::opt_dec),
        de::field<de::opt_dec>("rounded_total", &T::rounded_total, json::Need::Default, &ser::opt_dec),
        de::field<de::opt_dec>("outstanding_amount", &T::outstanding_amount, json::Need::Default,
                               &ser::opt_dec),
    };
  }
};

struct PushErrorBody {
  std::string code;
  std::string message;
  // Strict: JSON true or false, null for none; any other kind fails the result.
  std::optional<bool> retryable;

  bool operator==(const PushErrorBody&) const = default;

  static constexpr std::string_view record_name = "PushErrorBody";
  static constexpr auto record_fields() {
    using T = PushErrorBody;
    return std::tuple{
        de::field<de::string>("code", &T::code),
        de::field<de::string>("message", &T::message),
        json::field("retryable", &T::retryable, json::Need::Default),
    };
  }
};

struct PushResult {
  std::optional<std::string> event_id;
  std::string status;  // "ok", "duplicate", "error", or an unrecognised text
  std::optional<std::string> doctype;
  std::optional<std::string> name;
  std::int64_t docstatus = 0;
  std::optional<std::string> modified;
  std::optional<PushTotals> totals;
  std::optional<std::string> fawtara_status;
  std::optional<PushErrorBody> error;
  bool at_hub = false;
  // The result as it arrived (filled by `read_push_result` and `push_batch`).
  json::Value raw;

  bool operator==(const PushResult&) const = default;

  static constexpr std::string_view record_name = "PushResult";
  static constexpr auto record_fields() {
    using T = PushResult;
    return std::tuple{
        de::field<de::opt_string>("event_id", &T::event_id),
        de::field<de::string>("status", &T::status),
        de::field<de::opt_string>("doctype", &T::doctype),
        de::field<de::opt_string>("name", &T::name),
        de::field<de::int_>("docstatus", &T::docstatus),
        de::field<de::opt_string>("modified", &T::modified),
        de::field<de::opt_record<PushTotals>>("totals", &T::totals),
        de::field<de::opt_string>("fawtara_status", &T::fawtara_status),
        de::field<de::opt_record<PushErrorBody>>("error", &T::error),
        de::field<de::flag>("at_hub", &T::at_hub),
    };
  }
};

// One result, with `raw` set to the value read.
json::ReadResult<PushResult> read_push_result(const json::Value& v);

struct PushEvent {
  std::string event_id;
  std::string aggregate_type;
  std::string operation;
  std::string local_id;
  std::int64_t sequence_no = 0;
  std::string payload_hash;
  json::Value payload;

  bool operator==(const PushEvent&) const = default;

  // The stored payload text as JSON; null when the text is not JSON.
  static json::Value payload_from_text(std::string_view text);

  static constexpr std::string_view record_name = "PushEvent";
  static constexpr auto record_fields() {
    using T = PushEvent;
    return std::tuple{
        json::field("event_id", &T::event_id),
        json::field("aggregate_type", &T::aggregate_type),
        json::field("operation", &T::operation),
        json::field("local_id", &T::local_id),
        json::field("sequence_no", &T::sequence_no),
        json::field("payload_hash", &T::payload_hash),
        json::field("payload", &T::payload),
    };
  }
};

// The "events" array of a batch: one object per event in the given order, its
// seven members in declared order.
json::Value events_value(const std::vector<PushEvent>& events);

struct HubDocStatus {
  std::string local_id;
  std::string aggregate_type;
  std::string status;
  std::optional<std::string> name;
  std::optional<std::string> modified;
  std::optional<PushTotals> totals;
  std::optional<std::string> fawtara_status;
  std::optional<std::string> error_message;
  // The server's raw result for the event; the key is left out when absent.
  std::optional<json::Value> result;

  bool operator==(const HubDocStatus&) const = default;

  static constexpr std::string_view record_name = "HubDocStatus";
  static constexpr auto record_fields() {
    using T = HubDocStatus;
    return std::tuple{
        de::field<de::string>("local_id", &T::local_id, json::Need::Required),
        de::field<de::string>("aggregate_type", &T::aggregate_type),
        de::field<de::string>("status", &T::status),
        de::field<de::opt_string>("name", &T::name),
        de::field<de::opt_string>("modified", &T::modified),
        de::field<de::opt_record<PushTotals>>("totals", &T::totals, json::Need::Optional),
        de::field<de::opt_string>("fawtara_status", &T::fawtara_status),
        de::field<de::opt_string>("error_message", &T::error_message),
        de::field<de::opt_json>("result", &T::result).skip_null(),
    };
  }
};

// The hub's answer to "hub.invoice_status": one object per status, in order,
// keys sorted.
json::Value statuses_value(const std::vector<HubDocStatus>& statuses);

}  // namespace pos_core::erp::wire

namespace pos_core::erp {

// The "results" of a "sync.push_batch" answer: the payload's "results" member
// when the payload is an object (null when it has none), else the payload
// itself; it must be a JSON array.
ErpResult<std::vector<json::Value>> push_results(json::Value payload);

// Each result read as a PushResult with its raw object, in the answer's order;
// the first that fails fails the whole call with BadResponse.
ErpResult<std::vector<wire::PushResult>> push_batch(const std::vector<json::Value>& results);

}  // namespace pos_core::erp
