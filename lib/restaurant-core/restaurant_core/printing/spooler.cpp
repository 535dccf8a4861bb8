/*
 * Runs the command-line print tools through PrintTools and turns their text output and exit
 * statuses into queue names, fault lists and a delivery result. deliver drives the path of one
 * job: the cleaned name goes to printer_state, the bytes go to lp, parse_lp_job takes the id from
 * the answer, and follow polls until that id has left the listing. The parsers work on plain text
 * and run no tools themselves. Failures travel up as sentences, and those from follow end in a
 * fixed promise that not_resent can later cut off and replace.
 */
#include "restaurant_core/printing/spooler.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "pos_core/base/error.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/logging/log.hpp"

namespace restaurant_core::printing::spooler {

namespace {

namespace text = pos_core::text;
namespace utf8 = pos_core::utf8;
using Clock = std::chrono::steady_clock;

constexpr pos_core::logging::Target kLog{"restaurant_core::printing::spooler"};
constexpr std::string_view kNoCups = "this computer has no print system (CUPS) for installed printers";
constexpr std::string_view kNoLp = "this computer has no print system (lp) for installed printers";
constexpr std::string_view kChoose = "Choose the installed printer";
constexpr std::string_view kBadName = "The printer's name contains characters that cannot be used";

// Takes a decoded code point, not a byte: besides the ASCII controls and DEL it covers 0x80 to
// 0x9F, values that also occur as continuation bytes inside ordinary UTF-8 characters.
bool control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The result holds at least one line: the loop still runs when start equals the size, so "K-1\n"
// gives "K-1" and an empty line, and empty input gives one empty line. The views point into s and
// must not outlive it.
std::vector<std::string_view> lines_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t end = s.find('\n', start);
    out.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string_view first_word(std::string_view s) {
  auto words = pos_core::white_space::split(s);
  return words.empty() ? std::string_view{} : words.front();
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

void strip_suffix(std::string& s, std::string_view suffix) {
  while (s.size() >= suffix.size() && std::string_view(s).substr(s.size() - suffix.size()) == suffix)
    s.resize(s.size() - suffix.size());
}

// Drops repeats and keeps the order in which faults were found. follow and deliver report the
// front one, so the order of parsing decides which fault the user reads.
void add(PrinterState& st, Fault f) {
  if (std::find(st.faults.begin(), st.faults.end(), f) == st.faults.end()) st.faults.push_back(std::move(f));
}

Fault fault(Fault::Kind k) { return Fault{k, {}}; }

std::string tool_failure(const ToolError& e, std::chrono::seconds limit, std::string_view missing) {
  switch (e.kind) {
    case ToolFailure::NotFound: return std::string(missing);
    case ToolFailure::TimedOut: return fmt::format("the print system did not answer within {} seconds", limit.count());
    case ToolFailure::Failed: break;
  }
  return e.text;
}

// Success means that the program ran to its end, whatever its exit status; a caller to whom the
// status matters has to test it.
std::expected<ToolRun, std::string> run(const PrintTools& tools, std::string_view program,
                                        std::vector<std::string> args) {
  auto r = tools.run(program, args, {}, kToolLimit);
  if (!r) return std::unexpected(tool_failure(r.error(), kToolLimit, kNoCups));
  return std::move(*r);
}

// Best effort: a cancel that could not be run is logged, and the caller still returns the failure
// that led to it.
void cancel(const PrintTools& tools, std::string_view job) {
  auto r = run(tools, "cancel", {std::string(job)});
  if (!r) kLog.warn(fmt::format("print job not cancelled: {}", r.error()));
}

// The promises of a job taken off the queue: that it is sent again.
constexpr std::string_view kSentAgain = " and is sent again once the printer is back";
// Both promises are matched as endings by not_resent, so a failure text has to be built from these
// constants and keep them last. Neither is an ending of the other, so the order in which they are
// tried does not matter.
constexpr std::string_view kSentAgainShort = " and is sent again";

std::string taken_off(std::string_view why) {
  return fmt::format("{}: the job was taken off the computer's print queue{}", why, kSentAgain);
}

}  // namespace

std::string Fault::text() const {
  switch (kind) {
    case Kind::Offline: return "the printer is off, unplugged or not answering";
    case Kind::MediaEmpty: return "the printer is out of paper";
    case Kind::Jam: return "the paper is jammed";
    case Kind::CoverOpen: return "the printer's cover is open";
    case Kind::Paused: return "the printer is paused in the computer's print queue";
    case Kind::Other: break;
  }
  return fmt::format("the printer reports an error ({})", other);
}

// Matching at the end lets this work on a text that a caller has wrapped in a prefix. "X: the job
// was taken off it and is sent again" with "print it again" becomes "X: the job was taken off it;
// print it again".
std::string not_resent(std::string_view failure, std::string_view instead) {
  for (std::string_view promise : {kSentAgain, kSentAgainShort})
    if (failure.ends_with(promise))
      return fmt::format("{}; {}", failure.substr(0, failure.size() - promise.size()), instead);
  return std::string(failure);
}

SpoolResult<std::string> clean_queue_name(std::string_view name) {
  const std::string_view t = text::trim(name);
  if (t.empty()) return std::unexpected(std::string(kChoose));
  // A leading "-" would make lp or lpstat read the name as an option. This runs after the trim, so
  // " -K" is refused too.
  if (t.front() == '-' || utf8::count(t) > 256) return std::unexpected(std::string(kBadName));
  for (std::size_t i = 0; i < t.size();) {
    const auto d = utf8::next(t, i);
    i += d.len;
    const char32_t c = d.cp;
    if (control(c) || pos_core::white_space::is_white_space(c) || c == U'/' || c == U'\\' || c == U'?' ||
        c == U'\'' || c == U'"' || c == U'#')
      return std::unexpected(std::string(kBadName));
  }
  return std::string(t);
}

std::string clean_title(std::string_view title) {
  std::string out;
  for (std::size_t i = 0; i < title.size();) {
    const auto d = utf8::next(title, i);
    i += d.len;
    if (!control(d.cp)) utf8::append(out, d.cp);
  }
  return out;
}

std::optional<std::string> parse_lp_job(std::string_view lp_output) {
  constexpr std::string_view kPrefix = "request id is ";
  for (std::string_view raw : lines_of(lp_output)) {
    const std::string_view line = text::trim(raw);
    if (!starts_with(line, kPrefix)) continue;
    const std::string_view id = first_word(line.substr(kPrefix.size()));
    if (id.empty()) continue;
    // The id is later an argument of cancel, where a leading "-" would be taken for an option.
    // Returning here, rather than going on to the next line, lets the first id found decide the
    // result.
    if (id.front() == '-') return std::nullopt;
    // The cast gives bytes above 0x7F the same value whether char is signed or not; the first byte
    // of a UTF-8 "é", 0xC3, fails the upper bound.
    for (char c : id)
      if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return std::nullopt;
    return std::string(id);
  }
  return std::nullopt;
}

std::vector<std::string> parse_lpstat(std::string_view listing) {
  std::vector<std::pair<std::string, std::string>> names;
  for (std::string_view raw : lines_of(listing)) {
    const std::string_view line = text::trim(raw);
    if (!line.empty()) names.emplace_back(text::lower(line), std::string(line));
  }
  // Stable, so names that differ only in case keep their order from the listing: "Kitchen", "bar",
  // "Bar" becomes "bar", "Bar", "Kitchen".
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [key, name] : names)
    if (out.empty() || out.back() != name) out.push_back(std::move(name));
  return out;
}

PrinterState parse_printer_state(std::string_view listing) {
  PrinterState st;
  const auto lines = lines_of(listing);
  // The first line is the queue's header and is the one place where "disabled" is looked for, so
  // the same word in a description further down does not count. It is parsed first, which puts
  // Paused ahead of any alert.
  if (!lines.empty() && starts_with(lines[0], "printer ") && lines[0].find(" disabled") != std::string_view::npos)
    add(st, fault(Fault::Kind::Paused));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = text::trim(lines[i]);
    if (starts_with(line, "Alerts:")) {
      for (std::string_view word : pos_core::white_space::split(line.substr(7))) {
        std::string alert(word);
        // The severity ending is removed so that one comparison covers all three forms:
        // "media-empty-warning" and "media-empty-error" both become "media-empty". The original
        // word is still needed below for its "-error" ending.
        strip_suffix(alert, "-error");
        strip_suffix(alert, "-warning");
        strip_suffix(alert, "-report");
        if (alert == "none") continue;
        if (alert == "paused") add(st, fault(Fault::Kind::Paused));
        else if (alert == "offline" || alert == "shutdown" || alert == "timed-out") add(st, fault(Fault::Kind::Offline));
        else if (alert == "media-jam") add(st, fault(Fault::Kind::Jam));
        else if (alert == "door-open" || alert == "cover-open" || alert == "interlock-open")
          add(st, fault(Fault::Kind::CoverOpen));
        else if (alert == "media-empty" || alert == "media-needed") add(st, fault(Fault::Kind::MediaEmpty));
        else if (alert == "media-low") st.media_low = true;
        else if (word.size() >= 6 && word.substr(word.size() - 6) == "-error") add(st, Fault{Fault::Kind::Other, alert});
      }
      continue;
    }
    // A line with a colon is taken as a labelled field, such as a description, whose text could
    // hold one of the phrases by chance. The remaining lines are searched as status messages.
    if (line.find(':') != std::string_view::npos) continue;
    const std::string lower = text::lower(line);
    for (std::string_view phrase : {"become available", "not connected", "is offline", "unable to open",
                                    "not responding", "unable to connect"})
      if (lower.find(phrase) != std::string::npos) {
        add(st, fault(Fault::Kind::Offline));
        break;
      }
  }
  return st;
}

// Compares the whole first word, so job "K-1" is not found in a line for "K-10". The job must not
// be empty, since an empty line has an empty first word and would match.
bool job_listed(std::string_view listing, std::string_view job) {
  for (std::string_view line : lines_of(listing))
    if (first_word(line) == job) return true;
  return false;
}

SpoolResult<std::string> lpstat_p(const PrintTools& tools, std::string_view queue) {
  auto r = TRY(run(tools, "lpstat", {"-l", "-p", std::string(queue)}));
  if (r.status != 0)
    return std::unexpected(fmt::format("the print system does not know printer {}: {}", queue, text::trim(r.err)));
  return std::move(r.out);
}

SpoolResult<PrinterState> printer_state(const PrintTools& tools, std::string_view queue) {
  return parse_printer_state(TRY(lpstat_p(tools, queue)));
}

// Each look reads the listing first, then the printer's state, then the clock. A job that is gone
// therefore counts as printed even if a fault has appeared since, and a job still listed at a
// fault is cancelled before the failure is returned, because that text promises a new attempt and
// a job left behind could print twice.
SpoolResult<void> follow(const PrintTools& tools, std::string_view queue, std::string_view job,
                         const FollowTiming& timing) {
  const auto start = Clock::now();
  for (;;) {
    auto listing = run(tools, "lpstat", {"-o", std::string(queue)});
    std::optional<std::string> unreadable;
    if (!listing) unreadable = listing.error();
    else if (listing->status != 0) {
      const std::string_view err = text::trim(listing->err);
      // A non-zero status counts as unreadable even when there is output. A failed lpstat may
      // print nothing, which would otherwise look like a job that has left the queue.
      unreadable = err.empty() ? fmt::format("lpstat ended with status {}", listing->status) : std::string(err);
    }
    if (unreadable) {
      cancel(tools, job);
      return std::unexpected(
          fmt::format("the print queue could not be read ({}): the job was taken off it{}", *unreadable, kSentAgainShort));
    }
    if (!job_listed(listing->out, job)) return {};
    auto state = printer_state(tools, queue);
    // A state that cannot be read is passed over here; the listing and the time limit still end
    // the loop.
    if (state && !state->faults.empty()) {
      cancel(tools, job);
      return std::unexpected(taken_off(state->faults.front().text()));
    }
    // Tested once per look, after the tools have answered, so slow tool runs can carry the wait
    // past the limit.
    if (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start) >= timing.limit) {
      cancel(tools, job);
      return std::unexpected(
          taken_off(fmt::format("the printer did not confirm the job within {} seconds", timing.limit.count())));
    }
    std::this_thread::sleep_for(timing.interval);
  }
}

SpoolResult<void> deliver(const PrintTools& tools, std::string_view queue_name, std::string_view title,
                          std::span<const std::uint8_t> job, const FollowTiming& timing) {
  const std::string queue = TRY(clean_queue_name(queue_name));
  auto state = printer_state(tools, queue);
  // A queue that is paused and also out of paper is left as it is, since resuming would not clear
  // the second fault. The result of cupsenable is ignored because the state read after it shows
  // whether it worked.
  if (state && state->faults.size() == 1 && state->faults[0].kind == Fault::Kind::Paused) {
    (void)run(tools, "cupsenable", {queue});
    state = printer_state(tools, queue);
  }
  if (!state) kLog.warn(fmt::format("printer state not read before printing, the job is sent anyway: {}", state.error()));
  else if (!state->faults.empty()) return std::unexpected(state->faults.front().text());

  auto lp = tools.run("lp", {"-d", queue, "-o", "raw", "-t", clean_title(title)}, job, kLpLimit);
  if (!lp) {
    std::string why = tool_failure(lp.error(), kLpLimit, kNoLp);
    // lp may have queued the job before it was stopped, so the text leaves the outcome open
    // instead of saying that nothing was printed.
    if (lp.error().kind == ToolFailure::TimedOut) why += ": the printing is not confirmed";
    return std::unexpected(std::move(why));
  }
  if (lp->status != 0) return std::unexpected(fmt::format("the print system refused the job: {}", text::trim(lp->err)));
  auto id = parse_lp_job(lp->out);
  if (!id) return std::unexpected(std::string("the print system did not say which job it queued: the printing is not confirmed"));
  return follow(tools, queue, *id, timing);
}

// A missing queue is treated like an empty name, so it fails with the request to choose a printer
// before any tool runs.
SpoolResult<PrinterState> installed_paper_status(const PrintTools& tools, const std::optional<std::string>& queue) {
  const std::string name = TRY(clean_queue_name(queue.value_or("")));
  return printer_state(tools, name);
}

SpoolResult<std::vector<std::string>> installed(const PrintTools& tools) {
  auto r = tools.run("lpstat", {"-e"}, {}, kToolLimit);
  if (!r) {
    // Without lpstat there are no installed printers to offer, which is an empty list and not an
    // error; other failures to run it are reported.
    if (r.error().kind == ToolFailure::NotFound) return std::vector<std::string>{};
    return std::unexpected(tool_failure(r.error(), kToolLimit, kNoCups));
  }
  return parse_lpstat(r->out);
}

}  // namespace restaurant_core::printing::spooler
