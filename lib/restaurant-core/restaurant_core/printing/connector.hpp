// The one road from a finished ESC/POS job to a printer.
//
// `PrinterConnector` has three operations: `send` (a printer of the list and
// the job bytes -> a `Delivery`), `paper_status` (-> the paper state) and
// `installed_printers` (-> the computer's queue names). Every successful
// send answers `Confirmed`; anything that cannot be confirmed is an error.
//
// - `TcpConnector`: network printers only (an installed one is refused with
//   "This device prints to network printers only: choose the printer's IP
//   address"), through the core's TcpPrinter; its errors come back converted.
// - `SystemConnector`: network printers through TcpConnector, installed ones
//   through the print queues (spooler.hpp) with the injected `PrintTools`:
//   a job titled "Tavelo Restaurant - NAME" whose failure is Offline
//   "Printer installed printer QUEUE did not take the job: WHY"; a paper query
//   that fails "Printer NAME cannot be checked: WHY" or, for a fault other than
//   out of paper or jammed, "Printer NAME: FAULT"; else "out" with MediaEmpty,
//   "near_end" with media low, "unknown" otherwise (the print system never
//   reports paper as present). A queue list that cannot be read is Internal
//   "The installed printers could not be listed: WHY".
// - `OneJobAtATime`: wraps another connector so that one send or paper
//   query at a time reaches a printer, waiting callers served in arrival
//   order; printers do not wait for each other. The lock key is the
//   normalised host and the port of a network printer ("host:port") and
//   "installed printer " + the trimmed queue of an installed one, so one
//   printer entered twice, or named by the bill list and by a kitchen route,
//   shares one lock. Keys are kept for the life of the process.
//
// `PaperStatusView` is the answer of the paper-status command:
// {"printer","reachable","paper","problem"} in that order.
//
// Thread safety: connectors are shared and called from any thread at once;
// every wait is bounded by the transport's and the print queue's limits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos_core/escpos/transport.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/printing/spooler.hpp"

namespace restaurant_core::printing {

using pos_core::escpos::PaperStatus;

enum class Delivery { Confirmed, Unconfirmed };

class PrinterConnector {
 public:
  virtual ~PrinterConnector() = default;
  virtual RestResult<Delivery> send(const PrinterConfig& printer, std::span<const std::uint8_t> job) const = 0;
  virtual RestResult<PaperStatus> paper_status(const PrinterConfig& printer) const = 0;
  virtual RestResult<std::vector<std::string>> installed_printers() const = 0;
};

class TcpConnector final : public PrinterConnector {
 public:
  RestResult<Delivery> send(const PrinterConfig& printer, std::span<const std::uint8_t> job) const override;
  RestResult<PaperStatus> paper_status(const PrinterConfig& printer) const override;
  // Network printers have no queues: always empty.
  RestResult<std::vector<std::string>> installed_printers() const override;
};

class SystemConnector final : public PrinterConnector {
 public:
  explicit SystemConnector(std::shared_ptr<const spooler::PrintTools> tools,
                           spooler::FollowTiming timing = {})
      : tools_(std::move(tools)), timing_(timing) {}
  RestResult<Delivery> send(const PrinterConfig& printer, std::span<const std::uint8_t> job) const override;
  RestResult<PaperStatus> paper_status(const PrinterConfig& printer) const override;
  RestResult<std::vector<std::string>> installed_printers() const override;

 private:
  TcpConnector tcp_;
  std::shared_ptr<const spooler::PrintTools> tools_;
  spooler::FollowTiming timing_;
};

// A lock that serves its waiters in the order they came.
class FifoLock {
 public:
  void lock();
  // Takes the lock only when nobody holds it or waits for it.
  bool try_lock();
  void unlock();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

std::string lock_key(const PrinterConfig& printer);

class OneJobAtATime final : public PrinterConnector {
 public:
  explicit OneJobAtATime(std::shared_ptr<const PrinterConnector> inner) : inner_(std::move(inner)) {}
  RestResult<Delivery> send(const PrinterConfig& printer, std::span<const std::uint8_t> job) const override;
  RestResult<PaperStatus> paper_status(const PrinterConfig& printer) const override;
  RestResult<std::vector<std::string>> installed_printers() const override;

  std::shared_ptr<FifoLock> lock_of(const PrinterConfig& printer) const;

 private:
  std::shared_ptr<const PrinterConnector> inner_;
  mutable std::mutex mu_;
  mutable std::map<std::string, std::shared_ptr<FifoLock>, std::less<>> locks_;
};

struct PaperStatusView {
  std::string printer;
  bool reachable = false;
  PaperStatus paper = PaperStatus::Unknown;
  std::optional<std::string> problem;
  bool operator==(const PaperStatusView&) const = default;
};

// The view of a paper query's outcome.
PaperStatusView paper_view(const PrinterConfig& printer, const RestResult<PaperStatus>& outcome);

}  // namespace restaurant_core::printing

namespace pos_core::json {

template <>
struct Record<restaurant_core::printing::PaperStatusView> {
  using T = restaurant_core::printing::PaperStatusView;
  static constexpr std::string_view name = "PaperStatusView";
  static constexpr auto fields = std::tuple{
      field("printer", &T::printer, Need::Required),
      field("reachable", &T::reachable, Need::Required),
      field("paper", &T::paper, Need::Required),
      field("problem", &T::problem, Need::Optional),
  };
};

}  // namespace pos_core::json
