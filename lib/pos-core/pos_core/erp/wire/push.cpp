/*
 * Builds the JSON of pushed events and hub statuses, and reads the server's answer to a push. An
 * answer passes through push_results, which finds the result array, and then push_batch, which
 * reads each element with read_push_result.
 */
#include "pos_core/erp/wire/push.hpp"

#include <utility>

#include "pos_core/erp/decode.hpp"

namespace pos_core::erp::wire {

json::ReadResult<PushResult> read_push_result(const json::Value& v) {
  auto r = de::record<PushResult>(v);
  if (!r) return r;
  // record_fields has no entry for `raw`, so the record reader cannot fill it.
  r->raw = v;
  return r;
}

json::Value PushEvent::payload_from_text(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return json::Value();
  return std::move(*v);
}

json::Value events_value(const std::vector<PushEvent>& events) {
  json::Array out;
  out.reserve(events.size());
  for (const PushEvent& e : events) out.push_back(json::to_value(e));
  return json::Value(std::move(out));
}

json::Value statuses_value(const std::vector<HubDocStatus>& statuses) { return ser::sorted(statuses); }

}  // namespace pos_core::erp::wire

namespace pos_core::erp {

ErpResult<std::vector<json::Value>> push_results(json::Value payload) {
  if (payload.is_object()) {
    const json::Value* results = payload.find("results");
    // A missing member becomes null, which the list decode refuses, so an answer without results
    // is an error, not an empty batch.
    return decode<std::vector<json::Value>>(results ? *results : json::Value());
  }
  return decode<std::vector<json::Value>>(std::move(payload));
}

ErpResult<std::vector<wire::PushResult>> push_batch(const std::vector<json::Value>& results) {
  std::vector<wire::PushResult> out;
  out.reserve(results.size());
  for (const json::Value& v : results) {
    auto r = wire::read_push_result(v);
    if (!r) return fail(ErpError::bad_response(std::move(r).error()));
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace pos_core::erp
