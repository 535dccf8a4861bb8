// The page files of the embedded asset table as the window's scheme and the
// headless core's port serve them.
//
// `page_path(target, mode)` is the table path of a request target: the
// query and fragment are cut off, "/" is the mode's page ("/index.html", or
// "/kds/index.html" for the kitchen display), and a path ending in "/" is
// that folder's "index.html". `page_file` looks it up: 200 with the file's
// MIME type and bytes, 404 (text/plain "not found") for a path the table
// lacks, 500 when a stored body is damaged. Every response carries the
// content-security policy as a header (the caller adds it); the pages have
// none of their own.
//
// `with_script(html, src)` puts `<script src="SRC"></script>` right after
// the page's "<head>" (or in front of everything when there is none), so
// that script runs before the page's own modules.
//
// Pure functions over the immutable table; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "tavelo_restaurant_lib/mode.hpp"

namespace tavelo_restaurant_lib::pages {

struct PageFile {
  unsigned status = 200;
  std::string mime;
  std::string body;
};

std::string page_path(std::string_view target, Mode mode);
PageFile page_file(std::string_view target, Mode mode);
bool is_html(const PageFile& file);
std::string with_script(std::string_view html, std::string_view src);

// The script that gives every page its command bridge (`__TAVELO_SHELL__`)
// in the window and in a browser on the headless core.
std::string_view bridge_script();

}  // namespace tavelo_restaurant_lib::pages
