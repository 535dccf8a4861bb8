// The server's menu item picture methods, served by a FakeErpServer:
// "tavelo_restaurant.api.settings.save_item_image" and
// "tavelo_restaurant.api.settings.item_image".
//
// Both read a JSON object with the till's "device_id", the approving
// manager ("approver") and that manager's "pin", as the till's outlet
// settings calls send them, and check them as the site does: a device the
// site does not know, or an approver who is not one of `approver_pins` with
// that PIN, gets a 403 "PermissionError"; an "item_code" the site does not
// know, a 417 "ValidationError" ("Item <code> not found").
//
// "save_item_image" {"item_code", "file_name", "data"}: "data" null, absent
// or blank removes the item's picture; otherwise it must be canonical Base64
// of 1,048,576 bytes at most that begin as a PNG or a JPEG (else a 417 naming
// what is wrong). The picture is kept under the item code (a later one
// replaces it) with a new version: "2026-12-01 09:00:00.<six-digit count
// of saves>". "item_image" {"item_code"} answers what is kept now.
//
// Both answer {"message": {"item_code", "image", "data_url", "thumbnail",
// "mime", "version", "kind"}}: "image" is "/files/<file_name>" ("<item
// code>.jpg" when none was given); the thumbnail (Base64) is the picture
// itself up to 524,288 bytes, else a small 8 x 8 PNG (`kSmallPng`), "mime"
// its type and "data_url" the data URL of it; "kind" is "cutout" for a PNG
// picture, "photo" for a JPEG. Without a picture every member but
// "item_code" and "version" is null ("version" null when the item never had
// one).
//
// `refuse_next` scripts the next call of a method to fail as the site can:
// 403 "PermissionError" or 417 "ValidationError" with the text in
// "_server_messages", or 503 (an HTML page, the site being down for
// maintenance). The server's one-shot scripts come before the handler.
//
// Thread safety: any thread; the kept pictures sit behind one mutex. The
// checks given are called on the server's thread with that mutex not held.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tavelo_testing/fake_erp_server.hpp"

namespace tavelo_testing {

inline constexpr std::string_view kSaveItemImageMethod = "tavelo_restaurant.api.settings.save_item_image";
inline constexpr std::string_view kItemImageMethod = "tavelo_restaurant.api.settings.item_image";
inline constexpr std::size_t kSiteMaxPicture = 1'048'576;
inline constexpr std::size_t kSiteMaxThumbnail = 524'288;
// The thumbnail of a picture too big to be its own: an 8 x 8 PNG, Base64.
inline constexpr std::string_view kSmallPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mO40GWDFTEMLQkAzhFlgQPu/lgAAAAASUVORK5CYII=";

struct SitePicture {
  std::string bytes;
  std::string mime;
  std::string file_name;
  std::string version;
};

class FakeItemImageSite {
 public:
  using Check = std::function<bool(const std::string&)>;

  // `approver_pins`: user -> PIN of each manager who may approve.
  FakeItemImageSite(FakeErpServer& server, std::map<std::string, std::string> approver_pins, Check device_known,
                    Check item_known);
  FakeItemImageSite(const FakeItemImageSite&) = delete;
  FakeItemImageSite& operator=(const FakeItemImageSite&) = delete;

  // `method`: kSaveItemImageMethod or kItemImageMethod; `status`: 403, 417
  // or 503.
  void refuse_next(std::string_view method, unsigned status, const std::string& message);

  std::optional<SitePicture> picture(const std::string& item_code) const;
  // Saves answered with success, removals included.
  std::size_t saves() const;

 private:
  // The refusal of the caller, or none when the device and approver pass.
  std::optional<FakeReply> refused_caller(const pos_core::json::Value& body) const;
  FakeReply save(const FakeRequest& request);
  FakeReply current(const FakeRequest& request);
  // Called with mu_ held.
  pos_core::json::Value answer_of(const std::string& item_code) const;

  FakeErpServer& server_;
  const std::map<std::string, std::string> approver_pins_;
  const Check device_known_;
  const Check item_known_;
  mutable std::mutex mu_;
  std::map<std::string, SitePicture> pictures_;
  std::map<std::string, std::string> last_version_;  // of items whose picture was removed
  std::size_t saves_ = 0;
};

}  // namespace tavelo_testing
