/*
 * Takes a command by name, finds its row in the command table and sees that its reply is sent
 * through the caller's callback. Wiring fills two maps, handlers and descriptions, which dispatch
 * later reads without a lock, so it must be finished before the first command. A call passes from
 * dispatch to a task on the runner, where run checks the state and argument keys, calls the
 * handler and turns its outcome into a reply. Refusals meet in one place that decides what is
 * logged and what is hidden.
 */
#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

#include <exception>
#include <stdexcept>

#include "pos_core/base/text.hpp"
#include "pos_core/logging/init.hpp"
#include "pos_core/logging/log.hpp"
#include "tavelo_restaurant_lib/identity.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
using restaurant_core::ErrorCode;
using restaurant_core::RestError;

namespace {

constexpr pos_core::logging::Target kLog{"tavelo_restaurant_lib::commands"};

bool state_present(const Managed& m, Needs needs) {
  switch (needs) {
    case Needs::Mode:
      return true;
    case Needs::State:
      return m.state() != nullptr;
    case Needs::Updates:
      return m.updates() != nullptr;
    case Needs::LogDir:
      return m.log_dir().has_value();
  }
  // Reached only by a value outside the enum, which counts as state that is not there.
  return false;
}

Reply rejected_text(std::string_view text) { return Reply{.ok = false, .json = reply_string(text)}; }

namespace schema = pos_core::json::schema;

// Must name the same members as shell_info() builds. The static is made once, on first use, and
// keeps its address, so description() can hand out a pointer to it.
const schema::Call& shell_info_description() {
  static const schema::Call call{
      .args = schema::object({}),
      .answer = schema::object({schema::field("appVersion", schema::text()),
                                schema::field("platform", schema::text()),
                                schema::field("mode", schema::one_of({"pos", "kds"})),
                                schema::field("backendReady", schema::boolean())}),
  };
  return call;
}

// Writing the key as JSON quotes and escapes it. For an unknown "from" with dateFrom, dateTo and
// print expected, the text is: Unknown argument "from" for sales_report; expected dateFrom,
// dateTo, print.
std::string unknown_argument(std::string_view command, const schema::UnknownKey& unknown) {
  std::string out = "Unknown argument " + pos_core::json::to_string(json::Value(unknown.key)) + " for " +
                    std::string(command) + "; ";
  if (unknown.expected.empty()) return out + "it takes no arguments";
  out += "expected ";
  for (std::size_t i = 0; i < unknown.expected.size(); ++i) out += (i ? ", " : "") + unknown.expected[i];
  return out;
}

}  // namespace

RestError logged(RestError error) {
  if (error.kind == ErrorCode::Internal) kLog.error("command failed: " + error.message);
  return error;
}

Reply unavailable(std::string_view name) {
  json::Value v = json::Value::object();
  v.push_member("code", "unavailable");
  v.push_member("message", std::string(name) + " is not available yet");
  return Reply{.ok = false, .json = json::to_string(v)};
}

Dispatcher::Dispatcher(std::shared_ptr<const Managed> managed, Runner runner)
    : managed_(std::move(managed)), runner_(std::move(runner)) {}

void Dispatcher::wire(std::string_view name, Handler handler) {
  const CommandSpec* spec = find_command(name);
  // shell_info is refused too: dispatch answers it before it looks at the handlers, so a handler
  // wired for it would never run.
  if (!spec || spec->name == "shell_info")
    throw std::logic_error("no command " + std::string(name) + " to wire");
  // The key is the table's own name, not the caller's view, whose text may be gone after this
  // call. Wiring a name again replaces its handler.
  handlers_[spec->name] = std::move(handler);
}

void Dispatcher::wire(std::string_view name, schema::Call description, Handler handler) {
  // Must come first: it throws for a name that is not in the table, so the lookup on the next line
  // cannot give null.
  wire(name, std::move(handler));
  descriptions_[find_command(name)->name] = std::move(description);
}

const schema::Call* Dispatcher::description(std::string_view name) const {
  if (name == "shell_info") return &shell_info_description();
  auto it = descriptions_.find(name);
  return it == descriptions_.end() ? nullptr : &it->second;
}

const Contract& Dispatcher::contract() const {
  // Concurrent first callers wait for one rendering. A command wired after it would be missing
  // from the contract for good. If rendering throws, the flag stays unset and the next call tries
  // again.
  std::call_once(contract_once_, [this] {
    Described commands;
    for (const CommandSpec& c : command_table())
      if (const schema::Call* d = description(c.name)) commands.emplace_back(std::string(c.name), *d);
    contract_ = std::make_unique<const Contract>(render_contract(commands, {}));
  });
  return *contract_;
}

bool Dispatcher::wired(std::string_view name) const {
  return name == "shell_info" || handlers_.contains(name);
}

std::vector<std::string_view> Dispatcher::wired_names() const {
  std::vector<std::string_view> out;
  // Walks the table and not the map, which would give the names in alphabetical order.
  for (const CommandSpec& c : command_table())
    if (wired(c.name)) out.push_back(c.name);
  return out;
}

Reply Dispatcher::shell_info() const {
  json::Value v = json::Value::object();
  v.push_member("appVersion", managed_->version());
  v.push_member("platform", kPlatform);
  v.push_member("mode", mode_text(managed_->mode()));
  v.push_member("backendReady", true);
  return Reply{.ok = true, .json = json::to_string(v)};
}

// Takes the callback by reference and moves from it only once a handler is found, so after a false
// return the caller can still answer with it.
bool Dispatcher::dispatch(std::string_view name, json::Value args, Respond& respond) const {
  const CommandSpec* spec = find_command(name);
  if (!spec) return false;
  if (spec->name == "shell_info") {
    respond(shell_info());
    return true;
  }
  auto it = handlers_.find(spec->name);
  if (it == handlers_.end()) {
    respond(unavailable(spec->name));
    return true;
  }
  // The task owns the reply; the handler is the dispatcher's, which lives
  // as long as the process.
  struct Job {
    json::Value args;
    Respond respond;
  };
  // Shared between the task and this function: if the runner turns the task down, the callback is
  // still here to answer with.
  auto job = std::make_shared<Job>(Job{std::move(args), std::move(respond)});
  // A pointer into the map stays valid while other entries are added, but not if this entry were
  // removed.
  const Handler* handler = &it->second;
  const bool started = runner_(std::string("command ") + std::string(spec->name),
                               [this, spec, handler, job] { run(*spec, *handler, job->args, job->respond); });
  if (!started)
    job->respond(refused(*spec, RestError(ErrorCode::Internal, "command task failed: the till is shutting down")));
  return true;
}

void Dispatcher::invoke(std::string_view name, json::Value args, Respond respond) const {
  if (!dispatch(name, std::move(args), respond)) respond(rejected_text("Command " + pos_core::text::quoted_part(name) + " not found"));
}

void Dispatcher::run(const CommandSpec& spec, const Handler& handler, const json::Value& args, Respond& respond) const {
  if (!state_present(*managed_, spec.needs)) {
    respond(rejected_text("state not managed for field `" + std::string(state_argument(spec.needs)) +
                          "` on command `" + std::string(spec.name) +
                          "`. You must call `.manage()` before using this command"));
    return;
  }
  Outcome out;
  // Covers the rendering of the contract and the key check as well as the handler, so a throw in
  // these also ends as an internal refusal.
  try {
    const json::Value* described = nullptr;
    if (descriptions_.contains(spec.name)) {
      const Contract& contract = this->contract();
      described = contract.args(spec.name);
      // Arguments that are not an object have no keys to check and go on to the handler as they
      // are.
      if (described && args.is_object()) {
        if (auto unknown = schema::unknown_key(contract.document, *described, args)) {
          respond(rejected_text(unknown_argument(spec.name, *unknown)));
          return;
        }
      }
    }
    // The handler also gets the description of its arguments, or null when the command was wired
    // without one.
    out = handler(*managed_, Args(spec.name, args, described));
  } catch (...) {
    const std::exception_ptr e = std::current_exception();
    pos_core::logging::panic_of("command " + std::string(spec.name), e);
    out = refuse(RestError(ErrorCode::Internal, "command task failed: " + pos_core::logging::describe(e)));
  }
  if (out) {
    respond(Reply{.ok = true, .json = std::move(*out)});
  } else {
    respond(refused(spec, std::move(out).error()));
  }
}

Reply Dispatcher::refused(const CommandSpec& spec, Refusal refusal) const {
  if (auto* text = std::get_if<ShellText>(&refusal)) return rejected_text(text->text);
  RestError e = std::get<RestError>(std::move(refusal));
  // Logging comes before hiding, so the log keeps the real server address while the reply shows
  // the site name. Swapping the two steps would lose the address from the log. Bare errors skip
  // both, and Plain ones are logged but not rewritten.
  if (spec.errors != ErrorPath::Bare) e = logged(std::move(e));
  if (spec.errors == ErrorPath::Hidden) e.message = managed_->hide(e.message);
  return Reply{.ok = false, .json = json::to_string(restaurant_core::error::reply(e))};
}

}  // namespace tavelo_restaurant_lib::commands
