/*
 * Carries finished jobs and paper queries to a printer, either over a new TCP connection or
 * through the computer's print queues. SystemConnector chooses by the printer's connection kind
 * and hands network printers to its own TcpConnector. OneJobAtATime sits outside either one: it
 * finds the printer's FifoLock by key, holds it for the whole inner call and passes the result on
 * unchanged. paper_view turns the result of a query, error or not, into the answer to show.
 */
#include "restaurant_core/printing/connector.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"

namespace restaurant_core::printing {

namespace {

using pos_core::escpos::TcpPrinter;
using spooler::Fault;

RestError offline(std::string text) { return RestError(ErrorCode::Offline, std::move(text)); }

// Refuses an installed printer before any connection is tried, so both TCP operations give the
// same message for it.
RestResult<TcpPrinter> tcp_printer(const PrinterConfig& printer) {
  if (printer.connection == PrinterConnection::Installed)
    return error::fail(RestError(ErrorCode::Validation,
                                 "This device prints to network printers only: choose the printer's IP address"));
  return TRY(TcpPrinter::make(printer.host, printer.port));
}

}  // namespace

RestResult<Delivery> TcpConnector::send(const PrinterConfig& printer, std::span<const std::uint8_t> job) const {
  const TcpPrinter p = TRY(tcp_printer(printer));
  TRY(p.send(job));
  return Delivery::Confirmed;
}

RestResult<PaperStatus> TcpConnector::paper_status(const PrinterConfig& printer) const {
  const TcpPrinter p = TRY(tcp_printer(printer));
  return TRY(p.paper_status(pos_core::escpos::kPaperStatusWait));
}

RestResult<std::vector<std::string>> TcpConnector::installed_printers() const { return std::vector<std::string>{}; }

RestResult<Delivery> SystemConnector::send(const PrinterConfig& printer, std::span<const std::uint8_t> job) const {
  if (printer.connection == PrinterConnection::Network) return tcp_.send(printer, job);
  auto queue = spooler::clean_queue_name(printer.queue.value_or(""));
  if (!queue) return error::fail(RestError(ErrorCode::Validation, queue.error()));
  auto delivered = spooler::deliver(*tools_, *queue, "Tavelo Restaurant - " + printer.name, job, timing_);
  // The spooler's own reason goes into the message, and the error becomes Offline whatever the
  // cause was.
  if (!delivered)
    return error::fail(offline(fmt::format("Printer installed printer {} did not take the job: {}", *queue,
                                           delivered.error())));
  return Delivery::Confirmed;
}

RestResult<PaperStatus> SystemConnector::paper_status(const PrinterConfig& printer) const {
  if (printer.connection == PrinterConnection::Network) return tcp_.paper_status(printer);
  auto state = spooler::installed_paper_status(*tools_, printer.queue);
  if (!state) return error::fail(offline(fmt::format("Printer {} cannot be checked: {}", printer.name, state.error())));
  bool empty = false;
  // An empty tray is only noted here, because a later fault of another kind must still turn the
  // answer into an error: MediaEmpty followed by such a fault gives Offline, not Out. A jam is
  // passed over, so a jam alone ends as Unknown, or NearEnd with media low.
  for (const Fault& f : state->faults) {
    if (f.kind == Fault::Kind::MediaEmpty) empty = true;
    else if (f.kind != Fault::Kind::Jam) return error::fail(offline(fmt::format("Printer {}: {}", printer.name, f.text())));
  }
  if (empty) return PaperStatus::Out;
  if (state->media_low) return PaperStatus::NearEnd;
  return PaperStatus::Unknown;
}

RestResult<std::vector<std::string>> SystemConnector::installed_printers() const {
  auto names = spooler::installed(*tools_);
  if (!names)
    return error::fail(RestError(ErrorCode::Internal, "The installed printers could not be listed: " + names.error()));
  return std::move(*names);
}

// Each caller draws a ticket and waits until it is served. From 0 and 0, the first caller gets
// ticket 0 and goes on, leaving next_ at 1; the second gets ticket 1 and sleeps until unlock
// raises serving_ to 1. The wait releases mu_, which lets unlock in.
void FifoLock::lock() {
  std::unique_lock lock(mu_);
  const std::uint64_t ticket = next_++;
  cv_.wait(lock, [&] { return serving_ == ticket; });
}

bool FifoLock::try_lock() {
  std::lock_guard lock(mu_);
  // Equal counters mean no holder and no waiter; a ticket drawn but not yet finished keeps next_
  // ahead.
  if (serving_ != next_) return false;
  ++next_;
  return true;
}

void FifoLock::unlock() {
  std::lock_guard lock(mu_);
  ++serving_;
  // Every waiter must wake, since only the one with the next ticket can go on; waking a single
  // wrong one would leave the right one asleep.
  cv_.notify_all();
}

std::string lock_key(const PrinterConfig& printer) {
  if (printer.connection == PrinterConnection::Installed)
    return "installed printer " + std::string(pos_core::text::trim(printer.queue.value_or("")));
  return fmt::format("{}:{}", normalise_host(printer.host), printer.port);
}

// mu_ covers only the map lookup, not the job, so a slow printer does not keep callers for other
// printers from finding their locks.
std::shared_ptr<FifoLock> OneJobAtATime::lock_of(const PrinterConfig& printer) const {
  const std::string key = lock_key(printer);
  std::lock_guard lock(mu_);
  auto it = locks_.find(key);
  if (it == locks_.end()) it = locks_.emplace(key, std::make_shared<FifoLock>()).first;
  return it->second;
}

RestResult<Delivery> OneJobAtATime::send(const PrinterConfig& printer, std::span<const std::uint8_t> job) const {
  auto lock = lock_of(printer);
  std::lock_guard held(*lock);
  return inner_->send(printer, job);
}

RestResult<PaperStatus> OneJobAtATime::paper_status(const PrinterConfig& printer) const {
  auto lock = lock_of(printer);
  std::lock_guard held(*lock);
  return inner_->paper_status(printer);
}

// Goes without a lock, since the list concerns no single printer.
RestResult<std::vector<std::string>> OneJobAtATime::installed_printers() const { return inner_->installed_printers(); }

PaperStatusView paper_view(const PrinterConfig& printer, const RestResult<PaperStatus>& outcome) {
  PaperStatusView v{printer.name, false, PaperStatus::Unknown, std::nullopt};
  if (!outcome) {
    v.problem = outcome.error().message;
    return v;
  }
  v.reachable = true;
  v.paper = *outcome;
  if (*outcome == PaperStatus::NearEnd) v.problem = "Paper is running out";
  if (*outcome == PaperStatus::Out) v.problem = "Out of paper";
  return v;
}

}  // namespace restaurant_core::printing
