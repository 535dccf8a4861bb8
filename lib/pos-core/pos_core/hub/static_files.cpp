/*
 * Finds the file behind a request path and the headers it is served with. `match_static` picks a
 * route and cuts its prefix off the path; `resolve_static` takes the route's folder and that
 * remainder, and returns the canonical path with the file's bytes, or nothing for every kind of
 * refusal alike. `content_type` and `cache_control` then go by the path's extension alone, never
 * by the content.
 */
#include "pos_core/hub/static_files.hpp"

#include <fstream>
#include <iterator>

#include "pos_core/base/text.hpp"
#include "pos_core/hub/router.hpp"

namespace pos_core::hub::server {

namespace fs = std::filesystem;

namespace {

// The text after the last "." of the file name (none for no dot, or a name
// whose only dot starts it).
std::optional<std::string> extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // A name such as ".js" has its only dot in front and so has no extension, while "app.min.js"
  // gives "js".
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Compares whole path components, so "/srv/app2/x" is not inside "/srv/app" as a plain text prefix
// would have it. The folder itself does not count as inside. Both paths must be canonical already.
bool inside(const fs::path& folder, const fs::path& file) {
  auto f = folder.begin();
  auto p = file.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == file.end() || *f != *p) return false;
  }
  return p != file.end();
}

}  // namespace

// The first route that fits wins, so the order of `routes` matters. With a route "/kds/", the path
// "/kds" is redirected to "/kds/", which lets a page's relative links resolve below it, and
// "/kds/app.js" is served with "app.js" as the rest.
std::optional<StaticMatch> match_static(std::string_view path, const std::vector<extension::HubStatic>& routes) {
  for (const auto& route : routes) {
    std::string_view bare = route.path;
    while (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
    if (path == bare) return StaticMatch{StaticMatch::Kind::Redirect, route.path, {}, {}};
    if (path.starts_with(route.path))
      return StaticMatch{StaticMatch::Kind::Serve, {}, route.folder, std::string(path.substr(route.path.size()))};
  }
  return std::nullopt;
}

std::optional<StaticFile> resolve_static(const fs::path& folder, std::string_view rest) {
  // Decoding comes before the split, so an encoded slash or dot is judged like a plain one:
  // "a%2F..%2Fb" becomes "a/../b" and is refused at its second segment.
  const std::string decoded = percent_decode(rest);
  fs::path candidate = folder;
  bool appended = false;
  std::string_view left = decoded;
  while (true) {
    const std::size_t slash = left.find('/');
    const std::string_view segment = left.substr(0, slash);
    if (!segment.empty()) {
      // Refuses ".." and "." as well as hidden files.
      if (segment.front() == '.') return std::nullopt;
      for (char c : segment)
        if (c == '\\' || c == ':' || c == '\0') return std::nullopt;
      candidate /= std::string(segment);
      appended = true;
    }
    if (slash == std::string_view::npos) break;
    left.remove_prefix(slash + 1);
  }
  // An empty rest gives the folder's own index.html and "docs/" gives docs/index.html. Plain
  // "docs" stays as it is, and if it is a directory the regular file check below turns it down.
  if (!appended || decoded.ends_with('/')) candidate /= "index.html";

  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  // `canonical` follows symbolic links and fails on a path that does not exist. A link that leads
  // out of the folder therefore shows its real target to `inside` and is refused.
  const fs::path file = fs::canonical(candidate, ec);
  if (ec || !inside(root, file)) return std::nullopt;
  const auto status = fs::status(file, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const auto size = fs::file_size(file, ec);
  if (ec || size > kMaxStaticFile) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size is checked again on what was read, since the file can grow after `file_size` was
  // asked.
  if (in.bad() || bytes.size() > kMaxStaticFile) return std::nullopt;
  return StaticFile{file, std::move(bytes)};
}

std::string content_type(const fs::path& path) {
  auto ext = extension_of(path);
  if (!ext || !pos_core::text::is_valid_utf8(*ext)) return "application/octet-stream";
  // Lowercased because the table holds lowercase names: "LOGO.PNG" is found as "png".
  const std::string e = pos_core::text::ascii_lower(*ext);
  struct Type {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {"js", "text/javascript; charset=utf-8"},   {"mjs", "text/javascript; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},       {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},         {"json", "application/json"},
      {"map", "application/json"},                {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},                   {"png", "image/png"},
      {"jpg", "image/jpeg"},                      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},                       {"webp", "image/webp"},
      {"ico", "image/x-icon"},                    {"woff", "font/woff"},
      {"woff2", "font/woff2"},                    {"ttf", "font/ttf"},
      {"otf", "font/otf"},                        {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},                       {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
  };
  for (const auto& t : kTypes)
    if (t.ext == e) return std::string(t.type);
  return "application/octet-stream";
}

std::string cache_control(const fs::path& path) {
  auto ext = extension_of(path);
  // no-cache lets a browser keep the page but makes it ask again before each use, so a changed
  // page is picked up at once. Other files may be reused for an hour without asking.
  return ext && *ext == "html" ? "no-cache" : "public, max-age=3600";
}

}  // namespace pos_core::hub::server
