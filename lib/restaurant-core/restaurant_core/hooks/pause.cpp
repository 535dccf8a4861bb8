/*
 * Keeps the handler in one process-wide atomic; the release store pairs with the acquire load, so
 * a handler sees what its installer wrote beforehand.
 */
#include "restaurant_core/hooks/pause.hpp"

#include <atomic>

namespace restaurant_core::hooks {

namespace {

std::atomic<PauseHandler> installed{nullptr};

}  // namespace

void install_pause_handler(PauseHandler handler) { installed.store(handler, std::memory_order_release); }

void pause_point(std::string_view point) {
  if (const PauseHandler handler = installed.load(std::memory_order_acquire)) handler(point);
}

}  // namespace restaurant_core::hooks
