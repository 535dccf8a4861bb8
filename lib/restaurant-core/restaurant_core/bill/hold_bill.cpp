/*
 * Decides whether another device stands in the way of billing an order, and keeps in memory what
 * that decision rests on. report, heard and unanswered record what is known of each device;
 * hold_of combines the reports with the order and terminal read from the database. Overrides live
 * in a map of their own through grant and granted. hold_of does not look at them, so a caller has
 * to ask granted itself. Device ids go through device_key on both writing and lookup, which is
 * what makes the two meet.
 */
#include "restaurant_core/bill/hold_bill.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/base/white_space.hpp"
#include "restaurant_core/engine/times.hpp"
#include "restaurant_core/hub/paired.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::hold_bill {

namespace json = pos_core::json;
using pos_core::clock::Instant;

std::string device_key(std::string_view device_id) {
  return pos_core::text::ascii_lower(pos_core::text::trim(device_id));
}

// A report replaces the previous one whole: an order missing from unsent no longer counts as
// unsent, and amounts kept by heard go as well unless taken names them again.
void HoldState::report(std::string_view device_id, std::vector<std::string> unsent, Instant now,
                       std::map<std::string, std::string, std::less<>> taken) {
  std::lock_guard lock(reports_mu_);
  const std::string key = device_key(device_id);
  // The key is the pair of device key and order, so matching its first half drops the questions
  // about every order of this device.
  std::erase_if(unanswered_, [&](const auto& entry) { return entry.first.first == key; });
  reports_.insert_or_assign(key, QueueReport{std::move(unsent), now, std::move(taken)});
}

void HoldState::heard(std::string_view device_id, std::string_view order_local_id, std::string taken, Instant now) {
  std::lock_guard lock(reports_mu_);
  const std::string key = device_key(device_id);
  std::erase_if(unanswered_, [&](const auto& entry) { return entry.first.first == key; });
  // An existing report keeps its unsent list and its time, so an answer about one order does not
  // make the queue report look newer. Only a device without a report gets an empty one stamped
  // now.
  auto [it, fresh] = reports_.try_emplace(key, QueueReport{{}, now, {}});
  it->second.taken.insert_or_assign(std::string(order_local_id), std::move(taken));
}

std::optional<QueueReport> HoldState::report_of(std::string_view device_id) const {
  std::lock_guard lock(reports_mu_);
  auto it = reports_.find(device_key(device_id));
  if (it == reports_.end()) return std::nullopt;
  // Answers a copy, so the caller can read it after the mutex is released, while other threads
  // replace the report.
  return it->second;
}

void HoldState::unanswered(std::string_view device_id, std::string_view order_local_id, Instant now) {
  std::lock_guard lock(reports_mu_);
  unanswered_.insert_or_assign(std::pair{device_key(device_id), std::string(order_local_id)}, now);
}

std::optional<Instant> HoldState::unanswered_since(std::string_view device_id, std::string_view order_local_id) const {
  std::lock_guard lock(reports_mu_);
  auto it = unanswered_.find(std::pair{device_key(device_id), std::string(order_local_id)});
  if (it == unanswered_.end()) return std::nullopt;
  return it->second;
}

void HoldState::grant(std::string_view order_local_id, std::string_view device_id, HoldOverride override_,
                      Instant now) {
  std::lock_guard lock(grants_mu_);
  // A second grant for the same order and device replaces the first and starts the 900 s again.
  grants_.insert_or_assign(std::pair{std::string(order_local_id), device_key(device_id)},
                           Grant{std::move(override_), now + kOverrideLife});
}

std::optional<HoldOverride> HoldState::granted(std::string_view order_local_id, std::string_view device_id,
                                               Instant now) {
  std::lock_guard lock(grants_mu_);
  // An override granted at 12:00:00 still answers at 12:14:59 and is gone at 12:15:00. Sweeping
  // the whole map here also removes grants nobody asks for again.
  std::erase_if(grants_, [&](const auto& entry) { return entry.second.until <= now; });
  auto it = grants_.find(std::pair{std::string(order_local_id), device_key(device_id)});
  if (it == grants_.end()) return std::nullopt;
  return it->second.override_;
}

std::optional<std::string> merge_target(const json::Value& payload) {
  return values::trimmed_text(values::member(payload, "merge_into"));
}

bool bills_or_closes(std::string_view operation, const json::Value& payload) {
  if (operation == "void") {
    const json::Value* lines = payload.is_object() ? payload.find("line_ids") : nullptr;
    // A missing, non-array or empty line_ids voids the whole order and answers true; ["L1"] voids
    // one line and answers false.
    return !(lines && lines->is_array() && !lines->as_array().empty());
  }
  if (operation == "close") return true;
  if (operation == "update") {
    const json::Value* ops = payload.is_object() ? payload.find("ops") : nullptr;
    if (!ops || !ops->is_array()) return false;
    return std::ranges::any_of(ops->as_array(), [](const json::Value& op) {
      const json::Value* name = op.is_object() ? op.find("op") : nullptr;
      return name && name->is_string() && name->as_string() == "bill";
    });
  }
  if (operation == "transfer") return merge_target(payload).has_value();
  return false;
}

RestResult<std::string> clean_reason(std::string_view reason) {
  std::string joined;
  for (std::string_view word : pos_core::white_space::split(reason)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (joined.empty()) return error::fail(RestError(ErrorCode::Validation, std::string(kReasonNeeded)));
  std::size_t pos = 0;
  // Counts characters and not bytes: pos moves by whole UTF-8 sequences, so the cut falls between
  // characters. 200 characters of two bytes each keep 400 bytes.
  for (std::size_t chars = 0; pos < joined.size() && chars < kReasonChars; ++chars)
    pos += pos_core::utf8::next(joined, pos).len;
  joined.resize(pos);
  return joined;
}

RestResult<std::optional<Held>> hold_of(pos_core::db::Connection& conn, std::string_view order_local_id,
                                        const std::optional<std::string>& acting_device, Instant now,
                                        const HoldState& state, bool ask_tills) {
  const auto order = TRY(store::load_order(conn, order_local_id));
  if (!order) return std::optional<Held>{};
  const auto& owner = order->state.device;
  if (!owner || pos_core::text::is_blank(*owner)) return std::optional<Held>{};
  // With no acting device this exit is skipped, so the order can be held against a caller that
  // names none.
  if (acting_device && paired::same_device(*acting_device, *owner)) return std::optional<Held>{};
  const auto terminal = TRY(paired::active_terminal_for_device(conn, pos_core::text::trim(*owner)));
  if (!terminal) return std::optional<Held>{};
  if (terminal->confirmed_type != paired::kTillType && terminal->confirmed_type != paired::kWaiterType)
    return std::optional<Held>{};

  const auto report = state.report_of(terminal->device_id);
  // With now at 12:01:00 the cutoff is 12:00:15; a report or contact at exactly 12:00:15 still
  // counts as present.
  const Instant cutoff = now - kPresentWindow;
  const auto held = [&](bool unsent) {
    return std::optional<Held>(Held{terminal->device_id, terminal->name, unsent, false, std::nullopt});
  };
  // Comes before the till branch, so a till known to have unsent changes is held as unsent and not
  // merely marked to be asked.
  if (report && std::ranges::find(report->unsent, order_local_id) != report->unsent.end()) return held(true);
  if (terminal->confirmed_type == paired::kTillType && ask_tills) {
    Held asked{terminal->device_id, terminal->name, false, true, std::nullopt};
    if (report)
      if (auto it = report->taken.find(order_local_id); it != report->taken.end()) asked.taken = it->second;
    return std::optional<Held>(std::move(asked));
  }
  // An old report holds the device even when last_seen_at is recent. A device that has never
  // reported is judged by last_seen_at alone.
  if ((report && report->at < cutoff) || !terminal->last_seen_at) return held(false);
  const auto seen = engine::read_rfc3339(*terminal->last_seen_at);
  // A contact time that cannot be read counts as offline, so the doubt holds the order.
  if (!seen || *seen < cutoff) return held(false);
  return std::optional<Held>{};
}

json::Value to_json(const std::optional<HoldOverride>& override_) {
  return override_ ? json::to_value(*override_) : json::Value();
}

// Mirrors to_json, where no override is written as null. Any other value must read as a complete
// HoldOverride, or its read error is passed on.
json::ReadResult<std::optional<HoldOverride>> read_override(const json::Value& value) {
  if (value.is_null()) return std::optional<HoldOverride>{};
  auto read = json::read<HoldOverride>(value);
  if (!read) return std::unexpected(std::move(read).error());
  return std::optional<HoldOverride>(std::move(*read));
}

}  // namespace restaurant_core::hold_bill
