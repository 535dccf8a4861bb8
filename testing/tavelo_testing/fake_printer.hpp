// A fake ESC/POS network printer on a loopback port the kernel chooses (or,
// inside a network namespace a test created, on an address and port given).
//
// `FakePrinter::start(options)` listens on 127.0.0.1 (or ::1) and accepts
// every connection on a thread of its own, recording its bytes in the order
// the connections were accepted, with the time each was accepted and the
// time its sender closed (or the printer hung up). Behaviour per options:
//   - `status_byte`: answered to every DLE EOT 4 seen in a connection;
//   - `close_on_status`: closes the connection on DLE EOT 4 without answering;
//   - neither: stays silent and keeps reading;
//   - `stop_reading`: a small receive buffer and no reads at all: the
//     printer that accepts a job and then takes nothing more;
//   - `reset_after`: a small receive buffer, that many bytes read, then the
//     connection reset (SO_LINGER 0), as a printer that falls over mid-job;
//   - `pace`: a small receive buffer read a few bytes at a time with a pause
//     after each read, as a slow printer that still takes the whole job.
// The small buffer (the kernel's least, about 2 KiB) stands for a printer's
// own few kilobytes, so that what the writer's kernel still holds is the
// part of the job the printer has not taken.
// `FakePrinter::unanswering()` is a listener with backlog 0 that never
// accepts, its one queue place taken by a connection of its own, so that the
// kernel drops further connection attempts (the "no answer" case) without
// leaving loopback.
//
// The destructor stops the threads and closes every socket. Accessors are
// safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavelo_testing {

// How a slow printer reads: at most `bytes` a read, then a pause of `pause`.
struct ReadPace {
  std::size_t bytes = 256;
  std::chrono::milliseconds pause{2};
};

struct FakePrinterOptions {
  bool ipv6 = false;
  std::optional<std::uint8_t> status_byte = std::nullopt;
  bool close_on_status = false;
  bool stop_reading = false;
  std::optional<std::size_t> reset_after = std::nullopt;
  std::optional<ReadPace> pace = std::nullopt;
  // An IPv4 address of this network namespace to listen on instead of
  // loopback (tests inside a namespace they created), and a fixed port
  // (0: the kernel's choice).
  std::optional<std::string> bind_v4 = std::nullopt;
  std::uint16_t port = 0;
};

struct PrinterConnection {
  std::vector<std::uint8_t> bytes;
  std::chrono::steady_clock::time_point accepted{};
  std::optional<std::chrono::steady_clock::time_point> closed;
};

class FakePrinter {
 public:
  static std::unique_ptr<FakePrinter> start(FakePrinterOptions options = {});
  static std::unique_ptr<FakePrinter> unanswering();
  ~FakePrinter();
  FakePrinter(const FakePrinter&) = delete;
  FakePrinter& operator=(const FakePrinter&) = delete;

  std::uint16_t port() const { return port_; }
  // "127.0.0.1" or "::1".
  std::string host() const { return options_.bind_v4 ? *options_.bind_v4 : options_.ipv6 ? "::1" : "127.0.0.1"; }

  // Copies of the connections so far, in accept order.
  std::vector<PrinterConnection> connections() const;
  // Waits (at most `limit`) until `count` connections were accepted and closed.
  bool wait_closed(std::size_t count, std::chrono::milliseconds limit) const;
  // What this printer's TCP stack has taken of connection `index` so far:
  // the bytes read plus those waiting in its receive queue (none once the
  // connection is closed: then only the bytes read).
  std::size_t taken(std::size_t index) const;

 private:
  explicit FakePrinter(FakePrinterOptions options) : options_(options) {}
  bool small_buffer() const { return options_.stop_reading || options_.reset_after || options_.pace; }
  void accept_loop();
  void serve(int fd, std::size_t index);
  // Reads and records until the peer or the test ends it; false when the
  // connection was reset here (it is closed already).
  bool read_all(int fd, std::size_t index);
  // Waits until the test ends.
  void idle() const;

  FakePrinterOptions options_;
  int listener_ = -1;
  int held_client_ = -1;  // the connection that fills an unanswering listener's queue
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<PrinterConnection> conns_;
  std::vector<int> conn_fds_;  // per connection, -1 once closed
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

}  // namespace tavelo_testing
