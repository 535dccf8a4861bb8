/*
 * Checks the embedded table against the web builds on disk and pins down the lookup rules, the
 * sharing of bodies and the policy header. `built_files` rebuilds the expected set of URL paths
 * from the two build directories, and the first test compares it with the table in number, path
 * and content. The other tests work from the table itself, going through `find` or `all` and then
 * `decompress` where they need a file's text.
 */
#include "restaurant_assets/asset_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace fs = std::filesystem;
namespace at = restaurant_assets::asset_table;

namespace {

std::string read_file(const fs::path& p) {
  // Binary mode keeps line endings as they are, since the result is compared byte for byte.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// URL path → file, for both builds as the table serves them.
std::map<std::string, fs::path> built_files() {
  std::map<std::string, fs::path> out;
  const std::pair<const char*, const char*> roots[] = {{TAVELO_WEB_DIST_TILL, "/"}, {TAVELO_WEB_DIST_KDS, "/kds/"}};
  for (const auto& [dir, prefix] : roots) {
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      // The key is the prefix plus the path relative to the build's root, with forward slashes on
      // every platform: "assets/a.js" under the second root becomes "/kds/assets/a.js".
      if (e.is_regular_file()) out[prefix + fs::relative(e.path(), dir).generic_string()] = e.path();
    }
  }
  return out;
}

// Finds a file whose name ends in a part that changes from build to build. Gives an empty string
// when nothing matches; a second match fails the test.
std::string only_path_starting(const std::string& prefix) {
  std::string found;
  for (const auto& a : at::all()) {
    if (a.path.starts_with(prefix)) {
      EXPECT_TRUE(found.empty()) << "two paths start with " << prefix;
      found = std::string(a.path);
    }
  }
  return found;
}

TEST(AssetTable, EveryBuiltFileDecompressesToItsBytes) {
  const auto files = built_files();
  ASSERT_FALSE(files.empty()) << "no web build found under " << TAVELO_WEB_DIST_TILL;
  // With equal counts and every built file found below, the table can't hold an extra path either.
  ASSERT_EQ(at::all().size(), files.size());
  for (const auto& [path, file] : files) {
    SCOPED_TRACE(path);
    auto asset = at::find(path);
    ASSERT_TRUE(asset.has_value());
    auto bytes = at::decompress(*asset);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(*bytes, read_file(file));
    // The margin of 64 bytes lets tiny or already compressed files grow a little; a larger growth
    // fails.
    EXPECT_LT(asset->brotli.size(), asset->size + 64);
  }
}

TEST(AssetTable, TypesFollowTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/kds/index.html", "text/html; charset=utf-8"},
      {"/favicon.png", "image/png"},
      {"/kds/favicon.png", "image/png"},
  };
  for (const auto& [path, mime] : cases) {
    auto a = at::find(path);
    ASSERT_TRUE(a.has_value()) << path;
    EXPECT_EQ(a->mime, mime) << path;
  }
  for (const auto& a : at::all()) {
    if (a.path.ends_with(".js")) {
      EXPECT_EQ(a.mime, "text/javascript; charset=utf-8") << a.path;
    }
    if (a.path.ends_with(".css")) {
      EXPECT_EQ(a.mime, "text/css; charset=utf-8") << a.path;
    }
  }
}

TEST(AssetTable, EqualFilesShareOneStoredBody) {
  std::map<std::size_t, std::string> content_of_body;
  std::set<std::string> distinct;
  for (const auto& a : at::all()) {
    auto bytes = at::decompress(a);
    ASSERT_TRUE(bytes.has_value());
    // `emplace` keeps the first content seen for a body, so a later entry naming the same body is
    // compared with it.
    auto [it, fresh] = content_of_body.emplace(a.body, *bytes);
    if (!fresh) {
      EXPECT_EQ(it->second, *bytes) << a.path;
    }
    distinct.insert(*bytes);
  }
  // One body per distinct content, and no more.
  EXPECT_EQ(content_of_body.size(), at::body_count());
  // The two counts catch different mistakes. Three paths with two equal files should give 2 bodies
  // and 2 contents; storing the equal file twice would give 3 bodies against 2 contents. A body
  // that no entry names fails the check above.
  EXPECT_EQ(distinct.size(), at::body_count());

  // The kitchen display carries the till's shell modules and logo under its own paths.
  for (const char* stem : {"/assets/core-", "/assets/event-", "/assets/tavelo-"}) {
    const std::string till = only_path_starting(stem);
    const std::string kds = only_path_starting(std::string("/kds") + stem);
    ASSERT_FALSE(till.empty()) << stem;
    // The names must match to the last character, so both builds carry the same file name after
    // the prefix.
    ASSERT_EQ(kds, "/kds" + till);
    EXPECT_EQ(at::find(till)->body, at::find(kds)->body) << stem;
  }
  EXPECT_EQ(at::find("/favicon.png")->body, at::find(only_path_starting("/assets/tavelo-"))->body);
  EXPECT_EQ(at::find("/kds/favicon.png")->body, at::find("/favicon.png")->body);
}

TEST(AssetTable, LookupIsExact) {
  ASSERT_TRUE(at::find("/index.html").has_value());
  // Each of these is close to a real path but differs by case, slashes, a suffix or a missing file
  // name. A directory such as "/kds/" isn't mapped to its index page here.
  for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.html?mock", "/index.html#/floor", "//index.html",
                           "/kds/../index.html", "/kds", "/kds/", "/index.htm", "/index.html/"}) {
    EXPECT_FALSE(at::find(path).has_value()) << path;
  }
}

TEST(AssetTable, PagesCarryNoPolicyOfTheirOwn) {
  for (const char* page : {"/index.html", "/kds/index.html"}) {
    auto html = at::decompress(*at::find(page));
    ASSERT_TRUE(html.has_value());
    std::string lower = *html;
    // Lowercased because HTML ignores case in such names. The parameter is `unsigned char` because
    // `std::tolower` is undefined for negative values, which bytes above 127 would be where `char`
    // is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower.find("content-security-policy"), std::string::npos) << page;
  }
  EXPECT_EQ(at::content_security_policy(),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "connect-src ipc: http://ipc.localhost");
}

TEST(AssetTable, PagesHaveTheirTitlesAndMarks) {
  auto till = at::decompress(*at::find("/index.html"));
  auto kds = at::decompress(*at::find("/kds/index.html"));
  ASSERT_TRUE(till.has_value() && kds.has_value());
  EXPECT_NE(till->find("<title>Tavelo Restaurant POS</title>"), std::string::npos);
  EXPECT_NE(till->find("<html lang=\"en\" dir=\"ltr\">"), std::string::npos);
  EXPECT_NE(kds->find("<title>Tavelo Kitchen Display</title>"), std::string::npos);
  EXPECT_NE(kds->find("<body class=\"kds\">"), std::string::npos);
}

TEST(AssetTable, DamagedStreamIsAnError) {
  auto a = *at::find("/index.html");
  // `Asset` holds only a view, so `broken` must live until `decompress` has returned. Path and
  // size stay untouched, which is why the message still names the page.
  std::string broken(a.brotli.substr(0, a.brotli.size() / 2));
  a.brotli = broken;
  auto r = at::decompress(a);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "embedded asset /index.html could not be decompressed");
}

}  // namespace
