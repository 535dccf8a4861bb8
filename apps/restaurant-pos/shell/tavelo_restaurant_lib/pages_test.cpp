/*
 * Covers the path from request target to served file, and the placing of the script tag. The
 * expectations on real pages compare with the embedded asset table, so they depend on what the
 * build contains.
 */
#include "tavelo_restaurant_lib/pages.hpp"

#include <gtest/gtest.h>

#include "restaurant_assets/asset_table.hpp"

namespace tavelo_restaurant_lib::pages {
namespace {

TEST(Pages, RequestTargetsToTablePaths) {
  // "/kds/?lang=ar" loses its query first and becomes "/kds/", then gains "index.html". It does so
  // in till mode too, since only the bare root depends on the mode.
  const std::tuple<const char*, Mode, const char*> cases[] = {
      {"/", Mode::Pos, "/index.html"},
      {"", Mode::Pos, "/index.html"},
      {"/", Mode::Kds, "/kds/index.html"},
      {"/?mock=till", Mode::Pos, "/index.html"},
      {"/#/orders", Mode::Pos, "/index.html"},
      {"/kds/", Mode::Pos, "/kds/index.html"},
      {"/kds/?lang=ar", Mode::Pos, "/kds/index.html"},
      {"/assets/index-abc.js?v=1", Mode::Kds, "/assets/index-abc.js"},
      {"/favicon.png", Mode::Pos, "/favicon.png"},
  };
  for (const auto& [target, mode, path] : cases) EXPECT_EQ(page_path(target, mode), path) << target;
}

TEST(Pages, MissingFilesAreNotFound) {
  const PageFile f = page_file("/no/such/file.js", Mode::Pos);
  EXPECT_EQ(f.status, 404u);
  EXPECT_EQ(f.body, "not found");
  EXPECT_FALSE(is_html(f));
}

TEST(Pages, PagesOfTheTableAreServedWhole) {
  auto index = restaurant_assets::asset_table::find("/index.html");
  // A build without web front ends has an empty answer here, so the test is skipped instead of
  // failing. Past this point the kitchen page is expected as well as the till page.
  if (!index) GTEST_SKIP() << "this build has no web front ends";
  const PageFile f = page_file("/", Mode::Pos);
  EXPECT_EQ(f.status, 200u);
  EXPECT_TRUE(is_html(f));
  EXPECT_EQ(f.body, *restaurant_assets::asset_table::decompress(*index));
  EXPECT_NE(f.body.find("<title>Tavelo Restaurant POS</title>"), std::string::npos);
  EXPECT_NE(page_file("/", Mode::Kds).body.find("<title>Tavelo Kitchen Display</title>"), std::string::npos);
}

TEST(Pages, TheBridgeScriptGoesFirst) {
  EXPECT_EQ(with_script("<!doctype html><html><head><title>x</title></head></html>", "/b.js"),
            "<!doctype html><html><head><script src=\"/b.js\"></script><title>x</title></head></html>");
  // Without a "<head>" the tag goes in front of the whole text.
  EXPECT_EQ(with_script("<p>bare</p>", "/b.js"), "<script src=\"/b.js\"></script><p>bare</p>");
  EXPECT_NE(bridge_script().find("__TAVELO_SHELL__"), std::string_view::npos);
}

}  // namespace
}  // namespace tavelo_restaurant_lib::pages
