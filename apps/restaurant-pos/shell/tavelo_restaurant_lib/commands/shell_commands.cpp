/*
 * Wires the commands for the log folder and for updating the shell. The handlers use only the log
 * folder and the updater held by `Managed`, not the restaurant state, so they work before a till
 * is set up. Update statuses come from the updater as finished bodies and are passed on without
 * being rebuilt.
 */
#include "tavelo_restaurant_lib/commands/shell_commands.hpp"

#include "pos_core/base/utf8.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/types/status.hpp"

namespace tavelo_restaurant_lib::commands {

using restaurant_core::ErrorCode;
using restaurant_core::RestError;

// The opener is taken by value because it moves into a handler that outlives this call.
void wire_shell_commands(Dispatcher& d, std::string opener) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  const Schema none = object({});
  const Schema status = of<pos_core::types::UpdateStatus>();
  d.wire("log_folder", {.args = none, .answer = text()}, [](const Managed& m, const Args&) -> Outcome {
    // A path may hold bytes that are not UTF-8, which JSON text cannot carry, so they are replaced
    // before the string is written.
    return reply_string(pos_core::utf8::valid(m.log_dir()->string()));
  });
  d.wire("open_log_folder", {.args = none, .answer = null()},
         [opener = std::move(opener)](const Managed& m, const Args&) -> Outcome {
    if (auto opened = log_folder::open_folder(opener, *m.log_dir()); !opened)
      return refuse(RestError(ErrorCode::Internal, "Could not open the log folder: " + opened.error()));
    return reply_null();
  });
  d.wire("update_status", {.args = none, .answer = status},
         [](const Managed& m, const Args&) -> Outcome { return m.updates()->status().body(); });
  d.wire("check_for_update", {.args = none, .answer = status},
         [](const Managed& m, const Args&) -> Outcome { return m.updates()->check().body(); });
  d.wire("download_update", {.args = none, .answer = status}, [](const Managed& m, const Args&) -> Outcome {
    auto status = m.updates()->download();
    // The updater has its own error type, so it is wrapped before it can be refused like a service
    // error.
    if (!status) return refuse(RestError(status.error()));
    return status->body();
  });
  d.wire("install_update", {.args = none, .answer = null()}, [](const Managed& m, const Args&) -> Outcome {
    if (auto done = m.updates()->install_update(); !done) return refuse(RestError(done.error()));
    return reply_null();
  });
}

}  // namespace tavelo_restaurant_lib::commands
