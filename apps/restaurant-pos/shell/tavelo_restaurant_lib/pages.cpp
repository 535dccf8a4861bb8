/*
 * Turns a request target into a table path, looks the asset up and unpacks it, and reports a
 * missing or damaged one through the status of the returned file. A separate helper inserts a
 * script tag into a page's text.
 */
#include "tavelo_restaurant_lib/pages.hpp"

#include "restaurant_assets/asset_table.hpp"

namespace tavelo_restaurant_lib::pages {

namespace assets = restaurant_assets::asset_table;

std::string page_path(std::string_view target, Mode mode) {
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  // Must come before the trailing-slash rule, which would turn "/" into "/index.html" in kitchen
  // mode as well. It also keeps an empty path away from `out.back()`.
  if (path.empty() || path == "/") return mode == Mode::Kds ? "/kds/index.html" : "/index.html";
  std::string out(path);
  if (out.back() == '/') out += "index.html";
  return out;
}

PageFile page_file(std::string_view target, Mode mode) {
  auto asset = assets::find(page_path(target, mode));
  if (!asset) return PageFile{.status = 404, .mime = "text/plain; charset=utf-8", .body = "not found"};
  auto bytes = assets::decompress(*asset);
  if (!bytes) return PageFile{.status = 500, .mime = "text/plain; charset=utf-8", .body = bytes.error().message};
  return PageFile{.status = 200, .mime = std::string(asset->mime), .body = std::move(*bytes)};
}

bool is_html(const PageFile& file) { return file.status == 200 && file.mime.starts_with("text/html"); }

std::string with_script(std::string_view html, std::string_view src) {
  const std::string tag = "<script src=\"" + std::string(src) + "\"></script>";
  const std::size_t head = html.find("<head>");
  if (head == std::string_view::npos) return tag + std::string(html);
  // 6 is the length of "<head>", so the tag lands directly behind it.
  const std::size_t at = head + 6;
  return std::string(html.substr(0, at)) + tag + std::string(html.substr(at));
}

}  // namespace tavelo_restaurant_lib::pages
