// A printer connector that holds every job until the test lets it go, so a
// test can look at what waits while a job is printing.
//
// Header-only. Shared by the threads of one test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "restaurant_core/printing/connector.hpp"

namespace restaurant_testing {

class HeldPrinter final : public restaurant_core::printing::PrinterConnector {
 public:
  restaurant_core::RestResult<restaurant_core::printing::Delivery> send(
      const restaurant_core::printing::PrinterConfig&, std::span<const std::uint8_t>) const override {
    std::unique_lock lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    return restaurant_core::printing::Delivery::Confirmed;
  }
  restaurant_core::RestResult<restaurant_core::printing::PaperStatus> paper_status(
      const restaurant_core::printing::PrinterConfig&) const override {
    return restaurant_core::error::fail(
        restaurant_core::RestError(restaurant_core::ErrorCode::Offline, "no"));
  }
  restaurant_core::RestResult<std::vector<std::string>> installed_printers() const override {
    return std::vector<std::string>{};
  }
  // Whether a job arrived within the limit.
  bool wait_for_job(std::chrono::seconds limit) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return waiting_ > 0; });
  }
  void let_go() const {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable int waiting_ = 0;
  mutable bool open_ = false;
};

}  // namespace restaurant_testing
