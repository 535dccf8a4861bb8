/*
 * Fills in the window's values for a mode and gathers the built-in configuration, either directly
 * or on a helper thread with a larger stack. That thread writes its result into a job held on the
 * caller's stack, and the caller joins it before reading the job, so the two never use it at the
 * same time and no lock is needed.
 */
#include "tavelo_restaurant_lib/identity.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>

#include "restaurant_assets/asset_table.hpp"

namespace tavelo_restaurant_lib {

namespace {

constexpr std::size_t kConfigStack = 8u << 20;

struct ConfigJob {
  std::optional<BuiltinConfig> config;
};

void* run_config(void* arg) {
  static_cast<ConfigJob*>(arg)->config = build_config();
  return nullptr;
}

}  // namespace

WindowSpec window_spec(Mode mode) {
  WindowSpec spec;
  if (mode == Mode::Kds) {
    spec.page = "/kds/index.html";
    spec.title = "Tavelo Kitchen Display";
  } else {
    spec.page = "/index.html";
    spec.title = std::string(kProductName);
  }
  return spec;
}

BuiltinConfig build_config() {
  return BuiltinConfig{
      .product_name = std::string(kProductName),
      .version = std::string(kVersion),
      .identifier = std::string(kIdentifier),
      .policy = restaurant_assets::asset_table::content_security_policy(),
      .assets = restaurant_assets::asset_table::all().size(),
      .updater_key = updates::trusted_key(updates::builtin_public_key()),
  };
}

std::expected<BuiltinConfig, std::string> build_config_on_large_stack() {
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr); e != 0)
    return std::unexpected(std::string("could not prepare the configuration thread: ") + std::strerror(e));
  pthread_attr_setstacksize(&attr, kConfigStack);
  ConfigJob job;
  pthread_t thread;
  // `job` belongs to this stack frame, so once the thread has started, nothing may return before
  // the join. The error return below is reached only when no thread was created.
  const int e = pthread_create(&thread, &attr, run_config, &job);
  pthread_attr_destroy(&attr);
  if (e != 0) return std::unexpected(std::string("could not start the configuration thread: ") + std::strerror(e));
  pthread_join(thread, nullptr);
  if (!job.config) return std::unexpected(std::string("the configuration could not be built"));
  return std::move(*job.config);
}

}  // namespace tavelo_restaurant_lib
