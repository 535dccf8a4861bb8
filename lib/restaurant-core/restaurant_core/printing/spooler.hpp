// The computer's print queues (CUPS), as the till uses them: listing the
// installed queues, reading a queue's state and faults, handing a raw
// ESC/POS job to a queue and following it until it has left the queue.
//
// The tools (`lpstat`, `lp`, `cancel`, `cupsenable`) are run through the
// `PrintTools` interface, so every parser and the follow loop are tested
// without them; the real runner (posix_spawnp, an argv vector, LANG and
// LC_ALL "C", bounded waits) lives in the port folder. Every tool run has a
// time limit (10 seconds; `lp` 30 seconds, writing the job included): a run
// that does not end in time is killed and fails "the print system did not
// answer within N seconds" (for `lp` followed by ": the printing is not
// confirmed"). A tool that does not exist fails "this computer has no print
// system (CUPS) for installed printers" ("(lp)" for lp).
//
// Queue names (`clean_queue_name`): trimmed; empty gives "Choose the
// installed printer"; more than 256 characters, a control character, a
// leading "-", white space inside or any of / \ ? ' " # gives "The
// printer's name contains characters that cannot be used".
//
// `deliver`: clean the name; the pre-print check (a queue whose only fault
// is Paused is resumed with cupsenable and read again; a state that cannot be
// read is logged and the job sent anyway; any fault stops the job); `lp -d Q
// -o raw -t TITLE` with the job on its standard input; the job id from its
// answer (an id that begins with "-" or holds anything but printable ASCII is
// no id: "the print system did not say which job it queued: the printing is
// not confirmed"); then `follow`: every 250 ms `lpstat -o Q` and the queue's
// state, success once the job is no longer listed, else the job is cancelled
// at the first fault, after 20 seconds, or when the listing cannot be read
// (a run that fails or ends with a non-zero status).
//
// A job taken off the queue ends its failure with the promise that it is
// sent again, which holds for kitchen tickets (their queue retries them).
// `not_resent` gives the failure of a job that nothing sends again (a
// receipt, a bill, a report) with that promise replaced by what the user
// does instead ("...taken off the computer's print queue; print it again
// from the bill"); any other text comes back as it was.
//
// All operations block the calling thread; no state is shared between calls.
// Failures are plain texts that the printer connector wraps.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace restaurant_core::printing::spooler {

struct Fault {
  enum class Kind { Offline, MediaEmpty, Jam, CoverOpen, Paused, Other };
  Kind kind = Kind::Other;
  std::string other;  // the alert of an Other fault
  // The sentence shown to users.
  std::string text() const;
  bool operator==(const Fault&) const = default;
};

struct PrinterState {
  std::vector<Fault> faults;
  bool media_low = false;
  bool operator==(const PrinterState&) const = default;
};

struct ToolRun {
  int status = 0;
  std::string out;
  std::string err;
};

enum class ToolFailure { NotFound, TimedOut, Failed };
struct ToolError {
  ToolFailure kind = ToolFailure::Failed;
  std::string text;
};

class PrintTools {
 public:
  virtual ~PrintTools() = default;
  // Runs the program to its end (killed when it passes `limit`), `input` on
  // its standard input, and captures its output.
  virtual std::expected<ToolRun, ToolError> run(std::string_view program, const std::vector<std::string>& args,
                                                std::span<const std::uint8_t> input,
                                                std::chrono::milliseconds limit) const = 0;
};

inline constexpr std::chrono::seconds kToolLimit{10};
inline constexpr std::chrono::seconds kLpLimit{30};

struct FollowTiming {
  std::chrono::milliseconds interval{250};
  std::chrono::seconds limit{20};
};

template <class T>
using SpoolResult = std::expected<T, std::string>;

std::string not_resent(std::string_view failure, std::string_view instead);

SpoolResult<std::string> clean_queue_name(std::string_view name);
// The title without control characters.
std::string clean_title(std::string_view title);
std::optional<std::string> parse_lp_job(std::string_view lp_output);
// Queue names of an `lpstat -e` listing, sorted by their lower-case form
// (stable), exact repeats dropped.
std::vector<std::string> parse_lpstat(std::string_view listing);
PrinterState parse_printer_state(std::string_view listing);
// Whether a line of an `lpstat -o` listing begins with the job id.
bool job_listed(std::string_view listing, std::string_view job);

SpoolResult<std::string> lpstat_p(const PrintTools& tools, std::string_view queue);
SpoolResult<PrinterState> printer_state(const PrintTools& tools, std::string_view queue);
SpoolResult<void> follow(const PrintTools& tools, std::string_view queue, std::string_view job,
                         const FollowTiming& timing = {});
SpoolResult<void> deliver(const PrintTools& tools, std::string_view queue, std::string_view title,
                          std::span<const std::uint8_t> job, const FollowTiming& timing = {});
SpoolResult<PrinterState> installed_paper_status(const PrintTools& tools, const std::optional<std::string>& queue);
SpoolResult<std::vector<std::string>> installed(const PrintTools& tools);

}  // namespace restaurant_core::printing::spooler
