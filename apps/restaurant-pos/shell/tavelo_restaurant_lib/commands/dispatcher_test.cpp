/*
 * Tests of the command dispatcher: which names it knows, where a handler runs, how arguments are
 * decoded and what text a caller gets back for each kind of failure. The fixture joins a
 * Dispatcher to a task pool and to a Managed that starts with no state registered, so a test first
 * registers what its commands need, then wires handlers, then sends calls. `call` turns the
 * callback style of `invoke` into a blocking one by way of a promise. Replies are compared as
 * whole JSON text, so wording and key order are part of what is fixed here.
 */
#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include "pos_core/app/task_pool.hpp"
#include "tavelo_restaurant_lib/commands/order_commands.hpp"
#include "tavelo_restaurant_lib/commands/setup_commands.hpp"
#include "tavelo_restaurant_lib/commands/shell_commands.hpp"
#include "tavelo_restaurant_lib/commands/staff_commands.hpp"
#include "tavelo_restaurant_lib/commands/status_commands.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

namespace json = pos_core::json;
using restaurant_core::ErrorCode;
using restaurant_core::RestError;
using namespace std::chrono_literals;

// The 126 commands of the interface, as the web screens call them.
const std::vector<std::string_view> kInterfaceCommands = {
    "shell_info", "log_folder", "open_log_folder", "check_for_update", "download_update", "install_update",
    "update_status", "get_order", "list_orders", "order_create", "order_update", "order_close", "order_set_pricing",
    "menu_prices", "quote_bill", "print_bill", "print_receipt", "settle_bill", "order_receipts", "order_owners",
    "override_order_hold", "override_bill_hold", "reserve_bill_part", "release_bill_part", "order_fire", "order_void",
    "order_transfer", "copy_hub_printers", "installed_printers", "print_options", "printer_paper_status",
    "printer_presets", "printer_settings", "printers_status", "save_print_options", "save_printer_settings",
    "test_print", "kitchen_printers", "kitchen_queue", "kot_print_queue", "print_order_kots", "reprint_all_kot_slips",
    "reprint_kot_slip", "retry_kot_prints", "sync_now", "sync_problems", "retry_sync_event", "retry_all_sync_events",
    "dismiss_sync_event", "close_day", "continue_open_day", "day_closes", "day_open_status", "day_report",
    "day_status", "open_day", "sales_report", "admin_access", "admin_data", "admin_get_item", "admin_item_image",
    "admin_providers", "admin_save_item", "admin_save_item_image", "admin_save_provider", "admin_save_table",
    "admin_unlock", "item_images", "manager_access", "settings_unlock", "size_options", "confirm_device",
    "device_pairing_code", "device_repair_code", "device_types", "discover_hubs", "hub_disable", "hub_enable",
    "hub_status", "kds_pairing_code", "outlet_hub", "pair_with_hub", "paired_devices", "paired_screens", "probe_hub", "rename_device",
    "repair_hub_link", "reset_to_pair", "revoke_device", "revoke_screen", "unpair_from_hub", "outlet_snapshot", "outlet_version",
    "qr_approve", "qr_done", "qr_list", "qr_quote", "qr_reject", "approve_credit", "bill_credit_customer", "cancel_credit_bill",
    "create_credit_customer", "credit_account", "credit_bills", "credit_candidates", "credit_customers",
    "credit_receipts", "enable_credit_customer", "print_credit_cancel", "print_credit_receipt", "quote_credit_cancel",
    "receive_credit_payment", "expense_add", "expense_delete", "expense_edit", "expense_list", "expense_quote",
    "expense_setup", "app_status", "list_staff", "lock", "pin_check", "reset_device", "server_directory",
    "setup_find_site", "setup_register", "sign_in_again", "unlock", "verify_manager_pin",
};

// The commands with a handler in this build, in table order; every other
// one answers that it is not available yet.
const std::vector<std::string_view> kWired = {
    "shell_info",     "log_folder",  "open_log_folder", "check_for_update", "download_update", "install_update",
    "update_status",  "get_order",   "list_orders",     "order_create",     "order_update",    "order_close",
    "order_fire",     "order_void",  "order_transfer",  "sync_now",         "sync_problems",   "retry_sync_event",
    "retry_all_sync_events", "dismiss_sync_event",      "manager_access",   "settings_unlock",
    "hub_status",     "outlet_snapshot", "outlet_version", "app_status",   "list_staff",      "lock",
    "pin_check",      "reset_device", "server_directory", "setup_find_site", "setup_register", "sign_in_again",
    "unlock",         "verify_manager_pin",
};

class DispatcherTest : public ::testing::Test {
 protected:
  std::shared_ptr<pos_core::app::TaskPool> pool_ = std::make_shared<pos_core::app::TaskPool>(4);
  std::shared_ptr<Managed> managed_ = std::make_shared<Managed>(Mode::Pos, "0.11.2");
  // True makes the poster below return false without taking the task.
  bool refuse_tasks_ = false;
  // The poster captures `this` and reads `refuse_tasks_` and `pool_` on each post, so the
  // dispatcher is declared last: it is built after them and destroyed before them.
  Dispatcher dispatcher_{managed_, [this](std::string name, std::move_only_function<void()> task) {
                           if (refuse_tasks_) return false;
                           return pool_->post(std::move(name), std::move(task));
                         }};

  // The reply of one call, waited for at most 10 s.
  Reply call(std::string_view name, std::string_view args = "{}") {
    // Shared between this frame and the callback: after a timeout `call` returns while the task
    // may still be running, and a late `set_value` must find the promise alive. A second answer to
    // the same call would make `set_value` throw.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    dispatcher_.invoke(name, tavelo_testing::parsed(args), [promise](Reply r) { promise->set_value(std::move(r)); });
    // A call that is not answered becomes a failed reply, so the test fails on a comparison
    // instead of hanging.
    if (reply.wait_for(10s) != std::future_status::ready) return Reply{.ok = false, .json = "\"no reply\""};
    return reply.get();
  }

  // The form of a failure that carries a code. `code` is pushed before `message` because the
  // comparison is on the serialised text.
  static Reply error_of(std::string_view code, std::string_view message) {
    json::Value v = json::Value::object();
    v.push_member("code", code);
    v.push_member("message", message);
    return Reply{.ok = false, .json = json::to_string(v)};
  }
  // The other failure form, a bare JSON string without a code. The tests expect it for an unknown
  // name, a malformed argument and a state that is not registered.
  static Reply text_of(std::string_view text) { return Reply{.ok = false, .json = reply_string(text)}; }
};

TEST_F(DispatcherTest, TheTableHoldsExactlyTheInterfacesCommands) {
  std::vector<std::string_view> names;
  for (const CommandSpec& c : command_table()) names.push_back(c.name);
  EXPECT_EQ(names.size(), kCommandCount);
  // A set drops repeats, so its size equals that of the vector just when no name occurs twice.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size()) << "a name twice";
  // Sorted copies keep the order of the table out of the comparison; a difference then means a
  // missing or an extra name.
  auto sorted = names;
  auto expected = kInterfaceCommands;
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
}

TEST_F(DispatcherTest, TheShellWiresItsCommandsAndNothingElse) {
  wire_shell_commands(dispatcher_);
  wire_order_commands(dispatcher_);
  wire_status_commands(dispatcher_);
  wire_staff_commands(dispatcher_);
  wire_setup_commands(dispatcher_);
  // Compared by position, so a handler added to one of these five groups needs its name put into
  // `kWired` at its place in the table.
  EXPECT_EQ(dispatcher_.wired_names(), kWired);
  // 129 names less the 36 wired ones. Wiring one more command brings the difference to 92, so this
  // number changes together with `kWired`.
  EXPECT_EQ(kInterfaceCommands.size() - kWired.size(), 93u);
  for (std::string_view name : kInterfaceCommands) {
    if (std::find(kWired.begin(), kWired.end(), name) != kWired.end()) continue;
    SCOPED_TRACE(name);
    // No state is registered in this test, and a command without a handler must still answer that
    // it is unavailable.
    EXPECT_EQ(call(name), error_of("unavailable", std::string(name) + " is not available yet"));
  }
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Near misses by case, trailing space, separator, empty name and prefix. The name is echoed
  // untouched, so the empty one leaves two spaces in the middle of the message.
  for (std::string_view name : {"Order_create", "order_create ", "order-create", "ORDER_CREATE", "", "order"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name), text_of("Command " + std::string(name) + " not found"));
  }
}

// `shell_info` is answered here without a `wire` call, by the dispatcher itself. `where` and `got`
// are read right after `dispatch` with no waiting, which works because the callback has already
// run when it returns.
TEST_F(DispatcherTest, ShellInfoIsAnsweredOnTheCallersThread) {
  Respond respond = [](Reply) {};
  std::optional<Reply> got;
  std::thread::id where;
  Respond capture = [&](Reply r) {
    where = std::this_thread::get_id();
    got = std::move(r);
  };
  ASSERT_TRUE(dispatcher_.dispatch("shell_info", json::Value::object(), capture));
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_EQ(got, (Reply{true, R"({"appVersion":"0.11.2","platform":"linux","mode":"pos","backendReady":true})"}));
  // The return value tells whether the name is known: one extra letter gives false.
  EXPECT_FALSE(dispatcher_.dispatch("shell_infos", json::Value::object(), respond));

  auto kds = std::make_shared<Managed>(Mode::Kds, "0.11.2");
  // This poster takes no task, so an answer shows that `shell_info` does not depend on it. `got`
  // still holds the first reply, and the mode "kds" proves that it was replaced.
  Dispatcher other(kds, [](std::string, std::move_only_function<void()>) { return false; });
  Respond k = [&](Reply r) { got = std::move(r); };
  other.dispatch("shell_info", json::Value::object(), k);
  EXPECT_EQ(got->json, R"({"appVersion":"0.11.2","platform":"linux","mode":"kds","backendReady":true})");
}

TEST_F(DispatcherTest, ArgumentsAreDecodedByTheirKeys) {
  managed_->manage_state(std::make_shared<AppState>());
  // Echoes both decoded arguments, so each reply shows what the handler saw: the payload as JSON,
  // a bar, then the note or "-" when there is none. The result is not valid JSON as a whole; the
  // dispatcher passes it on as it stands.
  dispatcher_.wire("order_create", [](const Managed&, const Args& a) -> Outcome {
    auto payload = a.required<json::Value>("payload");
    if (!payload) return std::unexpected(payload.error());
    auto note = a.optional<std::string>("orderLocalId");
    if (!note) return std::unexpected(note.error());
    return json::to_string(*payload) + "|" + note->value_or("-");
  });
  EXPECT_EQ(call("order_create", "{}"),
            text_of("invalid args `payload` for command `order_create`: command order_create missing required key "
                    "payload"));
  // `payload` decodes here, so the refusal comes from the second argument. A wrong type is refused
  // even for an optional key.
  EXPECT_EQ(call("order_create", R"({"payload":{"a":1},"orderLocalId":5})"),
            text_of("invalid args `orderLocalId` for command `order_create`: invalid type: integer `5`, expected a "
                    "string"));
  // Null counts as absent for an optional key, and the unknown key `extra` is ignored.
  EXPECT_EQ(call("order_create", R"({"payload":{"a":1},"orderLocalId":null,"extra":true})"),
            (Reply{true, R"({"a":1}|-)"}));
  // A required json::Value needs its key to be present, but null is accepted as its value.
  EXPECT_EQ(call("order_create", R"({"payload":null})"), (Reply{true, "null|-"}));
  // An array has no keys, so it is answered like an empty object: the required key is reported
  // missing.
  EXPECT_EQ(call("order_create", R"([1,2])"),
            text_of("invalid args `payload` for command `order_create`: command order_create missing required key "
                    "payload"));
}

// The refusal names what is lacking: `state` for the AppState, `updates` for the update manager,
// `dir` for the log folder. `ran` stays false because the check comes before the handler.
TEST_F(DispatcherTest, AStateNotYetRegisteredIsRefused) {
  bool ran = false;
  dispatcher_.wire("app_status", [&](const Managed&, const Args&) -> Outcome {
    ran = true;
    return reply_null();
  });
  wire_shell_commands(dispatcher_);
  EXPECT_EQ(call("app_status"), text_of("state not managed for field `state` on command `app_status`. You must call "
                                        "`.manage()` before using this command"));
  EXPECT_EQ(call("update_status"), text_of("state not managed for field `updates` on command `update_status`. You "
                                           "must call `.manage()` before using this command"));
  EXPECT_EQ(call("log_folder"), text_of("state not managed for field `dir` on command `log_folder`. You must call "
                                        "`.manage()` before using this command"));
  EXPECT_FALSE(ran);
}

TEST_F(DispatcherTest, FailuresAnswerCodeAndMessageByTheCommandsPath) {
  tavelo_testing::LogCapture log;
  // State and log folder are registered so that the refusal tested above cannot take the place of
  // the handlers' own failures.
  managed_->manage_state(std::make_shared<AppState>());
  managed_->manage_log_dir("/nowhere");
  auto names = std::make_shared<restaurant_core::sites::SiteNames>();
  // The `sync_now` reply below depends on this pairing of address and name.
  names->learn({{"https://erp.example.com", "Riyadh Site"}});
  managed_->use_site_names(names);

  const std::string with_address = "server said no at https://erp.example.com/api/method/x";
  // The error is captured by value and copied into each refusal, so the handler does not refer to
  // the temporary it was made from and can answer more than once.
  auto failing = [](RestError e) { return [e](const Managed&, const Args&) -> Outcome { return refuse(e); }; };
  dispatcher_.wire("app_status",
                   failing(RestError(ErrorCode::NotConfigured, "Set up this till with an outlet first")));
  dispatcher_.wire("sync_now", failing(RestError(ErrorCode::Internal, with_address)));
  dispatcher_.wire("open_log_folder", failing(RestError(ErrorCode::Internal, with_address)));

  EXPECT_EQ(call("app_status"), error_of("not_configured", "Set up this till with an outlet first"));
  // The same error gets two answers: for `sync_now` the whole URL, path included, gives way to the
  // site's name, while `open_log_folder` keeps it. The log lines hold the raw address for both.
  EXPECT_EQ(call("sync_now"), error_of("internal", "server said no at Riyadh Site"));
  EXPECT_EQ(call("open_log_folder"), error_of("internal", with_address));
  const auto lines = log.matching("command failed: ");
  // Three calls failed but two lines are expected: the not-configured refusal is answered without
  // being logged, which the last check confirms by its message.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_NE(line.find(" ERROR tavelo_restaurant_lib::commands: command failed: " + with_address), std::string::npos)
        << line;
  }
  EXPECT_FALSE(log.contains("Set up this till"));
}

// A host that does nothing, so an update manager can be registered.
class IdleHost final : public updates::UpdateHost {
 public:
  // An empty optional inside a successful result: having no endpoint is not an error.
  pos_core::Result<std::optional<pos_core::device::update::UpdateEndpoint>> update_endpoint() const override {
    return std::optional<pos_core::device::update::UpdateEndpoint>{};
  }
  bool is_online() const override { return false; }
  std::expected<void, std::string> emit(std::string_view, const std::string&) const override { return {}; }
  bool settlement_running() const override { return false; }
  // Drops the work it is given, so nothing handed to this host runs in the background.
  void spawn(std::function<void()>) const override {}
  bool pause(std::chrono::seconds, std::stop_token) const override { return false; }
  void restart() const override {}
  void log(updates::LogLevel, std::string_view, const std::vector<updates::LogField>&) const override {}
};

TEST_F(DispatcherTest, UpdateStatusFailuresAreAnsweredBare) {
  tavelo_testing::LogCapture log;
  // Without a registered manager `update_status` would be refused for its `updates` field and the
  // handler would not run.
  managed_->manage_updates(updates::UpdateManager::create(std::make_shared<IdleHost>(),
                                                          std::make_shared<pos_core::clock::SystemClock>(), {}));
  const std::string with_address = "no answer from https://erp.example.com/api/method/x";
  dispatcher_.wire("update_status", [&](const Managed&, const Args&) -> Outcome {
    return refuse(RestError(ErrorCode::Internal, with_address));
  });
  dispatcher_.wire("check_for_update", [&](const Managed&, const Args&) -> Outcome {
    return refuse(RestError(ErrorCode::Internal, with_address));
  });
  EXPECT_EQ(call("update_status"), error_of("internal", with_address));
  // Has to come before the next call, which does log such a line. `update_status` passes its
  // message through unchanged and unlogged; `check_for_update` fails in the same way, but its
  // address is replaced, and as no site names are set here a general phrase stands in.
  EXPECT_FALSE(log.contains("command failed"));
  EXPECT_EQ(call("check_for_update"), error_of("internal", "no answer from the ERPNext site"));
  EXPECT_TRUE(log.contains("command failed: " + with_address));
}

TEST_F(DispatcherTest, SlowCommandsRunSideBySide) {
  managed_->manage_state(std::make_shared<AppState>());
  std::latch both(2);
  auto meet = [&](const Managed&, const Args& a) -> Outcome {
    // The latch opens when the second handler counts itself in, whichever of the two that is.
    both.count_down();
    // Each waits for the other: only commands running at once both finish.
    const bool met = both.try_wait() || [&] {
      // Polls instead of blocking in `wait`, so that commands run one after the other fail and do
      // not hang. 1000 rounds of 5 ms make about 5 s, within the 10 s of `call`, so "ran alone"
      // still reaches the test. The closing `try_wait` covers a partner that arrives during the
      // last pause.
      for (int i = 0; i < 1000 && !both.try_wait(); ++i) std::this_thread::sleep_for(5ms);
      return both.try_wait();
    }();
    if (!met) return refuse(RestError(ErrorCode::Internal, "ran alone"));
    // One handler serves both names; the echoed command shows that each caller got its own answer.
    return reply_string(a.command());
  };
  dispatcher_.wire("day_status", meet);
  dispatcher_.wire("sync_now", meet);
  // `call` blocks, so each one needs a thread of its own. `launch::async` rules out a deferred
  // start, which would put off each call until its `get` and make the two run in turn.
  auto first = std::async(std::launch::async, [&] { return call("day_status"); });
  auto second = std::async(std::launch::async, [&] { return call("sync_now"); });
  EXPECT_EQ(first.get(), (Reply{true, "\"day_status\""}));
  EXPECT_EQ(second.get(), (Reply{true, "\"sync_now\""}));
}

// An exception leaving a handler becomes an ordinary internal failure, so the caller still gets an
// answer. The reply carries the exception's text, and the log line adds the command's name.
TEST_F(DispatcherTest, AHandlerThatThrowsIsAnInternalFailure) {
  tavelo_testing::LogCapture log;
  managed_->manage_state(std::make_shared<AppState>());
  dispatcher_.wire("sync_now", [](const Managed&, const Args&) -> Outcome { throw std::runtime_error("boom"); });
  EXPECT_EQ(call("sync_now"), error_of("internal", "command task failed: boom"));
  EXPECT_TRUE(log.contains("panic: command sync_now: boom"));
}

TEST_F(DispatcherTest, ACommandThatCannotStartIsAnswered) {
  tavelo_testing::LogCapture log;
  managed_->manage_state(std::make_shared<AppState>());
  dispatcher_.wire("sync_now", [](const Managed&, const Args&) -> Outcome { return reply_null(); });
  // From here on the poster returns false and the handler does not run. The dispatcher must still
  // answer, or `call` would run into its timeout.
  refuse_tasks_ = true;
  EXPECT_EQ(call("sync_now"), error_of("internal", "command task failed: the till is shutting down"));
}

TEST_F(DispatcherTest, WiringANameOutsideTheTableIsABug) {
  // A name that is not in the table throws while wiring, so a misspelt one shows before a call
  // arrives.
  EXPECT_THROW(dispatcher_.wire("order_teleport", [](const Managed&, const Args&) -> Outcome { return reply_null(); }),
               std::logic_error);
  // `shell_info` is in the table, yet it takes no handler from outside because the dispatcher
  // answers it itself.
  EXPECT_THROW(dispatcher_.wire("shell_info", [](const Managed&, const Args&) -> Outcome { return reply_null(); }),
               std::logic_error);
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
