/*
 * Saves item pictures through the service against a fake ERP server, then checks the refusal or
 * answer, the request that was sent and the files left on the till. The fixture adds a cashier and
 * a manager, points the admin calls at the fake server and unlocks both roles. A test sets the
 * server's reply first, with answers() or directly, then calls save(), and looks at the recorded
 * requests, files() and item_images(). The fake server keeps the requests of the whole test, so
 * later steps look at the last one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "pos_core/base/base64.hpp"
#include "pos_core/device/credentials.hpp"
#include "pos_core/erp/pinning.hpp"
#include "restaurant_testing/pictures.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using pos_core::base64::encode;

// Keys both the fake server's replies and its recorded requests, so it has to match the method the
// service calls.
constexpr std::string_view kSaveMethod = "tavelo_restaurant.api.settings.save_item_image";

class PictureSaves : public ::testing::Test {
 protected:
  PictureSaves() {
    auto& app = s_.restaurant().app();
    EXPECT_TRUE(app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      return {};
    }));
    app.refresh_session();
    s_.drain();
    // Sends the admin calls to the fake server and pins its certificate by fingerprint.
    r().shared().admin().set_http(admin::AdminHttp{
        server_.url(), true,
        pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(server_.fingerprint()))});
    // The credentials are filed under the server address in the device profile, not under the fake
    // server's own URL.
    const std::string site = s_.text("SELECT server_url FROM device_profile");
    EXPECT_TRUE(s_.secrets().set(site, pos_core::device::credentials::encode_credentials({"k3y", "s3cr3t"})));
    // The cashier holds the till while the manager's grant is opened separately; the requests then
    // name "mgr" as approver.
    EXPECT_TRUE(app.unlock("sara", "2468"));
    EXPECT_TRUE(r().admin_unlock("mgr", "1357"));
  }
  Restaurant& r() { return s_.restaurant(); }
  // The server's answer: the picture kept, with this thumbnail and version.
  void answers(const std::optional<std::string>& thumbnail, const char* version, const char* image = "/files/x.jpg") {
    json::Value m = json::Value::object();
    m.push_member("item_code", "Burger 1");
    m.push_member("image", image ? json::Value(image) : json::Value(nullptr));
    m.push_member("thumbnail", thumbnail ? json::Value(encode(*thumbnail)) : json::Value(nullptr));
    m.push_member("version", version ? json::Value(version) : json::Value(nullptr));
    m.push_member("kind", "photo");
    server_.answer(std::string(kSaveMethod), tavelo_testing::FakeReply::message(m));
  }
  // Gives the answer as JSON or the refusal's text, so a leading "{" is enough to tell success.
  // The spaces around the code make each save go through the trimming.
  std::string save(const std::optional<std::string>& data, std::string_view file_name = "") {
    admin::ItemImageInput in;
    in.item_code = " Burger 1 ";
    if (!file_name.empty()) in.file_name = std::string(file_name);
    in.data = data;
    auto saved = r().admin_save_item_image(in);
    return saved ? json::to_string(admin::to_json(*saved)) : saved.error().message;
  }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    const auto folder = s_.dir() / "item-images";
    // The folder may not exist before a first picture is kept, and iterating a missing one would
    // throw.
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Directory iteration has no set order, so the names are sorted to compare reliably.
    std::sort(out.begin(), out.end());
    return out;
  }

  restaurant_testing::Service s_;
  tavelo_testing::FakeErpServer server_;
};

TEST_F(PictureSaves, CheckedBeforeAnyRequest) {
  const std::string jpeg = restaurant_testing::jpeg_picture(4, 4);
  // A real JPEG filled up with zero bytes to one byte over 1 MiB, so that its size is the only
  // thing wrong with it.
  const std::string big = jpeg + std::string(1'048'577 - jpeg.size(), '\0');
  // Base64 has "=" padding only when the length is not a multiple of 3. A byte is added to a JPEG
  // of such a length, so that there is padding to strip.
  std::string unpadded = encode(jpeg.size() % 3 ? jpeg : jpeg + '\0');
  while (unpadded.ends_with("=")) unpadded.pop_back();
  struct Case {
    std::string name;
    std::optional<std::string> data;
    std::string refusal;
  };
  // Both oversized texts are as long as that of a full 1 MiB picture, so the decoded size is what
  // refuses them. The junk one also shows that size is checked before format.
  const Case cases[] = {
      {"not base64", "abc", "The picture could not be read"},
      {"unpadded", unpadded, "The picture could not be read"},
      {"one byte too big (of junk)", encode(std::string(1'048'577, 'x')), "The picture is too big (1 MB at most)"},
      {"one byte too big", encode(big), "The picture is too big (1 MB at most)"},
      {"gif", encode("GIF89a\x01\x00\x01\x00"), "Choose a PNG or JPEG picture"},
      {"two bytes", encode("\xFF\xD8"), "Choose a PNG or JPEG picture"},
      {"a JPEG start only", encode(std::string("\xFF\xD8\xFF") + std::string(300, 'z')), "The picture could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save(c.data), c.refusal);
  }
  admin::ItemImageInput no_item;
  no_item.item_code = " ";
  EXPECT_EQ(r().admin_save_item_image(no_item).error().message, "Choose the item");
  EXPECT_EQ(server_.requests_for(kSaveMethod).size(), 0u);
}

TEST_F(PictureSaves, TheAnsweredThumbnailIsKeptAsAFile) {
  const std::string thumbnail = restaurant_testing::png_picture(8, 8);
  // Exactly 1,048,576 bytes, the largest picture that is accepted.
  const std::string exactly = [] {
    std::string j = restaurant_testing::jpeg_picture(4, 4);
    return j + std::string(1'048'576 - j.size(), '\0');
  }();
  answers(thumbnail, "2.5");
  EXPECT_EQ(save(encode(exactly)), R"({"itemCode":"Burger 1","image":"/files/x.jpg","dataUrl":null})");
  const auto sent = server_.requests_for(kSaveMethod);
  ASSERT_EQ(sent.size(), 1u);
  const json::Value body = sent[0].json();
  EXPECT_EQ(*body.find("item_code"), json::Value("Burger 1"));
  EXPECT_EQ(*body.find("file_name"), json::Value("Burger 1.jpg"));
  EXPECT_EQ(*body.find("approver"), json::Value("mgr"));
  // The space in the code becomes an underscore, version "2.5" shows as 25, and the extension
  // follows the PNG thumbnail, not the JPEG named in the answer.
  EXPECT_EQ(files(), (std::vector<std::string>{"Burger_1-c23c54d3-25.png"}));
  auto listed = r().item_images();
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].data_url, "data:image/png;base64," + encode(thumbnail));

  // An image without a thumbnail leaves the kept one.
  answers(std::nullopt, "3");
  EXPECT_TRUE(save(encode(restaurant_testing::png_picture(2, 2)), "menu.png").starts_with("{"));
  EXPECT_EQ(*server_.requests_for(kSaveMethod).back().json().find("file_name"), json::Value("menu.png"));
  // The name still carries 25 and not 3, because the answer without a thumbnail left the record
  // untouched.
  EXPECT_EQ(files(), (std::vector<std::string>{"Burger_1-c23c54d3-25.png"}));

  // A thumbnail over 512 KiB is not kept; blank data removes the picture.
  answers(thumbnail + std::string(524'289 - thumbnail.size(), '\0'), "4");
  // The thumbnail is 524,289 bytes, one over the limit. The save still succeeds, but the earlier
  // file goes too, since the record now describes the new picture.
  EXPECT_TRUE(save(encode(thumbnail)).starts_with("{"));
  EXPECT_TRUE(r().item_images()->empty());
  EXPECT_TRUE(files().empty());
  answers(std::nullopt, nullptr, nullptr);
  EXPECT_TRUE(save(std::string("   ")).starts_with("{"));
  // Dereferencing the result needs the key to be there, so this checks that an explicit null is
  // sent and not a missing member.
  EXPECT_EQ(*server_.requests_for(kSaveMethod).back().json().find("data"), json::Value(nullptr));
  EXPECT_TRUE(files().empty());
}

TEST_F(PictureSaves, TheServersRefusalIsTheCommandsAndNothingIsKept) {
  server_.answer(std::string(kSaveMethod),
                 tavelo_testing::FakeReply::frappe_error(417, "ValidationError", {"Item Burger 1 is locked"}));
  EXPECT_EQ(save(encode(restaurant_testing::png_picture(2, 2))), "Item Burger 1 is locked");
  // A successful reply with a null message fails while being read, which is before the step that
  // keeps it.
  server_.answer(std::string(kSaveMethod), tavelo_testing::FakeReply::message(json::Value(nullptr)));
  EXPECT_TRUE(save(encode(restaurant_testing::png_picture(2, 2))).starts_with("serialization error: "));
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(r().item_images()->empty());
}

}  // namespace
}  // namespace restaurant_core::service
