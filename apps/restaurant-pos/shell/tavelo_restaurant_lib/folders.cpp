/*
 * Works out where the till keeps its logs and data and where it finds its resources, from an
 * environment passed in as a function, so that tests can replace the process's own. log_folder and
 * data_folder share the base lookup and add the identifier below it; make_app_folder is the
 * separate step that creates folders.
 */
#include "tavelo_restaurant_lib/folders.hpp"

#include <cstdlib>
#include <system_error>

#include "pos_core/base/private_files.hpp"
#include "tavelo_restaurant_lib/identity.hpp"

#ifndef TAVELO_BUILD_RESOURCE_DIR
#define TAVELO_BUILD_RESOURCE_DIR ""
#endif

namespace tavelo_restaurant_lib::folders {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_var(const Env& env, std::string_view name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  fs::path p(*v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// $var, else $HOME/fallback.
std::expected<fs::path, std::string> base(const Env& env, std::string_view var, std::string_view fallback,
                                          std::string_view what) {
  if (auto p = absolute_var(env, var)) return *p;
  if (auto home = absolute_var(env, "HOME")) return *home / fallback;
  return std::unexpected("the " + std::string(what) + " cannot be resolved: neither " + std::string(var) +
                         " nor HOME is set to an absolute path");
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  // With an error_code, a path that cannot be examined counts as no folder instead of throwing.
  return !p.empty() && fs::is_directory(p, ec);
}

}  // namespace

Env process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

Env fixed_env(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // The transparent std::less<> lets find take the string_view without building a string.
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::expected<fs::path, std::string> log_folder(const Env& env) {
  auto b = base(env, "XDG_STATE_HOME", ".local/state", "log folder");
  if (!b) return b;
  return *b / kIdentifier / "logs";
}

std::expected<fs::path, std::string> data_folder(const Env& env) {
  auto b = base(env, "XDG_DATA_HOME", ".local/share", "application data folder");
  if (!b) return b;
  return *b / kIdentifier;
}

std::error_code make_app_folder(const fs::path& app_folder) {
  // The base goes first; if it fails, its error is returned and the application folder is not
  // tried.
  if (auto ec = pos_core::private_files::create_private_folder(app_folder.parent_path())) return ec;
  return pos_core::private_files::make_private_folder(app_folder);
}

std::optional<fs::path> resource_folder(const fs::path& program, const fs::path& build_resources) {
  if (!program.empty()) {
    // Two steps up from the program: /opt/till/bin/x gives /opt/till, then /opt/till/share and the
    // program name.
    fs::path installed = program.parent_path().parent_path() / "share" / kProgramName;
    if (is_folder(installed)) return installed;
  }
  if (is_folder(build_resources)) return build_resources;
  return std::nullopt;
}

std::optional<fs::path> resource_folder() { return resource_folder(running_program(), TAVELO_BUILD_RESOURCE_DIR); }

fs::path running_program() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

}  // namespace tavelo_restaurant_lib::folders
