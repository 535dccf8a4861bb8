/*
 * Plays a network printer on a real TCP socket: one thread accepts, and each connection gets a
 * worker that reads, stalls or resets as the options say. Records, descriptors and close times
 * share `mu_`, and a connection's index in accept order ties them together. Ending works through a
 * pipe: the destructor writes one byte that is never read, so the pipe stays readable and wakes
 * every poll that watches it. Workers close their own sockets and then signal `cv_`, on which
 * wait_closed waits.
 */
#include "tavelo_testing/fake_printer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tavelo_testing {

namespace {

using Clock = std::chrono::steady_clock;

int listen_socket(bool ipv6, int backlog, int rcvbuf, const std::optional<std::string>& v4 = std::nullopt,
                  std::uint16_t port = 0) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fake printer: socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // Set before listen because accepted connections take their receive buffer size from the
  // listening socket; the kernel raises a value below its minimum.
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
  int rc;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (v4 && ::inet_pton(AF_INET, v4->c_str(), &a.sin_addr) != 1) {
      ::close(fd);
      throw std::runtime_error("fake printer: not an IPv4 address: " + *v4);
    }
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }
  if (rc != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error(std::string("fake printer: bind/listen failed: ") + std::strerror(errno));
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

}  // namespace

// The pipe must exist before the thread starts, since accept_loop polls it at once. When a step
// throws, the destructor of `p` closes what it already holds.
std::unique_ptr<FakePrinter> FakePrinter::start(FakePrinterOptions options) {
  std::unique_ptr<FakePrinter> p(new FakePrinter(options));
  p->listener_ = listen_socket(options.ipv6, SOMAXCONN, p->small_buffer() ? 1024 : 0, options.bind_v4, options.port);
  p->port_ = port_of(p->listener_);
  if (::pipe2(p->stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("fake printer: pipe failed");
  p->acceptor_ = std::thread([raw = p.get()] { raw->accept_loop(); });
  return p;
}

std::unique_ptr<FakePrinter> FakePrinter::unanswering() {
  std::unique_ptr<FakePrinter> p(new FakePrinter({}));
  p->listener_ = listen_socket(false, 0, 0);
  p->port_ = port_of(p->listener_);
  // Fill the one place of the accept queue; the kernel then drops new SYNs.
  p->held_client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(p->port_);
  if (::connect(p->held_client_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
    throw std::runtime_error("fake printer: could not fill the accept queue");
  return p;
}

FakePrinter::~FakePrinter() {
  if (stop_pipe_[1] >= 0) {
    const char c = 'x';
    (void)!::write(stop_pipe_[1], &c, 1);
  }
  // With the acceptor joined first, `workers_` and `open_fds_` gain no more entries. The shutdown
  // then wakes workers blocked on a socket, and the lock is released before they are joined
  // because serve needs it to finish.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mu_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  if (listener_ >= 0) ::close(listener_);
  if (held_client_ >= 0) ::close(held_client_);
  for (int fd : stop_pipe_)
    if (fd >= 0) ::close(fd);
}

void FakePrinter::accept_loop() {
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    // The record is complete before the worker starts, and entries are never removed, so `index`
    // stays valid.
    conns_.push_back(PrinterConnection{{}, Clock::now(), std::nullopt});
    conn_fds_.push_back(fd);
    open_fds_.push_back(fd);
    const std::size_t index = conns_.size() - 1;
    workers_.emplace_back([this, fd, index] { serve(fd, index); });
  }
}

void FakePrinter::idle() const {
  pollfd p{stop_pipe_[0], POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

bool FakePrinter::read_all(int fd, std::size_t index) {
  std::uint8_t buf[65536];
  std::size_t got = 0;
  std::size_t matched = 0;  // bytes of DLE EOT 4 seen so far
  for (;;) {
    if (options_.reset_after && got >= *options_.reset_after) return false;
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    if (p[1].revents) return true;
    std::size_t want = sizeof(buf);
    // Keeps the reads from passing the limit: with 70,000, once 65,536 bytes are in, the next read
    // asks for 4,464 at most.
    if (options_.reset_after) want = std::min(want, *options_.reset_after - got);
    // At least one byte is asked for, because recv with a length of 0 returns 0, which would pass
    // for the peer's close.
    if (options_.pace) want = std::min(want, std::max<std::size_t>(options_.pace->bytes, 1));
    const ssize_t n = ::recv(fd, buf, want, 0);
    if (n <= 0) return true;
    got += static_cast<std::size_t>(n);
    {
      // Recorded before the request is answered, so a test that has received the status byte finds
      // the request in connections().
      std::lock_guard lock(mu_);
      conns_[index].bytes.insert(conns_[index].bytes.end(), buf, buf + n);
    }
    for (ssize_t i = 0; i < n; ++i) {
      static constexpr std::uint8_t kRequest[] = {0x10, 0x04, 0x04};
      // After a mismatch a DLE can start a new request: 10 10 04 04 counts 1, 1, 2, 3 and matches.
      // The count outlives one recv, so a request split across reads is found too.
      matched = buf[i] == kRequest[matched] ? matched + 1 : (buf[i] == 0x10 ? 1 : 0);
      if (matched < 3) continue;
      matched = 0;
      if (options_.close_on_status) return true;
      if (options_.status_byte) (void)::send(fd, &*options_.status_byte, 1, MSG_NOSIGNAL);
    }
    if (options_.pace) {
      // The pause ends early when the test ends.
      pollfd stop{stop_pipe_[0], POLLIN, 0};
      if (::poll(&stop, 1, static_cast<int>(options_.pace->pause.count())) > 0) return true;
    }
  }
}

void FakePrinter::serve(int fd, std::size_t index) {
  bool orderly = true;
  if (options_.stop_reading) idle();
  else orderly = read_all(fd, index);
  std::lock_guard lock(mu_);
  if (!orderly) {
    // Closing with SO_LINGER 0 resets the connection.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
  }
  // The close, the -1 and the erase happen under one lock, so neither taken nor the destructor
  // touches a descriptor number the kernel may have given out again.
  conns_[index].closed = Clock::now();
  ::close(fd);
  conn_fds_[index] = -1;
  std::erase(open_fds_, fd);
  cv_.notify_all();
}

std::size_t FakePrinter::taken(std::size_t index) const {
  std::lock_guard lock(mu_);
  if (index >= conns_.size()) return 0;
  int waiting = 0;
  if (conn_fds_[index] >= 0 && ::ioctl(conn_fds_[index], FIONREAD, &waiting) != 0) waiting = 0;
  return conns_[index].bytes.size() + static_cast<std::size_t>(std::max(waiting, 0));
}

std::vector<PrinterConnection> FakePrinter::connections() const {
  std::lock_guard lock(mu_);
  return conns_;
}

bool FakePrinter::wait_closed(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] {
    // Looks at the first `count` connections in accept order: with 2, a closed third does not make
    // up for an open second. A `count` of 0 holds at once.
    if (conns_.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (!conns_[i].closed) return false;
    return true;
  });
}

}  // namespace tavelo_testing
