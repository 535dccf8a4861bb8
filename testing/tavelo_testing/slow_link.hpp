// A TCP relay on loopback that stands for a slow wireless link between a
// device and the outlet hub: it listens on 127.0.0.1 (a free port), opens a
// connection to the target for each one it takes, and passes every chunk
// of bytes it reads, either way, after a delay drawn anew for each chunk
// from [`least`, `most`] (uniformly, from `seed`), never before a chunk read
// earlier on the same side: bytes keep their order, and a flight of TLS
// records written at once is held as a whole, as a packet on the air is. A
// side that closes is closed on the other once what it sent is passed.
//
// `accepted` counts the connections taken.
//
// Thread safety: the accessors may be called from any thread; one thread of
// its own moves the bytes. The destructor closes every connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tavelo_testing {

class SlowLink {
 public:
  SlowLink(std::string target_address, std::uint16_t target_port, std::chrono::milliseconds least,
           std::chrono::milliseconds most, std::uint32_t seed = 1);
  ~SlowLink();
  SlowLink(const SlowLink&) = delete;
  SlowLink& operator=(const SlowLink&) = delete;

  std::uint16_t port() const;
  std::size_t accepted() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavelo_testing
