// A TCP relay on loopback that stands for a bad link between a till and
// its outlet hub: it listens on 127.0.0.1 (a free port) and passes bytes
// both ways to the target, until told to stall (bytes are held, nothing is
// passed, connections stay open), to cut (every open connection is closed
// in order, FIN) or to reset (every open connection is closed with RST).
// New connections are taken while stalled and pass once it resumes. Told
// to refuse, it closes its listener (a connection to its port is refused,
// open ones are reset) until told otherwise, then listens on the same port
// again.
//
// Told to swallow answers, it picks the next connections whose bytes from
// the till since it was told reach a size (a request that large, handshake
// included, so that small calls such as a long poll pass untouched, also on
// a connection the till keeps for its calls): what the target sends on
// such a connection from then on is read but not passed, and once that
// reaches the same size (the answer) both sides are closed in order (FIN),
// so the till sees its connection end after the target answered.
//
// Its own connections to the target leave from `source` (a loopback
// address), so a hub sees each relay as its own peer.
//
// Thread safety: the controls may be called from any thread; one thread of
// its own moves the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tavelo_testing {

class ByteRelay {
 public:
  ByteRelay(std::string target_address, std::uint16_t target_port, std::string source = "127.0.0.1");
  ~ByteRelay();
  ByteRelay(const ByteRelay&) = delete;
  ByteRelay& operator=(const ByteRelay&) = delete;

  std::uint16_t port() const;
  void stall(bool on);
  void cut();
  void reset();
  void refuse(bool on);
  // The answers of the next `times` connections carrying at least
  // `least_bytes` from the till are swallowed as above.
  void swallow_answers(std::size_t times, std::size_t least_bytes);
  // Answers swallowed so far (connections closed after their answer).
  std::size_t swallowed() const;
  // Connections taken so far.
  std::size_t accepted() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavelo_testing
