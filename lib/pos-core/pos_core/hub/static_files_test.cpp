/*
 * Checks the way from a request path to a file and its headers: route matching, lookup inside a
 * folder, the size limit, and the type and caching chosen by extension. The fixture builds its
 * folder tree anew for each test and puts one file outside the served folder, so that a lookup
 * which escapes has something real to find. The extension tests work on names alone and need no
 * files.
 */
#include "pos_core/hub/static_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tavelo_testing/temp_dir.hpp"

namespace pos_core::hub::server {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class HubStatics : public ::testing::Test {
 protected:
  void SetUp() override {
    kds_ = tmp_ / "kds";
    write(kds_ / "index.html", "<html>kds</html>");
    write(kds_ / "assets" / "app.css", "body{}");
    write(kds_ / "assets" / "index-abc.js", "x=1");
    // Reached by "a+b.txt", since "+" decodes to a space; the next name begins with an invalid
    // escape, which decoding leaves as it stands.
    write(kds_ / "a b.txt", "space");
    write(kds_ / "%zz.txt", "percent");
    write(kds_ / "IMAGE.PNG", "png");
    write(kds_ / "page.HTML", "page");
    write(kds_ / ".env", "SECRET=1");
    write(tmp_ / "secret", "outside");
    // Two links that differ in where they end: this one leaves the served folder and must be
    // refused, the next stays inside and must be served.
    fs::create_symlink(tmp_ / "secret", kds_ / "leak.txt");
    fs::create_symlink(kds_ / "IMAGE.PNG", kds_ / "alias");
  }
  tavelo_testing::TempDir tmp_;
  fs::path kds_;
};

TEST_F(HubStatics, RoutesAndRedirects) {
  const std::vector<extension::HubStatic> routes{{"/kds/", kds_}};
  auto redirect = match_static("/kds", routes);
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->kind, StaticMatch::Kind::Redirect);
  EXPECT_EQ(redirect->location, "/kds/");
  auto serve = match_static("/kds/assets/app.css", routes);
  ASSERT_TRUE(serve);
  EXPECT_EQ(serve->rest, "assets/app.css");
  EXPECT_FALSE(match_static("/KDS/", routes));
  EXPECT_FALSE(match_static("/other", routes));
  EXPECT_FALSE(match_static("/kds/", {}));
}

TEST_F(HubStatics, ResolvesInsideTheFolderOnly) {
  struct Case {
    std::string rest;
    std::optional<std::string> body;
  };
  // Escapes are decoded before the split at "/": "assets%2Fapp.css" finds a nested file, while
  // "%2e%2e/secret" becomes "../secret" and is refused. "assets" exists but is a directory, not a
  // regular file.
  const Case cases[] = {
      {"", "<html>kds</html>"},
      {"index.html", "<html>kds</html>"},
      {"assets/index-abc.js", "x=1"},
      {"/assets///app.css", "body{}"},
      {"assets%2Fapp.css", "body{}"},
      {"a+b.txt", "space"},
      {"%zz.txt", "percent"},
      {"alias", "png"},
      {"../secret", std::nullopt},
      {"%2e%2e/secret", std::nullopt},
      {".env", std::nullopt},
      {"a%5Cb", std::nullopt},
      {"c:x", std::nullopt},
      {"a%00b", std::nullopt},
      {"leak.txt", std::nullopt},
      {"assets", std::nullopt},
      {"assets/", std::nullopt},
      {"missing.js", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = resolve_static(kds_, c.rest);
    if (c.body) {
      ASSERT_TRUE(got) << c.rest;
      EXPECT_EQ(got->bytes, *c.body) << c.rest;
    } else {
      EXPECT_FALSE(got) << c.rest;
    }
  }
  // Written only after the table has run, because the "assets/" case there expects a folder
  // without an index.html.
  write(kds_ / "assets" / "index.html", "assets index");
  EXPECT_EQ(resolve_static(kds_, "assets/")->bytes, "assets index");
  EXPECT_FALSE(resolve_static(tmp_ / "absent", "index.html"));
}

TEST_F(HubStatics, SizeLimit) {
  // One file of exactly 33,554,432 bytes and one a byte longer, to show that the limit is
  // inclusive.
  write(kds_ / "big.bin", std::string(kMaxStaticFile, 'x'));
  write(kds_ / "bigger.bin", std::string(kMaxStaticFile + 1, 'x'));
  auto big = resolve_static(kds_, "big.bin");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->bytes.size(), kMaxStaticFile);
  EXPECT_FALSE(resolve_static(kds_, "bigger.bin"));
}

TEST(HubStaticTypes, ByExtension) {
  struct Case {
    std::string name, type, cache;
  };
  // The type ignores letter case but the cache rule does not: "page.HTML" is HTML yet may be
  // cached for an hour. ".hidden" has no extension for std::filesystem, as its only dot starts the
  // name.
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8", "no-cache"},
      {"page.HTML", "text/html; charset=utf-8", "public, max-age=3600"},
      {"a.htm", "text/html; charset=utf-8", "public, max-age=3600"},
      {"app.js", "text/javascript; charset=utf-8", "public, max-age=3600"},
      {"app.mjs", "text/javascript; charset=utf-8", "public, max-age=3600"},
      {"IMAGE.PNG", "image/png", "public, max-age=3600"},
      {"f.woff2", "font/woff2", "public, max-age=3600"},
      {"m.webmanifest", "application/manifest+json", "public, max-age=3600"},
      {"x.map", "application/json", "public, max-age=3600"},
      {"README", "application/octet-stream", "public, max-age=3600"},
      {".hidden", "application/octet-stream", "public, max-age=3600"},
      {"a.unknown", "application/octet-stream", "public, max-age=3600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_type(c.name), c.type) << c.name;
    EXPECT_EQ(cache_control(c.name), c.cache) << c.name;
  }
}

}  // namespace
}  // namespace pos_core::hub::server
