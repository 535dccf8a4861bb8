/*
 * Serves the two picture calls of a menu item from memory, through handlers set on a fake server.
 * Both handlers pass the request through one gate for device, approver, PIN and item before they
 * look at anything else. A save then decodes and checks the picture without the lock; storing it
 * under a new version and building the answer run under `mu_`. Both calls build their answer with
 * the same function, so a caller sees one shape from either.
 */
#include "tavelo_testing/fake_item_image_site.hpp"

#include <fmt/format.h>

#include <utility>

#include "pos_core/base/base64.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpegStart = "\xFF\xD8\xFF";

FakeReply not_permitted(const std::string& text) { return FakeReply::frappe_error(403, "PermissionError", {text}); }
FakeReply invalid(const std::string& text) { return FakeReply::frappe_error(417, "ValidationError", {text}); }

// A body that is no object, a missing key and a value that is not text all come back as the empty
// string, so callers need one test for "not given".
std::string text_of(const json::Value& body, std::string_view key) {
  const json::Value* v = body.is_object() ? body.find(key) : nullptr;
  const std::string* s = v ? v->if_string() : nullptr;
  return s ? *s : std::string();
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The type is judged by the leading bytes alone; nothing after them is looked at, so a bare
// signature passes.
std::optional<std::string> mime_of(std::string_view bytes) {
  if (bytes.starts_with(kJpegStart)) return "image/jpeg";
  if (bytes.starts_with(kPngSignature)) return "image/png";
  return std::nullopt;
}

}  // namespace

// The handlers capture `this`, so the site must stay alive for as long as the server may call
// them.
FakeItemImageSite::FakeItemImageSite(FakeErpServer& server, std::map<std::string, std::string> approver_pins,
                                     Check device_known, Check item_known)
    : server_(server),
      approver_pins_(std::move(approver_pins)),
      device_known_(std::move(device_known)),
      item_known_(std::move(item_known)) {
  server_.on(std::string(kSaveItemImageMethod), [this](const FakeRequest& r) { return save(r); });
  server_.on(std::string(kItemImageMethod), [this](const FakeRequest& r) { return current(r); });
}

void FakeItemImageSite::refuse_next(std::string_view method, unsigned status, const std::string& message) {
  FakeReply reply = status == 503   ? FakeReply::text(503, "<html><body>Site under maintenance</body></html>")
                    : status == 403 ? not_permitted(message)
                                    : FakeReply::frappe_error(status, "ValidationError", {message});
  server_.script(std::string(method), {std::move(reply)});
}

std::optional<FakeReply> FakeItemImageSite::refused_caller(const json::Value& body) const {
  const std::string device = text_of(body, "device_id");
  if (device.empty() || !device_known_(device)) return not_permitted("This device is not registered with the site");
  const std::string approver = text_of(body, "approver");
  auto it = approver_pins_.find(approver);
  // An approver configured with an empty PIN is refused, since a request without a "pin" also
  // reads as empty and would otherwise match.
  if (it == approver_pins_.end() || it->second.empty() || it->second != text_of(body, "pin"))
    return not_permitted("The approver's PIN is not correct");
  const std::string code = text_of(body, "item_code");
  if (code.empty() || !item_known_(code)) return invalid(fmt::format("Item {} not found", code));
  return std::nullopt;
}

FakeReply FakeItemImageSite::save(const FakeRequest& request) {
  const json::Value body = request.json();
  if (auto refusal = refused_caller(body)) return std::move(*refusal);
  const std::string code = text_of(body, "item_code");
  // `body` is an object here: anything else yields an empty device id and was refused above.
  const json::Value* data = body.find("data");
  const std::string* text = data ? data->if_string() : nullptr;
  // Null, absent and blank data leave `picture` empty, which means removal below; a number or an
  // object is an error rather than a removal.
  if (data && !data->is_null() && !text) return invalid("The picture must be text");
  std::optional<SitePicture> picture;
  if (text && !blank(*text)) {
    auto bytes = pos_core::base64::decode(*text);
    if (!bytes) return invalid("The picture is not Base64");
    // The limit applies to the decoded bytes, not to the longer Base64 text: 1,048,576 pass,
    // 1,048,577 do not.
    if (bytes->size() > kSiteMaxPicture) return invalid("The picture is too big (1 MB at most)");
    auto mime = mime_of(*bytes);
    if (!mime) return invalid("Choose a PNG or JPEG picture");
    std::string file_name = text_of(body, "file_name");
    if (blank(file_name)) file_name = code + ".jpg";
    picture = SitePicture{std::move(*bytes), std::move(*mime), std::move(file_name), {}};
  }
  std::lock_guard lock(mu_);
  ++saves_;
  // Refused saves return before the count goes up, so they use no version; the zero padding makes
  // the text sort in save order, ".000009" before ".000010".
  const std::string version = fmt::format("2026-12-01 09:00:00.{:06}", saves_);
  if (picture) {
    picture->version = version;
    pictures_[code] = std::move(*picture);
    // An item sits in at most one of the two maps, so a removed item's version comes from its
    // removal.
    last_version_.erase(code);
  } else {
    pictures_.erase(code);
    last_version_[code] = version;
  }
  return FakeReply::message(answer_of(code));
}

FakeReply FakeItemImageSite::current(const FakeRequest& request) {
  const json::Value body = request.json();
  if (auto refusal = refused_caller(body)) return std::move(*refusal);
  std::lock_guard lock(mu_);
  return FakeReply::message(answer_of(text_of(body, "item_code")));
}

json::Value FakeItemImageSite::answer_of(const std::string& item_code) const {
  json::Value a = json::Value::object();
  a.push_member("item_code", item_code);
  auto it = pictures_.find(item_code);
  if (it == pictures_.end()) {
    for (const char* key : {"image", "data_url", "thumbnail", "mime"}) a.push_member(key, json::Value(nullptr));
    auto removed = last_version_.find(item_code);
    a.push_member("version", removed == last_version_.end() ? json::Value(nullptr) : json::Value(removed->second));
    a.push_member("kind", json::Value(nullptr));
    return a;
  }
  const SitePicture& p = it->second;
  const bool itself = p.bytes.size() <= kSiteMaxThumbnail;
  const std::string thumbnail = itself ? pos_core::base64::encode(p.bytes) : std::string(kSmallPng);
  // This type describes the thumbnail, while "kind" below follows the stored picture: a
  // 600,000-byte JPEG answers "image/png" with "photo".
  const std::string mime = itself ? p.mime : std::string("image/png");
  a.push_member("image", "/files/" + p.file_name);
  a.push_member("data_url", "data:" + mime + ";base64," + thumbnail);
  a.push_member("thumbnail", thumbnail);
  a.push_member("mime", mime);
  a.push_member("version", p.version);
  a.push_member("kind", p.mime == "image/png" ? "cutout" : "photo");
  return a;
}

std::optional<SitePicture> FakeItemImageSite::picture(const std::string& item_code) const {
  std::lock_guard lock(mu_);
  auto it = pictures_.find(item_code);
  if (it == pictures_.end()) return std::nullopt;
  return it->second;
}

std::size_t FakeItemImageSite::saves() const {
  std::lock_guard lock(mu_);
  return saves_;
}

}  // namespace tavelo_testing
