/*
 * Saves, reads back, replaces, removes and refuses item pictures over a connection whose
 * certificate is pinned by fingerprint. The fixture joins a local server, the picture site
 * answering on it and a client transport. Its tests build a request body, send it to the save or
 * the read method, and compare the JSON answer with the picture and the save count the site object
 * holds. The last test uses DemoSite instead, where a client has to log in and register its device
 * before a manager's approval counts.
 */
#include "tavelo_testing/fake_item_image_site.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "pos_core/base/base64.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinning.hpp"
#include "tavelo_testing/demo_outlet.hpp"

namespace tavelo_testing {
namespace {

namespace json = pos_core::json;
namespace erp = pos_core::erp;
using pos_core::base64::encode;

// The eight bytes that begin a PNG. The test pictures are just such a start plus filler, so the
// site can be judging the format by these bytes alone.
const std::string kPng = "\x89PNG\r\n\x1a\n";
const std::string kJpeg = "\xFF\xD8\xFF";

// Fills up to exactly size bytes, start included: sized(kJpeg, 10) is three marker bytes and seven
// times 'p'. The size must not be below start.size(), as the unsigned subtraction would wrap
// round.
std::string sized(const std::string& start, std::size_t size) { return start + std::string(size - start.size(), 'p'); }

class ItemImageSite : public ::testing::Test {
 protected:
  ItemImageSite() {
    erp::http::Timeouts t;
    t.call = t.connect = std::chrono::milliseconds(5'000);
    auto built = erp::http::HttpTransport::build_with(
        server_.url(), "token key:secret",
        erp::pinning::client_config(erp::pinning::PinnedVerifier::pinned(server_.fingerprint())), t);
    EXPECT_TRUE(built);
    erp::MethodPrefixes prefixes;
    prefixes.extra = {"tavelo_restaurant.api."};
    built->set_prefixes(prefixes);
    transport_.emplace(std::move(*built));
  }

  // What the till sends: its device, the approving manager and PIN.
  static json::Value body(const std::string& code, const json::Value& data = json::Value(nullptr)) {
    // The defaults pass all the site's checks for "Burger 1" and "TEA", so a test that changes one
    // field knows which field caused the refusal. Null data asks the save method to remove the
    // picture.
    json::Value b = json::Value::object();
    b.push_member("item_code", code);
    b.push_member("file_name", code + " photo.jpg");
    b.push_member("data", data);
    b.push_member("device_id", "DEV-1");
    b.push_member("approver", "mgr@x.test");
    b.push_member("pin", "1357");
    return b;
  }
  erp::ErpResult<json::Value> save(const json::Value& b) const { return transport_->call(kSaveItemImageMethod, b); }
  // Reading sends the same approver, PIN and device as saving, since the site checks them there
  // too. The null data has no effect on a read.
  erp::ErpResult<json::Value> current(const std::string& code) const {
    return transport_->call(kItemImageMethod, body(code));
  }
  // Tells a key holding null from a key that is absent, so a test expecting "null" fails when the
  // site leaves the field out.
  static std::string text(const json::Value& answer, std::string_view key) {
    const json::Value* v = answer.find(key);
    return v && v->is_string() ? v->as_string() : (v && v->is_null() ? "null" : "missing");
  }

  // Members are built in the order declared: site_ takes server_, and the constructor body needs
  // the server's URL and fingerprint, so server_ has to stay first.
  FakeErpServer server_;
  // One approver has a PIN and one has an empty PIN, which must never approve. The two callbacks
  // decide which devices are registered and which items exist.
  FakeItemImageSite site_{server_,
                          {{"mgr@x.test", "1357"}, {"nopin@x.test", ""}},
                          [](const std::string& device) { return device == "DEV-1"; },
                          [](const std::string& code) { return code == "Burger 1" || code == "TEA"; }};
  // Optional because the transport can only be made in the constructor body, once the server is
  // up.
  std::optional<erp::http::HttpTransport> transport_;
};

TEST_F(ItemImageSite, KeepsThePictureAndAnswersItsThumbnail) {
  const std::string small_png = *pos_core::base64::decode(kSmallPng);
  ASSERT_TRUE(small_png.starts_with(kPng));
  struct Case {
    std::string name;
    std::string picture;
    std::string thumbnail;
    std::string mime;
    std::string kind;
  };
  const std::string jpeg = kJpeg + "a small photo";
  const std::string png_at_limit = sized(kPng, 524'288);
  const std::string png_over = sized(kPng, 524'289);
  const std::string jpeg_at_max = sized(kJpeg, 1'048'576);
  // The thumbnail is the picture itself up to 524,288 bytes and the small PNG above that. The mime
  // describes the thumbnail but the kind follows the uploaded picture, so the 1 MiB JPEG answers
  // "image/png" and still "photo".
  const Case cases[] = {
      {"a small JPEG", jpeg, jpeg, "image/jpeg", "photo"},
      {"a PNG of 512 KiB is its own thumbnail", png_at_limit, png_at_limit, "image/png", "cutout"},
      {"one byte more: the small PNG", png_over, small_png, "image/png", "cutout"},
      {"a JPEG of 1 MiB", jpeg_at_max, small_png, "image/png", "photo"},
  };
  std::string last_version;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = save(body("Burger 1", json::Value(encode(c.picture))));
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(text(*saved, "item_code"), "Burger 1");
    // The path comes from the file_name sent, so it ends in .jpg for the PNG cases too.
    EXPECT_EQ(text(*saved, "image"), "/files/Burger 1 photo.jpg");
    EXPECT_EQ(text(*saved, "thumbnail"), encode(c.thumbnail));
    EXPECT_EQ(text(*saved, "mime"), c.mime);
    EXPECT_EQ(text(*saved, "data_url"), "data:" + c.mime + ";base64," + encode(c.thumbnail));
    EXPECT_EQ(text(*saved, "kind"), c.kind);
    // Versions are compared as text, so each save must give one that sorts after the last.
    EXPECT_GT(text(*saved, "version"), last_version);
    last_version = text(*saved, "version");
    auto asked = current("Burger 1");
    ASSERT_TRUE(asked) << asked.error().message;
    // The whole answer is compared, version included: a read must not move the version on.
    EXPECT_EQ(*asked, *saved);
    auto kept = site_.picture("Burger 1");
    ASSERT_TRUE(kept);
    // The site keeps the full upload even where it answers with the small PNG.
    EXPECT_EQ(kept->bytes, c.picture);
  }
  EXPECT_EQ(site_.saves(), 4u);
  EXPECT_FALSE(site_.picture("TEA"));
}

TEST_F(ItemImageSite, ARemovalLeavesNoPicture) {
  auto never = current("TEA");
  ASSERT_TRUE(never) << never.error().message;
  EXPECT_EQ(text(*never, "version"), "null");
  EXPECT_EQ(text(*never, "thumbnail"), "null");
  ASSERT_TRUE(save(body("TEA", json::Value(encode(kJpeg + "tea")))));
  std::string last_version = text(*current("TEA"), "version");
  // Blank text removes just as null does. The second round removes a picture already gone, and the
  // version must still rise.
  for (const json::Value& removal : {json::Value(nullptr), json::Value("  ")}) {
    auto removed = save(body("TEA", removal));
    ASSERT_TRUE(removed) << removed.error().message;
    for (std::string_view key : {"image", "data_url", "thumbnail", "mime", "kind"})
      EXPECT_EQ(text(*removed, key), "null") << key;
    EXPECT_GT(text(*removed, "version"), last_version);
    last_version = text(*removed, "version");
    EXPECT_EQ(*current("TEA"), *removed);
    EXPECT_FALSE(site_.picture("TEA"));
  }
}

TEST_F(ItemImageSite, RefusesWhatTheSiteRefuses) {
  struct Case {
    std::string name;
    std::string key;
    json::Value value;
    unsigned status;
    std::string message;
  };
  const Case cases[] = {
      {"another PIN", "pin", json::Value("1358"), 403, "The approver's PIN is not correct"},
      {"not an approver", "approver", json::Value("cashier@x.test"), 403, "The approver's PIN is not correct"},
      {"an approver without PIN", "approver", json::Value("nopin@x.test"), 403, "The approver's PIN is not correct"},
      {"another device", "device_id", json::Value("DEV-2"), 403, "This device is not registered with the site"},
      {"an unknown item", "item_code", json::Value("PIZZA"), 417, "Item PIZZA not found"},
      {"not Base64", "data", json::Value("abc"), 417, "The picture is not Base64"},
      {"1,048,577 bytes", "data", json::Value(encode(sized(kJpeg, 1'048'577))), 417,
       "The picture is too big (1 MB at most)"},
      {"a GIF", "data", json::Value(encode("GIF89a\x01\x00\x01\x00")), 417, "Choose a PNG or JPEG picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value b = body("Burger 1", json::Value(encode(kJpeg + "x")));
    // Replaces the one field under test; the rest of the body stays acceptable.
    b.set(c.key, c.value);
    auto got = save(b);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().status, c.status);
    EXPECT_EQ(got.error().message, c.message);
    // Bad data matters only to a save. The other five cases must be refused with the same status
    // on a read.
    if (c.key != "data") {
      auto asked = transport_->call(kItemImageMethod, b);
      ASSERT_FALSE(asked);
      EXPECT_EQ(asked.error().status, c.status);
    }
  }
  // A refused save must neither count nor leave a picture behind.
  EXPECT_EQ(site_.saves(), 0u);
  EXPECT_FALSE(site_.picture("Burger 1"));
}

TEST_F(ItemImageSite, ScriptedRefusalsComeFirstOnce) {
  struct Case {
    std::string_view method;
    unsigned status;
    std::string message;
    erp::ErpError::Kind kind;
  };
  const Case cases[] = {
      {kSaveItemImageMethod, 403, "Not permitted to change Item", erp::ErpError::Unauthorized},
      {kSaveItemImageMethod, 417, "Item Burger 1 is locked", erp::ErpError::Rejected},
      {kSaveItemImageMethod, 503, "", erp::ErpError::Server},
      {kItemImageMethod, 417, "Try later", erp::ErpError::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    site_.refuse_next(c.method, c.status, c.message);
    const json::Value b = body("Burger 1", json::Value(encode(kJpeg + "x")));
    auto refused = transport_->call(c.method, b);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, c.status);
    EXPECT_EQ(refused.error().kind, c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(refused.error().message, c.message);
    }
    // The same body goes again and must pass, which shows that a scripted refusal is used up by
    // one call.
    auto next = transport_->call(c.method, b);
    EXPECT_TRUE(next) << next.error().message;
  }
  EXPECT_EQ(site_.saves(), 3u);
  // Three refused and three accepted saves. A transport that silently repeated the 503 would make
  // this seven.
  EXPECT_EQ(server_.requests_for(kSaveItemImageMethod).size(), 6u);
}

// The sample site's managers approve from a device registered with it, for
// the items the site holds.
TEST(DemoSitePictures, ManagersOfTheOutletApproveFromARegisteredDevice) {
  DemoSite site;
  auto client = [&](std::optional<std::string> authorization) {
    auto built = erp::http::HttpTransport::build_with(
        site.url(), std::move(authorization),
        erp::pinning::client_config(erp::pinning::PinnedVerifier::pinned(site.server().fingerprint())));
    EXPECT_TRUE(built);
    erp::MethodPrefixes prefixes;
    prefixes.extra = {"tavelo_restaurant.api."};
    built->set_prefixes(prefixes);
    return std::move(*built);
  };
  json::Value login = json::Value::object();
  login.push_member("usr", std::string(kDemoUser));
  login.push_member("pwd", std::string(kDemoPassword));
  // Login goes without authorization; its answer holds the key and secret that make up the token
  // for the later calls.
  auto keys = client(std::nullopt).call("auth.login", login);
  ASSERT_TRUE(keys) << keys.error().message;
  const auto till = client("token " + keys->find("api_key")->as_string() + ":" + keys->find("api_secret")->as_string());
  json::Value registration = json::Value::object();
  registration.push_member("device_id", "DEV-DEMO");
  registration.push_member("pos_profile", std::string(kDemoProfile));
  // Has to come before the cases, as "DEV-DEMO" counts as registered only after this call.
  ASSERT_TRUE(till.call("device.register_device", registration));

  struct Case {
    std::string name;
    std::string device;
    std::string approver;
    std::string pin;
    std::string item;
    unsigned status;  // 0: saved
  };
  // The wrong PIN, 8642, is the other manager's, so a PIN must belong to the approver named and
  // not just to some manager.
  const Case cases[] = {
      {"a manager", "DEV-DEMO", "amal@olaya-bistro.test", "1234", "HUMMUS", 0},
      {"the other manager", "DEV-DEMO", "hamid@olaya-bistro.test", "8642", "FALAFEL", 0},
      {"a manager's wrong PIN", "DEV-DEMO", "amal@olaya-bistro.test", "8642", "HUMMUS", 403},
      {"a cashier", "DEV-DEMO", "bilal@olaya-bistro.test", "2468", "HUMMUS", 403},
      {"a device never registered", "DEV-OTHER", "amal@olaya-bistro.test", "1234", "HUMMUS", 403},
      {"an item the site does not hold", "DEV-DEMO", "amal@olaya-bistro.test", "1234", "PIZZA", 417},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value b = json::Value::object();
    b.push_member("item_code", c.item);
    b.push_member("file_name", c.item + ".jpg");
    b.push_member("data", encode(kJpeg + "dish"));
    b.push_member("device_id", c.device);
    b.push_member("approver", c.approver);
    b.push_member("pin", c.pin);
    auto got = till.call(kSaveItemImageMethod, b);
    if (c.status == 0) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_TRUE(site.pictures().picture(c.item));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().status, c.status);
    }
  }
  // Only the two cases with status 0 were saved.
  EXPECT_EQ(site.pictures().saves(), 2u);
}

}  // namespace
}  // namespace tavelo_testing
