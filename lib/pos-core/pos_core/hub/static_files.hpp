// The static web files the outlet hub serves to browsers (the kitchen
// display's pages under "/kds/").
//
// `match_static(path, routes)`: for each route in order, the path equal to
// the prefix without its trailing "/" is a redirect to the prefix (308); a
// path beginning with the prefix (bytes as sent) is served from the route's
// folder with the rest after the prefix; none when no route takes it.
//
// `resolve_static(folder, rest)` finds the file (blocking: run it off the
// network thread): the rest percent-decoded, split at "/" (empty segments
// skipped); a segment beginning with "." or holding "\", ":" or NUL makes it
// not found; no segment, or a rest ending in "/", names "index.html". The
// folder and the file are resolved through symbolic links and the file must
// lie inside the folder, be a regular file of at most 33,554,432 bytes and
// read whole. Every failure is none (the same 404 "File not found").
//
// `content_type` by the lower-cased extension of the file name; "no-cache"
// for an extension exactly "html", "public, max-age=3600" otherwise
// (`cache_control`).
//
// Pure functions apart from the file reads; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/extension/extensions.hpp"

namespace pos_core::hub::server {

inline constexpr std::uint64_t kMaxStaticFile = 33'554'432;

struct StaticMatch {
  enum class Kind { Redirect, Serve } kind = Kind::Serve;
  std::string location;          // Redirect
  std::filesystem::path folder;  // Serve
  std::string rest;              // Serve
};

struct StaticFile {
  std::filesystem::path path;  // resolved
  std::string bytes;
};

std::optional<StaticMatch> match_static(std::string_view path, const std::vector<extension::HubStatic>& routes);
std::optional<StaticFile> resolve_static(const std::filesystem::path& folder, std::string_view rest);
std::string content_type(const std::filesystem::path& path);
std::string cache_control(const std::filesystem::path& path);

}  // namespace pos_core::hub::server
