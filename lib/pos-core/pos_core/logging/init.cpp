/*
 * Starts and ends the process log. init reads the environment, and init_with turns the text into a
 * level, prepares the folder, opens the writer, then installs clock, sink, level and termination
 * handler in that order. The LogGuard it returns owns the writer, and releasing it takes the sink
 * away before the writer is destroyed.
 */
#include "pos_core/logging/init.hpp"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "pos_core/base/private_files.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::logging {

namespace {

constexpr Target kLog{kLogTarget};

std::atomic<std::terminate_handler> g_previous{nullptr};
std::atomic<bool> g_handler_installed{false};

bool iequals(std::string_view a, std::string_view b) { return text::ascii_lower(a) == text::ascii_lower(b); }

Level by_name(std::string_view s) {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"error", Level::Error}, {"warn", Level::Warn},   {"info", Level::Info},
      {"debug", Level::Debug}, {"trace", Level::Trace}, {"off", Level::Off},
  };
  for (const auto& [name, level] : kNames)
    if (iequals(s, name)) return level;
  return Level::Info;
}

[[noreturn]] void on_terminate() {
  std::string description = "terminate called without an active exception";
  if (std::exception_ptr e = std::current_exception()) description = "uncaught exception: " + describe(e);
  if (enabled(Level::Error)) {
    panic(description);
    // The line is only queued so far, and abort ends the process without draining the queue, so
    // this gives the writer up to one second.
    flush(std::chrono::milliseconds(1000));
  }
  if (std::terminate_handler previous = g_previous.load()) previous();
  std::abort();
}

const clock::Clock& system_clock() {
  static const clock::SystemClock c;
  return c;
}

}  // namespace

Level parse_level(std::optional<std::string_view> value) {
  if (!value || !text::is_valid_utf8(*value)) return Level::Info;
  const std::string_view s = text::trim(*value);
  if (s.empty()) return Level::Error;
  std::string_view number = s;
  if (number.starts_with('+')) number.remove_prefix(1);
  // Digits that overflow or exceed 5 fall through to the names and end at Info: 00002 gives 2,
  // Warn, while 6 and a lone + give Info.
  if (!number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (ec == std::errc() && end == number.data() + number.size() && n <= 5) return static_cast<Level>(n);
  }
  return by_name(s);
}

LogGuard& LogGuard::operator=(LogGuard&& o) noexcept {
  if (this != &o) {
    release();
    writer_ = std::move(o.writer_);
  }
  return *this;
}

LogGuard::~LogGuard() { release(); }

void LogGuard::release() {
  if (!writer_) return;
  // The sink goes first, and only if it is still this writer: set_sink waits for events in
  // progress, so none can reach the writer once it is destroyed.
  if (sink() == writer_.get()) set_sink(nullptr);
  writer_.reset();  // writes what is queued, then stops the thread
}

LogGuard init_with(const std::filesystem::path& dir, std::string_view version,
                   std::optional<std::string_view> level_text, const clock::Clock* clock) {
  const Level level = parse_level(level_text);
  const clock::Clock& c = clock ? *clock : system_clock();

  // The log names customers, orders and devices: the folder and its files
  // are the till's user's alone, those of earlier versions tightened too.
  std::unique_ptr<FileWriter> writer;
  if (!private_files::make_private_folder(dir)) {
    private_files::tighten_files_in(dir);
    writer = FileWriter::open(dir, c);
  }

  // Returning here destroys the new writer, and the running log keeps its level and clock.
  if (sink() != nullptr) return LogGuard();  // a log is running already: keep it
  set_clock(clock);
  if (writer) set_sink(writer.get());
  // Comes after the clock and the sink, so lines let through already find both. Without a writer
  // the level is Off and the start line below goes nowhere.
  set_level(writer ? level : Level::Off);
  install_panic_handler();
  kLog.info("tavelo restaurant started", {text("version", version), path("dir", dir)});
  return LogGuard(std::move(writer));
}

LogGuard init(const std::filesystem::path& dir, std::string_view version) {
  const char* env = std::getenv("TAVELO_LOG");
  std::optional<std::string> value;
  if (env) value = env;
  return init_with(dir, version, value ? std::optional<std::string_view>(*value) : std::nullopt);
}

void install_panic_handler() {
  // A second pass would store on_terminate as its own previous handler, and a crash would then
  // call it without end.
  if (g_handler_installed.exchange(true)) return;
  g_previous.store(std::set_terminate(on_terminate));
}

std::string describe(const std::exception_ptr& e) {
  if (!e) return "no exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

void panic_of(std::string_view where, const std::exception_ptr& e) {
  std::string d(where);
  d += ": ";
  d += describe(e);
  panic(d);
}

}  // namespace pos_core::logging
