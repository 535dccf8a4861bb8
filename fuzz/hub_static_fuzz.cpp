// Arbitrary path rests against the outlet hub's static file lookup over a
// folder that holds files, a subfolder and symbolic links (one to a file
// inside, one to a file outside, one to the folder's parent). Whatever is
// found must be a file inside the folder, never the one outside; the
// decoding never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

#include "pos_core/hub/router.hpp"
#include "pos_core/hub/static_files.hpp"

namespace fs = std::filesystem;
using namespace pos_core::hub::server;

namespace {

struct Folder {
  fs::path root;
  fs::path served;
  Folder() {
    root = fs::temp_directory_path() / ("tavelo-static-fuzz-" + std::to_string(::getpid()));
    served = root / "kds";
    fs::create_directories(served / "assets");
    std::ofstream(served / "index.html") << "index";
    std::ofstream(served / "assets" / "app.js") << "app";
    std::ofstream(root / "secret") << "secret";
    std::error_code ec;
    fs::create_symlink(served / "index.html", served / "inside", ec);
    fs::create_symlink(root / "secret", served / "outside", ec);
    fs::create_symlink(root, served / "up", ec);
    served = fs::canonical(served);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  const std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string decoded = percent_decode(rest);
  if (decoded.size() > rest.size() * 3) std::abort();
  auto found = resolve_static(folder.served, rest);
  if (!found) return 0;
  const std::string p = found->path.string();
  if (!p.starts_with(folder.served.string() + "/")) std::abort();
  if (found->bytes == "secret") std::abort();
  (void)content_type(found->path);
  return 0;
}
