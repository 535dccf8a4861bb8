#include "pos_core/hub/channel.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/hub_seed.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::hub::channel {
namespace {

using tavelo_testing::TestDb;

TEST(HubChannel, ScreensAreReadAndTouchedEvery30s) {
  TestDb db(true);
  auto screen = tavelo_testing::add_screen(db.conn(), "tavelo_restaurant", "kds", "Grill",
                                           *json::parse(R"({"station":"Grill"})"), db.clock().now());
  ASSERT_TRUE(db.conn().execute("INSERT INTO hub_client (client_id, ext, kind, name, scope, secret_salt, "
                                "secret_hash, created_at) VALUES ('hc-bad', 'x', 'kds', 'B', 'not json', 's', 'h', "
                                "'2026-01-01T00:00:00.000Z')"));
  auto row = get_client(db.conn(), screen.client_id).value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->ext, "tavelo_restaurant");
  EXPECT_EQ(row->scope.find("station")->as_string(), "Grill");
  EXPECT_FALSE(row->revoked);
  EXPECT_FALSE(row->last_seen_at);
  EXPECT_TRUE(get_client(db.conn(), "hc-bad").value()->scope.is_null());
  EXPECT_FALSE(get_client(db.conn(), "hc-none").value());

  EXPECT_EQ(touch_client(db.conn(), screen.client_id, "10.0.0.7", db.clock().now()).value(), 1);
  db.clock().advance(std::chrono::seconds(10));
  EXPECT_EQ(touch_client(db.conn(), screen.client_id, "10.0.0.8", db.clock().now()).value(), 0);
  db.clock().advance(std::chrono::seconds(21));
  EXPECT_EQ(touch_client(db.conn(), screen.client_id, std::nullopt, db.clock().now()).value(), 1);
  EXPECT_EQ(db.conn().query_text("SELECT last_peer FROM hub_client WHERE client_id = ?1", screen.client_id).value(),
            "10.0.0.7");
}

TEST(HubChannel, ScreenNames) {
  const std::string arabic64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xD8\xB9";
    return s;
  }();
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> got;
    std::string refusal;
  };
  const Case cases[] = {
      {std::nullopt, "kds", ""},
      {"   ", "kds", ""},
      {"  Grill  ", "Grill", ""},
      {arabic64, arabic64, ""},
      {std::string(65, 'a'), std::nullopt, "Screen name is limited to 64 characters"},
      {"Gr\x01ill", std::nullopt, "Screen name contains invalid characters"},
  };
  for (const auto& c : cases) {
    auto got = clamp_name(c.name ? std::optional<std::string_view>(*c.name) : std::nullopt, "kds");
    if (c.got) {
      ASSERT_TRUE(got) << c.name.value_or("-");
      EXPECT_EQ(*got, *c.got);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), error::validation(c.refusal));
    }
  }
}

}  // namespace
}  // namespace pos_core::hub::channel
