/*
 * Relays TCP connections on one network thread, holding each chunk until its due time. The
 * acceptor makes a `Pair` per connection; a `Pair` runs two `Way`s, where a loop of reads fills a
 * queue and a chain of timer and write empties it. Pending handlers own the `Pair`, while `Impl`
 * keeps weak pointers just to close what is still alive. Sockets, queues and delays have no lock
 * because, while the thread runs, they are touched on it alone, which is why the destructor posts
 * its closing work there.
 */
#include "tavelo_testing/slow_link.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace tavelo_testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "SlowLink: %s\n", what.c_str());
  std::abort();
}

// Without the flag, a program started by the test would inherit the descriptor and keep the
// connection open after this side closed it. It acts on exec, not on a plain fork.
template <class S>
void keep_from_children(S& s) {
  if (s.is_open()) ::fcntl(s.native_handle(), F_SETFD, FD_CLOEXEC);
}

// The delays, drawn on the network thread only.
struct Delays {
  // One generator serves all connections, so the seed fixes the sequence of draws, but which chunk
  // gets which draw depends on the order of arrival.
  std::mt19937 random;
  std::uniform_int_distribution<int> spread;
  std::chrono::milliseconds next() { return std::chrono::milliseconds(spread(random)); }
};

class Pair;

// One way of a relayed connection: what was read and is not yet passed.
struct Way {
  tcp::socket* from = nullptr;
  tcp::socket* to = nullptr;
  // A deque, since appending leaves references to its elements valid: the front chunk can be in an
  // asynchronous write while reads add more behind it.
  std::deque<std::pair<Clock::time_point, std::vector<char>>> held;
  Clock::time_point last_due{};
  // Covers the timer wait as well as the write, so a way has at most one chain running.
  bool writing = false;
  bool ended = false;  // the reading side closed
  std::vector<char> buf = std::vector<char>(16384);
};

class Pair : public std::enable_shared_from_this<Pair> {
 public:
  Pair(tcp::socket client, asio::io_context& ioc, Delays& delays)
      : client_(std::move(client)), upstream_(ioc), delays_(delays), up_timer_(ioc), down_timer_(ioc) {
    // The ways point at sockets inside this object, so it must stay where it was built.
    up_.from = &client_;
    up_.to = &upstream_;
    down_.from = &upstream_;
    down_.to = &client_;
  }

  void start(const tcp::endpoint& target) {
    error_code ec;
    keep_from_children(client_);
    upstream_.open(tcp::v4(), ec);
    keep_from_children(upstream_);
    if (ec) return close();
    // Reading starts once the target has answered; what the client sends before that waits in its
    // socket.
    upstream_.async_connect(target, [self = shared_from_this()](error_code e) {
      if (e) return self->close();
      error_code ignored;
      // Otherwise the kernel could hold back small writes and add a delay of its own to the drawn
      // one.
      self->client_.set_option(tcp::no_delay(true), ignored);
      self->upstream_.set_option(tcp::no_delay(true), ignored);
      self->read(self->up_, self->up_timer_);
      self->read(self->down_, self->down_timer_);
    });
  }

  void close() {
    // Several handlers and the destructor can get here; the first call does the work.
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    up_timer_.cancel();
    down_timer_.cancel();
    for (tcp::socket* s : {&client_, &upstream_}) {
      s->shutdown(tcp::socket::shutdown_both, ignored);
      s->close(ignored);
    }
  }

 private:
  void read(Way& way, asio::steady_timer& timer) {
    way.from->async_read_some(asio::buffer(way.buf), [self = shared_from_this(), &way, &timer](error_code ec,
                                                                                               std::size_t n) {
      if (self->closed_) return;
      if (ec) {
        // End of stream and read errors are treated alike: no new read starts, and the queue goes
        // on draining.
        way.ended = true;
        self->pass(way, timer);
        return;
      }
      // A chunk read at 0 ms with delay 50 is due at 50; one read at 10 ms with delay 5 would be
      // due at 15 and is raised to 50, which keeps the bytes in order.
      const Clock::time_point due = std::max(way.last_due, Clock::now() + self->delays_.next());
      way.last_due = due;
      way.held.emplace_back(due, std::vector<char>(way.buf.begin(), way.buf.begin() + static_cast<std::ptrdiff_t>(n)));
      self->pass(way, timer);
      self->read(way, timer);
    });
  }

  // Passes the first held chunk once it is due, then the next.
  void pass(Way& way, asio::steady_timer& timer) {
    if (closed_ || way.writing) return;
    if (way.held.empty()) {
      if (way.ended) {
        error_code ignored;
        // A half close: the receiver sees the end of the data but can still send its own the other
        // way.
        way.to->shutdown(tcp::socket::shutdown_send, ignored);
        if (up_.ended && down_.ended) close();
      }
      return;
    }
    way.writing = true;
    timer.expires_at(way.held.front().first);
    timer.async_wait([self = shared_from_this(), &way, &timer](error_code ec) {
      if (ec || self->closed_) return;
      asio::async_write(*way.to, asio::buffer(way.held.front().second),
                        [self, &way, &timer](error_code e, std::size_t) {
                          if (e || self->closed_) return self->close();
                          // Popped only now, because the write was reading from this chunk's
                          // memory.
                          way.held.pop_front();
                          way.writing = false;
                          self->pass(way, timer);
                        });
    });
  }

  tcp::socket client_;
  tcp::socket upstream_;
  Delays& delays_;
  asio::steady_timer up_timer_;
  asio::steady_timer down_timer_;
  Way up_;
  Way down_;
  bool closed_ = false;
};

}  // namespace

struct SlowLink::Impl {
  // Declared first, so destroyed last: the members below are built on it.
  asio::io_context ioc;
  // Keeps `run()` from returning when no operation is pending, so the closing work posted by the
  // destructor is still carried out.
  asio::executor_work_guard<asio::io_context::executor_type> busy = asio::make_work_guard(ioc);
  tcp::acceptor acceptor{ioc};
  tcp::endpoint target;
  Delays delays;
  std::atomic<std::size_t> accepted{0};
  std::uint16_t port = 0;
  std::vector<std::weak_ptr<Pair>> pairs;  // network thread only
  std::thread thread;

  void accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
      if (ec) return;
      ++accepted;
      auto pair = std::make_shared<Pair>(std::move(socket), ioc, delays);
      std::erase_if(pairs, [](const std::weak_ptr<Pair>& w) { return w.expired(); });
      pairs.push_back(pair);
      pair->start(target);
      accept();
    });
  }
};

SlowLink::SlowLink(std::string target_address, std::uint16_t target_port, std::chrono::milliseconds least,
                   std::chrono::milliseconds most, std::uint32_t seed)
    : impl_(std::make_unique<Impl>()) {
  // Checked before the distribution is built, which requires ordered bounds. Both ends are
  // included, so equal values give a fixed delay.
  if (least.count() < 0 || most < least) die("the delays must satisfy 0 <= least <= most");
  impl_->delays = Delays{std::mt19937(seed), std::uniform_int_distribution<int>(static_cast<int>(least.count()),
                                                                                 static_cast<int>(most.count()))};
  error_code ec;
  impl_->target = tcp::endpoint(asio::ip::make_address(target_address, ec), target_port);
  if (ec || !impl_->target.address().is_loopback()) die("the target must be a loopback address");
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(at.protocol(), ec);
  keep_from_children(impl_->acceptor);
  if (!ec) impl_->acceptor.bind(at, ec);
  if (!ec) impl_->acceptor.listen(64, ec);
  if (ec) die("listen: " + ec.message());
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Issued before the thread starts, so nothing else is using the acceptor yet.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

SlowLink::~SlowLink() {
  std::promise<void> done;
  auto finished = done.get_future();
  asio::post(impl_->ioc, [impl = impl_.get(), &done] {
    error_code ignored;
    impl->acceptor.close(ignored);
    for (auto& w : impl->pairs)
      if (auto p = w.lock()) p->close();
    impl->pairs.clear();
    done.set_value();
  });
  // The posted work refers to `done` on this stack, so the wait must come first. Stopping is
  // needed too: the work guard would otherwise keep the thread running and the join would not
  // return.
  finished.wait();
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t SlowLink::port() const { return impl_->port; }
std::size_t SlowLink::accepted() const { return impl_->accepted.load(); }

}  // namespace tavelo_testing
