// The names the devices of one outlet hub go by: one name, one device, so
// that no list, bill or refusal of the outlet names two devices alike.
//
// - `same_name`: two names are one when equal after trimming, ignoring
//   ASCII case.
// - `names_in_use`: the hub's own name (when it has one) and those of the
//   devices paired with it and not removed (`hub_terminal`), leaving out the
//   row `except_terminal` (a device being renamed keeps its own name free).
// - `in_use`: whether a name is one of the names given (`same_name`).
// - `free_device_name`: the first of "Counter 1", "Counter 2", ... that no
//   name in use is; of n names at most n such numbers are taken, so one of
//   the first n + 1 is free.
// - `name_taken`: the refusal of a name in use, offering a free one:
//   "Another device of this outlet hub is named "<name>": choose another
//   name, such as "<free>"".
//
// Pure apart from `names_in_use`, a read over the caller's connection
// (database failures: Internal "database error: "); safe from any thread.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/db/connection.hpp"

namespace pos_core::hub::device_names {

inline bool same_name(std::string_view a, std::string_view b) {
  return text::ascii_lower(text::trim(a)) == text::ascii_lower(text::trim(b));
}

inline Result<std::vector<std::string>> names_in_use(db::Connection& conn, const std::optional<std::string>& hub_name,
                                                     std::string_view except_terminal = {}) {
  std::vector<std::string> names;
  if (hub_name && !text::is_blank(*hub_name)) names.push_back(*hub_name);
  auto st = TRY(conn.prepare("SELECT name FROM hub_terminal WHERE revoked = 0 AND terminal_id <> ?1"));
  TRY(st.bind(1, except_terminal));
  while (TRY(st.step())) names.push_back(st.text(0));
  return names;
}

inline bool in_use(const std::vector<std::string>& taken, std::string_view name) {
  return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return same_name(t, name); });
}

inline std::string free_device_name(const std::vector<std::string>& taken) {
  for (std::size_t n = 1; n <= taken.size(); ++n) {
    std::string name = "Counter " + std::to_string(n);
    if (!in_use(taken, name)) return name;
  }
  return "Counter " + std::to_string(taken.size() + 1);
}

inline std::string name_taken(std::string_view name, const std::vector<std::string>& taken) {
  return "Another device of this outlet hub is named \"" + std::string(name) + "\": choose another name, such as \"" +
         free_device_name(taken) + "\"";
}

}  // namespace pos_core::hub::device_names
