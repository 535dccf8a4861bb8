// The print system's command-line tools (CUPS: lpstat, lp, cancel,
// cupsenable) run as child processes for the print queues (spooler.hpp).
//
// `CupsTools::run` starts the program found on PATH with posix_spawnp and an
// argv vector (never a shell), with this process's environment except that
// LANG and LC_ALL are "C" (CUPS_SERVER and the rest pass through). It writes
// the input to the child's standard input while reading its standard output
// and error (one poll loop, so a talkative child cannot deadlock the run),
// closes the input, waits for the end and answers the exit status with both
// outputs read as UTF-8 (invalid bytes replaced). A program that does not
// exist is NotFound; a run that passes its time limit is killed by its PID,
// reaped and answered TimedOut; a failed write (EPIPE: the child closed its
// input) ends the run the same way with that error. SIGPIPE is ignored
// process-wide (the till does so at start; the constructor makes sure).
//
// Stateless; safe from any thread.
#pragma once

#include "restaurant_core/printing/spooler.hpp"

namespace restaurant_core::printing {

class CupsTools final : public spooler::PrintTools {
 public:
  CupsTools();
  std::expected<spooler::ToolRun, spooler::ToolError> run(std::string_view program,
                                                          const std::vector<std::string>& args,
                                                          std::span<const std::uint8_t> input,
                                                          std::chrono::milliseconds limit) const override;
};

}  // namespace restaurant_core::printing
