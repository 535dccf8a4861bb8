// Sending bill photos: the till's own call (straight to the server, or
// through its outlet hub when paired), the background run after a sync,
// and the hub's relay of its paired tills' photos. See restaurant.hpp.
#include "pos_core/base/text.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/expenses/photos.hpp"
#include "pos_core/expenses/settings.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::service {

namespace {

namespace ex = pos_core::expenses;
using pos_core::db::Connection;
using pos_core::json::Value;
using error::ErrorCode;

constexpr pos_core::logging::Target kSendLog{"restaurant_core::expenses::send"};
constexpr std::string_view kHubPhotoMethod = "expense_photo";
constexpr std::string_view kNotRecorded = "This till did not record that expense";
constexpr std::string_view kHubOffline = "The outlet hub is not connected to ERPNext";

// Gives an empty text when no device record is stored, so callers must treat empty as "no id".
// Only a failed load is an error.
RestResult<std::string> own_device_id(Connection& conn) {
  auto device = TRY(pos_core::repo::device::load(conn));
  return device ? device->device_id : std::string();
}

// A member that is a text, trimmed, or validation "KEY is required".
RestResult<std::string> required_arg(const Value& args, std::string_view key) {
  // A payload that is not an object, a missing key and a value that is not text all leave `text`
  // null, so they end in the same validation error as a blank one. A value of "  ab " comes back
  // as "ab".
  const Value* v = args.is_object() ? args.find(key) : nullptr;
  const std::string* text = v ? v->if_string() : nullptr;
  if (!text || pos_core::text::is_blank(*text))
    return error::fail(RestError(ErrorCode::Validation, std::string(key) + " is required"));
  return std::string(pos_core::text::trim(*text));
}

}  // namespace

// Three outcomes: a value is the answer, an empty optional means the other side could not be
// reached, and an error is a refusal or a till that is not set up. Callers must tell empty from
// error.
RestResult<std::optional<Value>> Restaurant::send_expense_photo(const Value& request) const {
  if (role() == pos_core::types::TillRole::Terminal) return hub_->call(kHubPhotoMethod, request);
  auto endpoint = app_->update_endpoint();
  if (!endpoint) return error::fail(RestError(endpoint.error()));
  // The outer result fails when the endpoint could not be worked out. An empty optional inside it
  // means there is none yet, which gets its own error kind.
  if (!*endpoint) return error::fail(RestError(ErrorCode::NotConfigured, "Set up this till with an outlet first"));
  const std::string& url = (*endpoint)->url_template;
  // Keeps what stands before the method path: "HOST/api/method/x" gives "HOST". Without that
  // marker `find` returns npos and `substr` keeps the whole template.
  const std::string base = url.substr(0, url.find("/api/method/"));
  auto answered = shared_->admin().http().post(base, (*endpoint)->authorization, expense_host().attach_method(), request);
  if (!answered) {
    // Being offline is turned into the empty optional here, so that it does not look like a
    // refusal. Other failures keep their kind, and their message passes through `hide` before the
    // caller sees it.
    if (answered.error().kind == ErrorCode::Offline) return std::optional<Value>{};
    return error::fail(RestError(answered.error().kind, site_names().hide(answered.error().message)));
  }
  return std::optional<Value>(std::move(*answered));
}

void Restaurant::photos_after_sync() const {
  // The run gets this till's own send as its callback, so background photos take the same route,
  // hub or server, as a photo sent by hand.
  photos_after_sync([this](const Value& request) { return send_expense_photo(request); });
}

void Restaurant::photos_after_sync_later() const {
  // The task holds only a weak pointer, so a waiting upload does not keep this object alive. If
  // the object is gone when the task starts, nothing is sent; otherwise `self` keeps it alive
  // until the run ends.
  spawn(*app_, "bill photo upload", [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->photos_after_sync();
  });
}

// `device_id` is the paired till asking. The checks run in order: arguments, then whether that
// till's expense was relayed here, then the photo itself. Nothing goes to the server until all of
// them pass.
RestResult<Value> Restaurant::hub_expense_photo(std::string_view device_id, const Value& args) const {
  const std::string local_id = TRY(required_arg(args, "local_id"));
  const std::string photo = TRY(required_arg(args, "photo"));
  const std::string digest = TRY(required_arg(args, "sha256"));
  // The lookup takes the expense and the asking till together, so knowing another till's
  // `local_id` is not enough. It comes before the decoding, which a refused till therefore never
  // causes.
  const bool relayed = TRY(db([&](Connection& conn) -> RestResult<bool> {
    return TRY(ex::photos::relayed_for(conn, local_id, device_id));
  }));
  if (!relayed) {
    kSendLog.warn("bill photo refused: not this till's expense",
                  {pos_core::logging::text("expense", local_id), pos_core::logging::text("by", device_id)});
    return error::fail(RestError(ErrorCode::Permission, std::string(kNotRecorded)));
  }
  // The request goes out under the hub's own device id, not the id of the till that took the
  // photo.
  const std::string hub_device = TRY(db([](Connection& conn) { return own_device_id(conn); }));
  const std::uint64_t limit = TRY(db([](Connection& conn) -> RestResult<std::uint64_t> {
    const auto settings = TRY(store::restaurant_settings(conn));
    // Without stored restaurant settings the default size limit applies, so there is a limit in
    // either case.
    return settings ? ex::settings_of(*settings).max_bytes : ex::kDefaultMaxBytes;
  }));
  // Only checked: the text goes on as the till sent it.
  if (auto decoded = ex::photos::decode(photo, limit); !decoded) return error::fail(RestError(decoded.error()));
  const auto transport = app_->transport();
  // No transport is an Offline error here, not the empty optional that `send_expense_photo` gives,
  // because this result has no empty case.
  if (!transport) return error::fail(RestError(ErrorCode::Offline, std::string(kHubOffline)));
  Value request = Value::object();
  request.push_member("device_id", hub_device);
  request.push_member("local_id", local_id);
  request.push_member("photo", photo);
  request.push_member("sha256", digest);
  auto answered = transport->call(expense_host().attach_method(), request);
  if (!answered) return error::fail(RestError(pos_core::erp::to_core(std::move(answered).error())));
  return std::move(*answered);
}

}  // namespace restaurant_core::service
