/*
 * Joins the partial answers of one fire, and reads a JSON value into a typed answer whose read
 * failure becomes a RestError.
 */
#include "restaurant_core/service/orders/fire_result.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;

FireResult merge_fire(std::optional<FireResult> earlier, FireResult newer) {
  if (!earlier) return newer;
  // The order is replaced whole, not merged, so the later answer has to be passed as `newer`.
  FireResult out = std::move(*earlier);
  out.order = std::move(newer.order);
  for (auto& k : newer.kots) out.kots.push_back(std::move(k));
  for (auto& p : newer.printed) out.printed.push_back(std::move(p));
  out.already_printed = out.already_printed || newer.already_printed;
  return out;
}

RestResult<FireResult> read_fire_result(const json::Value& value) {
  auto r = json::read<FireResult>(value);
  if (!r) return error::fail(RestError(ErrorCode::Internal, "serialization error: " + r.error()));
  return std::move(*r);
}

}  // namespace restaurant_core::service
