/*
 * Sends print jobs to a network printer over TCP and asks it for its paper state, opening a new
 * connection for each call. `connect` takes the host as an IP literal or looks it up, then tries
 * the addresses in turn under one deadline. `send` writes the job, closes the sending side and
 * waits for the printer's machine to acknowledge it all, in that order and under a second
 * deadline. Sockets are non-blocking, so waiting is done in `poll`. Connection and sending
 * failures come back as offline errors naming the printer.
 */
#include "pos_core/escpos/transport.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"

namespace pos_core::escpos {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it on every way out of a scope. Copying is barred because two
// owners would close the same number twice, and the second close could hit a descriptor opened in
// the meantime.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Leaves -1 behind, so the destructor does nothing and the caller must close the descriptor.
  int release() { return std::exchange(fd, -1); }
};

// The colon admits IPv6 literals. Square brackets are refused; `address` adds them itself.
bool host_char_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

int remaining_ms(Clock::time_point deadline) {
  // Rounded up, so that 0.3 ms left becomes 1. Rounded down it would be 0, and `poll` would report
  // a timeout before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, since `poll` takes a negative timeout as waiting for ever; the cap keeps a
  // distant deadline within an int.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

std::string system_text(int err) { return std::strerror(err); }

struct Address {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = AF_INET;
};

// An IP literal as an address, without any resolver.
std::optional<Address> literal(const std::string& host, std::uint16_t port) {
  Address a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.addr);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    a.len = sizeof(sockaddr_in);
    a.family = AF_INET;
    return a;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.addr);
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    a.len = sizeof(sockaddr_in6);
    a.family = AF_INET6;
    return a;
  }
  return std::nullopt;
}

// A host name resolved on a helper thread, waited for until the deadline; a
// resolver still busy then is left to finish on its own.
struct Lookup {
  // `mu` guards the three results below. The helper thread sets `done` last, under the same lock,
  // so a waiter that sees it true also sees the others complete.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  int status = 0;
  std::vector<Address> found;
};

enum class Resolved { Ok, NoAnswer, Failed };

// Fills `out` only on Ok and `failure` only on Failed; NoAnswer leaves both untouched.
Resolved resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                 std::vector<Address>& out, std::string& failure) {
  // Shared with the thread, which may outlive this call; host and port are captured by copy for
  // the same reason.
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    // Runs without the lock. The waiter must take the lock again before it can return, so holding
    // it here would keep the caller past its deadline.
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    std::vector<Address> found;
    for (addrinfo* p = res; p; p = p->ai_next) {
      // A longer address would overrun the storage in the copy below.
      if (p->ai_addrlen > sizeof(sockaddr_storage)) continue;
      Address a;
      std::memcpy(&a.addr, p->ai_addr, p->ai_addrlen);
      a.len = p->ai_addrlen;
      a.family = p->ai_family;
      found.push_back(a);
    }
    if (res) ::freeaddrinfo(res);
    std::lock_guard lock(lookup->mu);
    lookup->status = status;
    lookup->found = std::move(found);
    lookup->done = true;
    lookup->cv.notify_all();
  }).detach();
  std::unique_lock lock(lookup->mu);
  // Testing `done` covers an answer that came before the wait began, as well as wake-ups without
  // cause.
  if (!lookup->cv.wait_until(lock, deadline, [&] { return lookup->done; })) return Resolved::NoAnswer;
  if (lookup->status != 0) {
    failure = ::gai_strerror(lookup->status);
    return Resolved::Failed;
  }
  if (lookup->found.empty()) {
    failure = "the name has no address";
    return Resolved::Failed;
  }
  out = std::move(lookup->found);
  return Resolved::Ok;
}

enum class Waited { Ready, TimedOut, Failed };

// Ready can also mean an error or a hang-up on the socket, so callers learn the outcome from their
// next call on it. A signal restarts the wait with only the time that is left.
Waited wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n > 0) return Waited::Ready;
    if (n == 0) return Waited::TimedOut;
    if (errno != EINTR) return Waited::Failed;
  }
}

}  // namespace

// Bits 7, 4, 1 and 0 must read 0, 1, 1, 0, or the byte is not a paper status. Out is tested before
// NearEnd because both may be flagged: 0x7E passes the mask and is Out, 0x1E is NearEnd and 0x12
// is Ok.
PaperStatus decode_paper_status(std::uint8_t b) {
  if ((b & 0x93) != 0x12) return PaperStatus::Unknown;
  if (b > 0x1F) return PaperStatus::Out;
  if ((b & 0x0C) != 0) return PaperStatus::NearEnd;
  return PaperStatus::Ok;
}

Result<TcpPrinter> TcpPrinter::make(std::string_view host, std::uint32_t port) {
  const std::string_view h = text::trim(host);
  bool ok = !h.empty() && h.size() <= kMaxPrinterHostBytes;
  for (char c : h) ok = ok && host_char_ok(c);
  if (!ok) return error::fail(error::validation("Printer address contains invalid characters"));
  // Checked while the port is still 32 bits wide; narrowed first, 65536 would become 0 and 65537
  // would become 1.
  if (port == 0 || port > 65535) return error::fail(error::validation("Printer port must be between 1 and 65535"));
  return TcpPrinter(std::string(h), static_cast<std::uint16_t>(port));
}

std::string TcpPrinter::label() const { return fmt::format("{}:{}", host_, port_); }

// An IPv6 host is put in brackets so that its own colons cannot be confused with the one before
// the port.
std::string TcpPrinter::address() const {
  if (host_.find(':') != std::string::npos) return fmt::format("[{}]:{}", host_, port_);
  return label();
}

CoreError TcpPrinter::offline(std::string_view reason) const {
  return error::offline(fmt::format("Printer {} is not reachable: {}", label(), reason));
}

// On success the caller owns the descriptor. The deadline covers the lookup and all attempts
// together, so a slow lookup leaves less time for connecting, and an address that does not answer
// can use up the time of those after it.
Result<int> TcpPrinter::connect() const {
  const auto deadline = Clock::now() + connect_timeout_;
  std::vector<Address> addresses;
  if (auto a = literal(host_, port_)) {
    addresses.push_back(*a);
  } else {
    std::string failure;
    switch (resolve(host_, port_, deadline, addresses, failure)) {
      case Resolved::NoAnswer: return error::fail(offline("no answer"));
      case Resolved::Failed: return error::fail(offline(failure));
      case Resolved::Ok: break;
    }
  }
  std::string last_error;
  for (const Address& a : addresses) {
    if (Clock::now() >= deadline) return error::fail(offline("no answer"));
    // Non-blocking, so that `connect` returns at once and the wait can be bounded. `s` closes
    // itself whenever the loop moves on to the next address.
    Fd s(::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.fd < 0) {
      last_error = system_text(errno);
      continue;
    }
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0) {
      if (errno != EINPROGRESS) {
        last_error = system_text(errno);
        continue;
      }
      const Waited w = wait_for(s.fd, POLLOUT, deadline);
      if (w == Waited::TimedOut) return error::fail(offline("no answer"));
      if (w == Waited::Failed) {
        last_error = system_text(errno);
        continue;
      }
      int err = 0;
      socklen_t len = sizeof(err);
      // A writable socket shows only that the attempt has ended; SO_ERROR tells whether it
      // succeeded.
      if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err != 0) {
        last_error = system_text(err);
        continue;
      }
    }
    int one = 1;
    (void)::setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return s.release();
  }
  // With several addresses, the reason reported is that of the last one that failed.
  return error::fail(offline(last_error.empty() ? std::string("no answer") : last_error));
}

// Returns once the kernel has taken every byte, which does not yet mean that the printer has them;
// `late` is the reason given when the deadline passes.
Result<void> TcpPrinter::write_all(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline,
                                   std::string_view late) const {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const Waited w = wait_for(fd, POLLOUT, deadline);
    if (w == Waited::TimedOut) return error::fail(offline(late));
    if (w == Waited::Failed) return error::fail(offline(system_text(errno)));
    // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a signal that would end the process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return error::fail(offline("the printer took no bytes"));
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return error::fail(offline(system_text(errno)));
    }
  }
  return {};
}

Result<void> TcpPrinter::handed_over(int fd, Clock::time_point deadline, std::string_view late) const {
  // Written bytes may still sit in this machine's send queue (megabytes of
  // it): the job is the printer's only once its TCP stack has acknowledged
  // every byte and the end of the job. Nothing tells when the queue runs
  // empty, so it is looked at again and again, briefly at first.
  std::chrono::milliseconds look{1};
  bool peer_done = false;  // the printer has closed its side
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return error::fail(offline(system_text(errno)));
    // Looked at before the socket error and the deadline, so a job that was fully acknowledged
    // counts as sent even if either has come up since.
    if (queued == 0) return {};
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return error::fail(offline(system_text(err)));
    if (Clock::now() >= deadline) return error::fail(offline(late));
    // What the printer sends (a status it reports by itself) is read and
    // dropped, so that it never fills up; once the printer has closed its
    // side only the queue is watched: the rest of the job then either
    // arrives or is refused with a reset.
    pollfd p{peer_done ? -1 : fd, POLLIN, 0};
    // A negative descriptor is ignored by `poll`, which then merely sleeps. The lower bound of 1
    // ms keeps the loop from spinning, and the upper one brings it back to the queue soon.
    const int n = ::poll(&p, 1, std::clamp(remaining_ms(deadline), 1, static_cast<int>(look.count())));
    if (n < 0 && errno != EINTR) return error::fail(offline(system_text(errno)));
    if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      std::uint8_t drop[512];
      const ssize_t got = ::recv(fd, drop, sizeof(drop), MSG_DONTWAIT);
      if (got == 0) peer_done = true;
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // The error a reset leaves is taken by this read: report it here,
        // unless the queue ran empty before it came.
        const int read_error = errno;
        if (::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0) return {};
        return error::fail(offline(system_text(read_error)));
      }
    }
    // The pause doubles from 1 ms to 2, 4 and so on, up to `kHandOverLook`.
    look = std::min(look * 2, kHandOverLook);
  }
}

Result<void> TcpPrinter::send(std::span<const std::uint8_t> job) const {
  Fd s(TRY(connect()));
  // Counted from the finished connection and shared by writing and acknowledgement, so time spent
  // on one is lost to the other.
  const auto deadline = Clock::now() + io_timeout_;
  static constexpr std::string_view kLate = "the job was not accepted in time";
  TRY(write_all(s.fd, job, deadline, kLate));
  // Marks the end of the job while leaving the reading side open. It must follow the last write
  // and come before the wait, which also covers this end mark.
  if (::shutdown(s.fd, SHUT_WR) != 0) return error::fail(offline(system_text(errno)));
  TRY(handed_over(s.fd, deadline, kLate));
  return {};
}

// Failing to connect or to send the request is an error; silence, a closed connection or a failed
// read is Unknown.
Result<PaperStatus> TcpPrinter::paper_status(std::chrono::nanoseconds wait) const {
  Fd s(TRY(connect()));
  static constexpr std::uint8_t kRequest[] = {0x10, 0x04, 0x04};
  TRY(write_all(s.fd, kRequest, Clock::now() + io_timeout_, "write timed out"));
  // Starts after the request is written, so a slow connection does not shorten the time given to
  // the answer.
  const auto answer_by = Clock::now() + std::chrono::duration_cast<Clock::duration>(wait);
  for (;;) {
    if (wait_for(s.fd, POLLIN, answer_by) != Waited::Ready) return PaperStatus::Unknown;
    std::uint8_t b = 0;
    const ssize_t n = ::recv(s.fd, &b, 1, 0);
    // Only the first byte received is judged; anything after it is dropped with the connection.
    if (n == 1) return decode_paper_status(b);
    if (n == 0) return PaperStatus::Unknown;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return PaperStatus::Unknown;
  }
}

}  // namespace pos_core::escpos
