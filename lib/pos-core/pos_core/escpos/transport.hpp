// Raw TCP delivery to a network receipt or kitchen printer (port 9100 style).
//
// A TcpPrinter is made for one job or one paper query from the configured
// host and port: `make` trims the host (Unicode white space) and accepts 1 to
// 253 bytes of ASCII letters, digits, "-", ".", ":" and "_" ("Printer address
// contains invalid characters"), then a port of 1 to 65535 ("Printer port
// must be between 1 and 65535"); both are Validation errors.
//
// `send` connects (3 seconds in all, host-name resolution included: a name
// is resolved on a helper thread and a resolver that has not answered within
// the budget counts as no answer; every address it gives is tried in turn),
// switches Nagle's algorithm off, writes the whole job, shuts the sending
// side down and waits until this machine's send queue is empty (SIOCOUTQ
// 0: the printer's TCP stack has acknowledged every byte and the end of the
// job), all within 10 seconds of the connection, and closes. Success means
// exactly that the printer's TCP stack took every byte: a job still queued
// here when the time is up is "the job was not accepted in time", and a
// printer that resets the connection before taking it all fails with the
// system's text for the reset. What the printer sends meanwhile is read and
// dropped.
//
// `paper_status` connects the same way, writes DLE EOT 4 (10 04 04) within
// 10 seconds and reads one answer byte within `wait`: "ok", "near_end" or
// "out" from a valid byte (bits 1 and 4 set, bits 0 and 7 clear), "unknown"
// for anything else, for silence and for a connection closed first.
//
// Failures are Offline "Printer HOST:PORT is not reachable: REASON", the
// label naming an IPv6 host without brackets; the reasons are "no answer"
// (connect budget spent), "the job was not accepted in time", "write timed
// out" (the status request) and the system's own error text.
//
// Every operation opens and closes its own connection and blocks its thread
// only within the bounds above; a TcpPrinter is a plain value used by one
// thread at a time. Keeping two jobs off one printer at once is the
// caller's business (the restaurant's printer connectors).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/json/record.hpp"

namespace pos_core::escpos {

enum class PaperStatus { Ok, NearEnd, Out, Unknown };

// The paper state of one answer byte to DLE EOT 4.
PaperStatus decode_paper_status(std::uint8_t byte);

inline constexpr std::chrono::seconds kConnectTimeout{3};
inline constexpr std::chrono::seconds kPrinterIoTimeout{10};
inline constexpr std::chrono::milliseconds kPaperStatusWait{1500};
inline constexpr std::size_t kMaxPrinterHostBytes = 253;
// The longest pause between two looks at the send queue after a job.
inline constexpr std::chrono::milliseconds kHandOverLook{20};

// Something that delivers one whole job.
class PrinterTransport {
 public:
  virtual ~PrinterTransport() = default;
  virtual Result<void> send(std::span<const std::uint8_t> job) const = 0;
};

class TcpPrinter final : public PrinterTransport {
 public:
  static Result<TcpPrinter> make(std::string_view host, std::uint32_t port);

  Result<void> send(std::span<const std::uint8_t> job) const override;
  Result<PaperStatus> paper_status(std::chrono::nanoseconds wait) const;
  // A shorter bound for writing (the cash drawer's pulse: 3 seconds).
  void set_io_timeout(std::chrono::nanoseconds timeout) { io_timeout_ = timeout; }

  // Offline "Printer LABEL is not reachable: REASON".
  CoreError offline(std::string_view reason) const;

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  // "host:port", without brackets.
  std::string label() const;
  // The address connected to: "host:port", or "[host]:port" for a host with a colon.
  std::string address() const;

 private:
  TcpPrinter(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}

  // A connected socket with TCP no-delay set, or the offline error.
  Result<int> connect() const;
  using Clock = std::chrono::steady_clock;
  // Every byte written by the deadline; `late` is the reason when it passes.
  Result<void> write_all(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline,
                         std::string_view late) const;
  // After the last write and the shutdown: waits until the printer's TCP
  // stack has acknowledged everything, or fails (the deadline, a reset).
  Result<void> handed_over(int fd, Clock::time_point deadline, std::string_view late) const;

  std::string host_;
  std::uint16_t port_ = 0;
  std::chrono::nanoseconds connect_timeout_ = kConnectTimeout;
  std::chrono::nanoseconds io_timeout_ = kPrinterIoTimeout;
};

}  // namespace pos_core::escpos

namespace pos_core::json {
TAVELO_ENUM_TEXT(escpos::PaperStatus, "PaperStatus",
                 {{E::Ok, "ok"}, {E::NearEnd, "near_end"}, {E::Out, "out"}, {E::Unknown, "unknown"}});
}  // namespace pos_core::json
