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
  // Connections taken so far.
  std::size_t accepted() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavelo_testing
