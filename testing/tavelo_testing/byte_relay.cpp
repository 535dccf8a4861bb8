#include "tavelo_testing/byte_relay.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tavelo_testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "ByteRelay: %s\n", what.c_str());
  std::abort();
}

// A program the test starts must not inherit the relay's sockets: a listener
// held open by a child keeps the port taking connections after the relay
// closed it.
template <class S>
void keep_from_children(S& s) {
  if (s.is_open()) ::fcntl(s.native_handle(), F_SETFD, FD_CLOEXEC);
}

// Answers still to swallow, shared by the connections (network thread
// only), and those swallowed (read anywhere).
struct Swallow {
  std::size_t left = 0;
  std::size_t least = 0;
  // Moved on each time the relay is told, so connections count from then.
  std::uint64_t told = 0;
  std::atomic<std::size_t> done{0};
};

// One relayed connection: two sockets and a pump each way.
class Pair : public std::enable_shared_from_this<Pair> {
 public:
  Pair(tcp::socket client, asio::io_context& ioc, std::atomic<bool>& stalled, Swallow& swallow)
      : client_(std::move(client)), upstream_(ioc), stalled_(stalled), swallow_(swallow), retry_(ioc) {}

  void start(const tcp::endpoint& target, const tcp::endpoint& source) {
    error_code ec;
    keep_from_children(client_);
    upstream_.open(tcp::v4(), ec);
    keep_from_children(upstream_);
    if (!ec) upstream_.bind(source, ec);
    if (ec) return close(false);
    upstream_.async_connect(target, [self = shared_from_this()](error_code e) {
      if (e) return self->close(false);
      // Each chunk leaves as it came: no waiting for the last one's
      // acknowledgement, which would add a delayed ACK to small exchanges.
      error_code ignored;
      self->client_.set_option(tcp::no_delay(true), ignored);
      self->upstream_.set_option(tcp::no_delay(true), ignored);
      self->pump(self->client_, self->upstream_, self->up_);
      self->pump(self->upstream_, self->client_, self->down_);
    });
  }

  void close(bool hard) {
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    for (tcp::socket* s : {&client_, &upstream_}) {
      if (hard) s->set_option(asio::socket_base::linger(true, 0), ignored);
      else s->shutdown(tcp::socket::shutdown_both, ignored);
      s->close(ignored);
    }
    retry_.cancel();
  }

 private:
  void pump(tcp::socket& from, tcp::socket& to, std::array<char, 16384>& buf) {
    from.async_read_some(asio::buffer(buf), [self = shared_from_this(), &from, &to, &buf](error_code ec,
                                                                                          std::size_t n) {
      if (ec || self->closed_) return self->close(false);
      if (&from == &self->client_) self->took_request(n);
      else if (self->swallowing_) return self->swallow(n);
      self->forward(from, to, buf, n);
    });
  }

  // Bytes from the till: a request large enough picks this connection
  // while answers are still to be swallowed.
  void took_request(std::size_t n) {
    // A kept connection carries many requests: only the bytes since the
    // relay was told count, so an earlier call's do not pick it.
    if (counted_since_ != swallow_.told) {
      counted_since_ = swallow_.told;
      from_till_ = 0;
    }
    from_till_ += n;
    if (swallowing_ || swallow_.left == 0 || from_till_ < swallow_.least) return;
    swallowing_ = true;
    --swallow_.left;
  }

  // Bytes from the target on a picked connection: dropped, and once the
  // answer's size is reached the connection ends.
  void swallow(std::size_t n) {
    swallowed_ += n;
    if (swallowed_ < swallow_.least) return pump(upstream_, client_, down_);
    ++swallow_.done;
    close(false);
  }

  void forward(tcp::socket& from, tcp::socket& to, std::array<char, 16384>& buf, std::size_t n) {
    if (stalled_.load()) {
      // Held: look again shortly.
      auto wait = std::make_shared<asio::steady_timer>(retry_.get_executor(), std::chrono::milliseconds(20));
      wait->async_wait([self = shared_from_this(), wait, &from, &to, &buf, n](error_code ec) {
        if (ec || self->closed_) return;
        self->forward(from, to, buf, n);
      });
      return;
    }
    asio::async_write(to, asio::buffer(buf.data(), n), [self = shared_from_this(), &from, &to, &buf](error_code ec,
                                                                                                     std::size_t) {
      if (ec || self->closed_) return self->close(false);
      self->pump(from, to, buf);
    });
  }

  tcp::socket client_;
  tcp::socket upstream_;
  std::atomic<bool>& stalled_;
  Swallow& swallow_;
  asio::steady_timer retry_;
  std::array<char, 16384> up_{};
  std::array<char, 16384> down_{};
  bool closed_ = false;
  std::size_t from_till_ = 0;
  std::uint64_t counted_since_ = 0;
  std::size_t swallowed_ = 0;
  bool swallowing_ = false;
};

}  // namespace

struct ByteRelay::Impl {
  asio::io_context ioc;
  // Keeps the network thread running while the listener is closed.
  asio::executor_work_guard<asio::io_context::executor_type> busy = asio::make_work_guard(ioc);
  tcp::acceptor acceptor{ioc};
  tcp::endpoint target;
  tcp::endpoint source;
  std::atomic<bool> stalled{false};
  std::atomic<std::size_t> accepted{0};
  Swallow swallow;
  std::uint16_t port = 0;
  bool refusing = false;  // network thread only
  std::vector<std::weak_ptr<Pair>> pairs;  // network thread only
  std::thread thread;

  void accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
      if (ec) return;
      ++accepted;
      auto pair = std::make_shared<Pair>(std::move(socket), ioc, stalled, swallow);
      std::erase_if(pairs, [](const std::weak_ptr<Pair>& w) { return w.expired(); });
      pairs.push_back(pair);
      pair->start(target, source);
      accept();
    });
  }

  // Opens the listener on `port` (0: a free one). Answers the error.
  error_code listen_on(std::uint16_t at_port) {
    error_code ec;
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), at_port);
    acceptor.open(at.protocol(), ec);
    keep_from_children(acceptor);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(64, ec);
    if (!ec) port = acceptor.local_endpoint().port();
    return ec;
  }

  // Runs `step` on the network thread and waits for it.
  template <class F>
  void on_network(F step) {
    std::promise<void> done;
    auto finished = done.get_future();
    asio::post(ioc, [&] {
      step();
      done.set_value();
    });
    finished.wait();
  }

  void close_all(bool hard) {
    std::promise<void> done;
    auto finished = done.get_future();
    asio::post(ioc, [this, hard, &done] {
      for (auto& w : pairs)
        if (auto p = w.lock()) p->close(hard);
      pairs.clear();
      done.set_value();
    });
    finished.wait();
  }
};

ByteRelay::ByteRelay(std::string target_address, std::uint16_t target_port, std::string source)
    : impl_(std::make_unique<Impl>()) {
  error_code ec;
  impl_->target = tcp::endpoint(asio::ip::make_address(target_address, ec), target_port);
  if (ec || !impl_->target.address().is_loopback()) die("the target must be a loopback address");
  impl_->source = tcp::endpoint(asio::ip::make_address(source, ec), 0);
  if (ec || !impl_->source.address().is_loopback()) die("the source must be a loopback address");
  if (auto failed = impl_->listen_on(0)) die("listen: " + failed.message());
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

ByteRelay::~ByteRelay() {
  impl_->close_all(true);
  asio::post(impl_->ioc, [impl = impl_.get()] {
    error_code ignored;
    impl->acceptor.close(ignored);
  });
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t ByteRelay::port() const { return impl_->port; }
void ByteRelay::stall(bool on) { impl_->stalled.store(on); }
void ByteRelay::cut() { impl_->close_all(false); }
void ByteRelay::reset() { impl_->close_all(true); }
void ByteRelay::refuse(bool on) {
  impl_->on_network([impl = impl_.get(), on] {
    if (on == impl->refusing) return;
    impl->refusing = on;
    if (on) {
      error_code ignored;
      impl->acceptor.close(ignored);
      for (auto& w : impl->pairs)
        if (auto p = w.lock()) p->close(true);
      impl->pairs.clear();
      return;
    }
    if (auto failed = impl->listen_on(impl->port)) die("listen again: " + failed.message());
    impl->accept();
  });
}

void ByteRelay::swallow_answers(std::size_t times, std::size_t least_bytes) {
  impl_->on_network([impl = impl_.get(), times, least_bytes] {
    impl->swallow.left = times;
    impl->swallow.least = least_bytes;
    ++impl->swallow.told;
  });
}

std::size_t ByteRelay::swallowed() const { return impl_->swallow.done.load(); }

std::size_t ByteRelay::accepted() const { return impl_->accepted.load(); }

}  // namespace tavelo_testing
