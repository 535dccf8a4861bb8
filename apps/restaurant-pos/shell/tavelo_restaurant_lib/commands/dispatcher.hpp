// The command dispatcher: every named command of the web interfaces comes
// in here, from the window's bridge or the headless core's port, and gets
// exactly one reply.
//
// `dispatch(name, args, respond)` looks the name up in the table
// (table.hpp). A name that is not there gives false and leaves `respond`
// unanswered; `invoke` answers it with the JSON string
// "Command NAME not found". `shell_info` is answered at once, on the calling
// thread, with {"appVersion","platform","mode","backendReady"}. A command
// without a handler yet is answered at once with
// {"code":"unavailable","message":"NAME is not available yet"}. Every other
// command runs as its own task on the runner (the task pool), never on the
// caller's thread, so replies come in the order the handlers finish.
//
// In the task: the state the command takes must be registered (else the
// JSON string "state not managed for field `state` on command `NAME`. You
// must call `.manage()` before using this command"); then the handler runs
// with the shell state and the arguments (args.hpp) and its result is the
// reply. A refusal is answered:
//   - the shell's text (argument decoding) as a JSON string;
//   - a restaurant error as {"code","message"}, by the command's error path:
//     Hidden and Plain errors pass `logged` (an internal one is logged at
//     error as "command failed: " + its text, addresses included), Hidden
//     ones then have server addresses replaced by site names; Bare ones are
//     answered as they are.
// A handler that throws is a bug: logged as a panic and answered internal
// "command task failed: " + what it said.
//
// Every command is wired with its description (pos_core::json::schema::Call:
// its arguments and its answer, written beside its handler); the dispatcher
// describes `shell_info` itself. Before a described command's handler runs,
// an argument key that its description does not name (at any depth) is
// refused with the shell's text
//   Unknown argument "KEY" for NAME; expected A, B
// ("; it takes no arguments" when it takes none), and a handler that reads a
// key its description does not name is a bug. `contract()` renders the
// descriptions once (contract.hpp).
//
// Handlers are wired once, at start-up, before the first command arrives;
// wiring a name that is not in the table is a bug (std::logic_error).
//
// Thread safety: after wiring, `dispatch` and `invoke` may be called from
// any thread at once and never block; the dispatcher keeps no state between
// calls. `respond` may be called on any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/schema.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "tavelo_restaurant_lib/commands/args.hpp"
#include "tavelo_restaurant_lib/commands/contract.hpp"
#include "tavelo_restaurant_lib/commands/managed.hpp"
#include "tavelo_restaurant_lib/commands/table.hpp"

namespace tavelo_restaurant_lib::commands {

// One reply: the JSON text of the result (ok) or of the error value.
struct Reply {
  bool ok = true;
  std::string json;
  bool operator==(const Reply&) const = default;
};

using Respond = std::move_only_function<void(Reply)>;
using Handler = std::function<Outcome(const Managed&, const Args&)>;
// Runs a task on another thread; false when it cannot (shutting down).
using Runner = std::function<bool(std::string name, std::move_only_function<void()> task)>;

// Returns the error unchanged; an internal one is first logged at error,
// target tavelo_restaurant_lib::commands, as "command failed: " + its text.
restaurant_core::RestError logged(restaurant_core::RestError error);

// The {"code":"unavailable",…} reply of a command not wired yet.
Reply unavailable(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<const Managed> managed, Runner runner);

  void wire(std::string_view name, pos_core::json::schema::Call description, Handler handler);
  // Without a description (tests of the dispatcher itself): its arguments
  // are not checked.
  void wire(std::string_view name, Handler handler);
  bool wired(std::string_view name) const;
  // The description of a wired command (shell_info's included), or nullptr.
  const pos_core::json::schema::Call* description(std::string_view name) const;
  // The descriptions of the wired commands rendered, once, on first use.
  const Contract& contract() const;
  // The wired names in table order.
  std::vector<std::string_view> wired_names() const;

  bool dispatch(std::string_view name, pos_core::json::Value args, Respond& respond) const;
  void invoke(std::string_view name, pos_core::json::Value args, Respond respond) const;

  const Managed& managed() const { return *managed_; }

 private:
  void run(const CommandSpec& spec, const Handler& handler, const pos_core::json::Value& args,
           Respond& respond) const;
  Reply refused(const CommandSpec& spec, Refusal refusal) const;
  Reply shell_info() const;

  std::shared_ptr<const Managed> managed_;
  Runner runner_;
  std::map<std::string_view, Handler> handlers_;
  std::map<std::string_view, pos_core::json::schema::Call> descriptions_;
  mutable std::once_flag contract_once_;
  mutable std::unique_ptr<const Contract> contract_;
};

}  // namespace tavelo_restaurant_lib::commands
