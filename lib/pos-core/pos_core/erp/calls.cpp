/*
 * Turns typed arguments into named ERP methods and their answers into typed records. Most
 * functions build a parameter object with `params` and hand it to `call_as`, which runs the
 * transport and then `decode`. The two that need the raw answer before decoding, one to keep a
 * copy and one to test it for null, spell out the same steps themselves. Nothing is kept between
 * calls.
 */
#include "pos_core/erp/calls.hpp"

#include "pos_core/erp/decode.hpp"

namespace pos_core::erp {
namespace {

// Members go in as the pairs are listed, and the tests compare the sent text exactly, so
// reordering a caller's list changes the request body.
json::Value params(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  json::Value obj = json::Value::object();
  for (const auto& [k, v] : pairs) obj.push_member(std::string(k), json::Value(v));
  return obj;
}

template <class T>
ErpResult<T> call_as(const ErpTransport& transport, std::string_view method, const json::Value& p) {
  auto answer = transport.call(method, p);
  // A failed exchange returns here, before `decode`, so its own kind survives.
  if (!answer) return fail(std::move(answer).error());
  return decode<T>(std::move(*answer));
}

}  // namespace

ErpResult<LoginResult> login(const ErpTransport& transport, std::string_view user, std::string_view password,
                             std::string_view device_id, std::optional<std::string_view> device_type) {
  json::Value p = params({{"usr", user}, {"pwd", password}, {"device_id", device_id}});
  // Added apart because `params` takes only plain strings; when present, the type becomes the last
  // member.
  if (device_type) p.push_member("device_type", json::Value(*device_type));
  return call_as<LoginResult>(transport, "auth.login", p);
}

ErpResult<wire::Capabilities> get_capabilities(const ErpTransport& transport) {
  return call_as<wire::Capabilities>(transport, "sync.get_sync_capabilities", json::Value::object());
}

ErpResult<std::vector<wire::PosProfileRow>> list_pos_profiles(const ErpTransport& transport) {
  return call_as<std::vector<wire::PosProfileRow>>(transport, "device.list_pos_profiles", json::Value::object());
}

ErpResult<RegisterResult> register_device_as(const ErpTransport& transport, std::string_view device_id,
                                             std::string_view device_name, std::string_view pos_profile,
                                             std::string_view app_version, std::string_view platform,
                                             std::optional<std::string_view> device_type) {
  json::Value p = params({{"device_id", device_id},
                          {"device_name", device_name},
                          {"pos_profile", pos_profile},
                          {"app_version", app_version},
                          {"platform", platform}});
  if (device_type) p.push_member("device_type", json::Value(*device_type));
  return call_as<RegisterResult>(transport, "device.register_device", p);
}

ErpResult<RekeyResult> rekey_device(const ErpTransport& transport, std::string_view device_id) {
  return call_as<RekeyResult>(transport, "device.rekey_device", params({{"device_id", device_id}}));
}

ErpResult<wire::Bootstrap> get_bootstrap(const ErpTransport& transport, std::string_view device_id) {
  return call_as<wire::Bootstrap>(transport, "device.get_bootstrap", params({{"device_id", device_id}}));
}

ErpResult<FetchedBootstrap> get_bootstrap_with_json(const ErpTransport& transport, std::string_view device_id) {
  auto answer = transport.call("device.get_bootstrap", params({{"device_id", device_id}}));
  if (!answer) return fail(std::move(answer).error());
  // Copied before the move on the next line: `decode` consumes the value, and `raw` must still
  // hold the whole answer.
  json::Value raw = *answer;
  auto bootstrap = decode<wire::Bootstrap>(std::move(*answer));
  // An answer that does not decode drops the copy too, so a caller never gets the JSON without its
  // record.
  if (!bootstrap) return fail(std::move(bootstrap).error());
  return FetchedBootstrap{std::move(*bootstrap), std::move(raw)};
}

ErpResult<wire::ServerInvoice> get_invoice_for_return(const ErpTransport& transport, std::string_view device_id,
                                                      std::string_view invoice) {
  auto answer = transport.call("returns.get_invoice_for_return", params({{"device_id", device_id}, {"invoice", invoice}}));
  if (!answer) return fail(std::move(answer).error());
  // Must come before `decode`, which would see null as an answer of the wrong shape rather than a
  // missing invoice. The name goes into the text as passed, untrimmed.
  if (answer->is_null()) return fail(ErpError::not_found("Invoice " + std::string(invoice) + " not found on server"));
  return decode<wire::ServerInvoice>(std::move(*answer));
}

}  // namespace pos_core::erp
