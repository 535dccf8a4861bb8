// A private CUPS scheduler for tests and benchmarks: cupsd started as this
// process's own child (argv, no shell) on a loopback port and a socket in a
// temporary folder, with three test backends in its ServerBin:
//   capture:PATH     appends each job's bytes to PATH;
//   stall:SECONDS    holds the job that long;
//   fault:REASON     reports "STATE: +REASON" and holds the job.
// CUPS_SERVER points at its socket while the object lives; the destructor
// stops cupsd by its PID. `up()` is false when it did not answer within 10
// seconds (the log says why).
//
// One at a time per process (CUPS_SERVER is process-wide).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tavelo_testing/temp_dir.hpp"

namespace restaurant_testing {

// The whole of a file as bytes (empty when it cannot be read).
std::string slurp(const std::filesystem::path& p);

class PrivateCupsd {
 public:
  PrivateCupsd();
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  bool up() const { return up_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::string log() const;

  // A raw queue on the device URI; false when lpadmin failed.
  bool queue(const std::string& name, const std::string& uri) const;
  // Runs a tool to its end: its exit status (standard output to `out` when given).
  int run(std::vector<std::string> argv, std::string* out = nullptr) const;

 private:
  tavelo_testing::TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
  bool up_ = false;
};

}  // namespace restaurant_testing
