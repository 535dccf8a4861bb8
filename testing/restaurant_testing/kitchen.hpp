// A restaurant till with a kitchen to print for: kitchen printer routes
// under settings of "schema_version" 14, stations that print paper tickets
// with Arabic as their second language, items with Arabic names and
// translations, a modifier group, labelled tables and a waiter; and a
// printer connector that records every job.
//
// `KitchenTill` starts a `Service` over its own folder and seeds it;
// `fire(payload)` creates the order and fires it through the order commands
// as the interface does. Failed set-up throws std::runtime_error.
//
// One test thread at a time; the connector may be called from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant_core/printing/connector.hpp"
#include "restaurant_core/service/orders/fire_result.hpp"
#include "restaurant_testing/service.hpp"

namespace restaurant_testing {

// The restaurant settings of a kitchen with printer routes.
inline constexpr std::string_view kKitchenSettings =
    R"({"enabled":1,"schema_version":14,"kot_print_with_kds":true})";

// Ten lines of ticket "Grill" for the order O-1 at table T1 by the waiter:
// burgers and steaks go to the Grill route, drinks to the Bar route.
// Without a table: a takeaway order.
std::string ten_lines_order(std::string_view local_id = "O-1", bool at_table = true);

// A connector that records each job and passes it on to `inner` (none:
// every job is taken, confirmed).
class RecordingConnector final : public restaurant_core::printing::PrinterConnector {
 public:
  struct Job {
    restaurant_core::printing::PrinterConfig printer;
    std::vector<std::uint8_t> bytes;
  };
  explicit RecordingConnector(std::shared_ptr<const PrinterConnector> inner = nullptr) : inner_(std::move(inner)) {}
  restaurant_core::RestResult<restaurant_core::printing::Delivery> send(
      const restaurant_core::printing::PrinterConfig& printer, std::span<const std::uint8_t> job) const override;
  restaurant_core::RestResult<restaurant_core::printing::PaperStatus> paper_status(
      const restaurant_core::printing::PrinterConfig& printer) const override;
  restaurant_core::RestResult<std::vector<std::string>> installed_printers() const override;
  std::vector<Job> jobs() const;
  // Off: jobs are passed on but not kept (long benchmark runs).
  void keep_jobs(bool keep) { keep_ = keep; }

 private:
  std::shared_ptr<const PrinterConnector> inner_;
  std::atomic<bool> keep_{true};
  mutable std::mutex mu_;
  mutable std::vector<Job> jobs_;
};

class KitchenTill {
 public:
  // `connector`: the road of every job (none: a recording connector that
  // takes every job).
  explicit KitchenTill(std::shared_ptr<const restaurant_core::printing::PrinterConnector> connector = nullptr,
                       std::string_view settings = kKitchenSettings,
                       std::function<void(restaurant_core::service::Setup&)> adjust = {});

  Service& service() { return *service_; }
  restaurant_core::service::Restaurant& restaurant() { return service_->restaurant(); }
  RecordingConnector* recorder() { return recorder_.get(); }

  // A "kitchen_printer" master record (JSON text).
  void add_route(std::string_view record_json);
  // This till's printer list, as "printers" JSON text.
  void set_printers(std::string_view printers_json);
  void set_print_options(std::string_view options_json);
  // Merges `patch_json` (an object) into the station's record.
  void patch_station(std::string_view station, std::string_view patch_json);

  restaurant_core::RestResult<restaurant_core::service::FireResult> fire(const std::string& order_payload);

 private:
  std::shared_ptr<RecordingConnector> recorder_;
  std::unique_ptr<Service> service_;
};

}  // namespace restaurant_testing
