// Menu item pictures: sent to the server with the manager's grant, kept on
// this till as files. See restaurant.hpp and item_images/item_images.hpp.
#include "pos_core/base/base64.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/item_images/item_images.hpp"
#include "restaurant_core/item_images/pictures.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::admin"};

RestError picture_refused(std::string_view text) { return RestError(ErrorCode::Validation, std::string(text)); }

// A reply that cannot be read becomes an Internal error whose text starts with "serialization
// error: ", so the caller sees a failure even though the server did answer.
RestResult<admin::ItemImageAnswer> answer_of(const json::Value& message) {
  auto read = admin::read_image_answer(message);
  if (!read) return error::fail(RestError(ErrorCode::Internal, "serialization error: " + read.error()));
  return std::move(*read);
}

// The local record of the server's answer, as the item's picture record.
RestResult<void> keep_answer(Connection& conn, std::string_view code, const json::Value& answer,
                             pos_core::clock::Instant now) {
  const auto image = item_images::text(values::member(answer, "image"));
  const auto thumbnail = item_images::text(values::member(answer, "thumbnail"));
  // An image without a thumbnail brings nothing to keep, so the earlier record and file stay. When
  // both are absent the code goes on, and the nulls written below clear the picture.
  if (image && !thumbnail) return {};
  auto stored = TRY(store::master(conn, item_images::kEntity, code));
  // Building on the stored record keeps fields the answer does not carry. With no record, or one
  // that is not an object, it starts empty and takes the item code as its name.
  json::Value record = stored && stored->is_object() ? std::move(*stored) : json::Value::object();
  if (!record.find("name")) record.set("name", std::string(code));
  record.set("item_code", std::string(code));
  // A key missing from the answer is written as null, not skipped; otherwise the version or type
  // of an earlier picture would stay beside the new one.
  for (std::string_view key : {"image", "thumbnail", "version", "mime", "kind"}) {
    const json::Value* v = values::member(answer, key);
    record.set(key, v ? *v : json::Value(nullptr));
  }
  TRY(item_images::apply(conn, record, now));
  // Comes after the apply, so that the sweep sees the item's new record.
  item_images::sweep(conn);
  return {};
}

}  // namespace

RestResult<admin::ItemImageAnswer> Restaurant::admin_save_item_image(const admin::ItemImageInput& input) const {
  const std::string code(pos_core::text::trim(input.item_code));
  if (code.empty()) return error::fail(picture_refused("Choose the item"));
  // Absent, empty and blank data all end up empty here. That means removal: the picture checks are
  // skipped and null is sent.
  const std::string data(pos_core::text::trim(input.data.value_or("")));
  if (!data.empty()) {
    // A text that cannot hold 1 MiB or less is refused by its length alone.
    if (data.size() > (item_images::kMaxPicture + 2) / 3 * 4)
      return error::fail(picture_refused("The picture is too big (1 MB at most)"));
    const auto bytes = pos_core::base64::decode(data);
    if (!bytes) return error::fail(picture_refused("The picture could not be read"));
    // Still needed after the length test: 1,048,577 bytes encode to 1,398,104 characters, exactly
    // as many as the permitted 1,048,576.
    if (bytes->size() > item_images::kMaxPicture)
      return error::fail(picture_refused("The picture is too big (1 MB at most)"));
    if (!item_images::mime_of(*bytes)) return error::fail(picture_refused("Choose a PNG or JPEG picture"));
    if (!item_images::readable(*bytes)) return error::fail(picture_refused("The picture could not be read"));
  }
  const std::string given(pos_core::text::trim(input.file_name.value_or("")));
  json::Value args = json::Value::object();
  args.push_member("item_code", code);
  args.push_member("file_name", given.empty() ? code + ".jpg" : given);
  args.push_member("data", data.empty() ? json::Value(nullptr) : json::Value(data));
  // A refusal or failed request returns here, before anything local changes.
  const json::Value message = TRY(admin_call("save_item_image", args));
  auto answer = TRY(answer_of(message));
  auto kept = db([&](Connection& conn) { return keep_answer(conn, answer.item_code, message, clock().now()); });
  // The server has already saved the picture, so a local failure is only logged; returning it
  // would report a finished save as failed.
  if (!kept) kLog.warn("item picture not kept on this till: " + kept.error().message);
  return answer;
}

RestResult<admin::ItemImageAnswer> Restaurant::admin_item_image(std::string_view item_code) const {
  json::Value args = json::Value::object();
  args.push_member("item_code", std::string(pos_core::text::trim(item_code)));
  return answer_of(TRY(admin_call("item_image", args)));
}

RestResult<std::vector<item_images::ItemImage>> Restaurant::item_images() const {
  // Called only for its check; the reader itself is not used.
  TRY(reader());
  return db([](Connection& conn) {
    item_images::sweep(conn);
    return item_images::images(conn);
  });
}

}  // namespace restaurant_core::service
