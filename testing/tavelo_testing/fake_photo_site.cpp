/*
 * Checks a bill photo sent as Base64 and keeps its bytes in memory under the expense's local id.
 * The checks run in order and the first that fails names the reason, so a refused call neither
 * stores nor counts anything. Storing takes the same lock as the two accessors.
 */
#include "tavelo_testing/fake_photo_site.hpp"

#include "pos_core/base/base64.hpp"
#include "pos_core/json/canonical.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;

namespace {

FakeReply refused(const std::string& text) { return FakeReply::frappe_error(417, "ValidationError", {text}); }

// Null tells a missing or non-text member from an empty one; the pointer reaches into `body`,
// which must outlive it.
const std::string* text_of(const json::Value& body, std::string_view key) {
  const json::Value* v = body.is_object() ? body.find(key) : nullptr;
  return v ? v->if_string() : nullptr;
}

}  // namespace

FakePhotoSite::FakePhotoSite(FakeErpServer& server, std::string method) {
  // The handler holds `this`, so this object must outlive the server's calls to it.
  server.on(std::move(method), [this](const FakeRequest& r) { return attach(r); });
}

FakeReply FakePhotoSite::attach(const FakeRequest& request) {
  const json::Value body = request.json();
  const std::string* local_id = text_of(body, "local_id");
  const std::string* photo = text_of(body, "photo");
  const std::string* digest = text_of(body, "sha256");
  if (!local_id || local_id->empty() || !photo || !digest) return refused("local_id, photo and sha256 are required");
  auto bytes = pos_core::base64::decode(*photo);
  if (!bytes) return refused("The photo is not Base64");
  if (bytes->size() < 3 || bytes->compare(0, 3, "\xFF\xD8\xFF") != 0) return refused("The photo is not a JPEG picture");
  // The digest covers the decoded bytes, so it has to be taken before they are moved into the map.
  if (pos_core::json::canonical::sha256_hex(*bytes) != *digest) return refused("The photo does not match its SHA-256");
  {
    std::lock_guard lock(mu_);
    photos_[*local_id] = std::move(*bytes);
    ++taken_;
  }
  json::Value answer = json::Value::object();
  answer.push_member("file", "/private/files/" + *local_id + ".jpg");
  return FakeReply::message(std::move(answer));
}

std::optional<std::string> FakePhotoSite::photo(std::string_view local_id) const {
  std::lock_guard lock(mu_);
  auto it = photos_.find(local_id);
  if (it == photos_.end()) return std::nullopt;
  return it->second;
}

std::size_t FakePhotoSite::taken() const {
  std::lock_guard lock(mu_);
  return taken_;
}

}  // namespace tavelo_testing
