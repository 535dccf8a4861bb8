// Form-encoded texts ("a=1&b=x+y%21"), as query strings and posted HTML
// forms carry them: `form_pairs` gives every name and value in order,
// decoded ("+" a space, "%XX" its byte; a "%" without two hexadecimal
// digits stays as it is); `form_value` the first value of one name, none
// when it is absent.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavelo_testing {

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view text);

std::optional<std::string> form_value(std::string_view text, std::string_view name);

}  // namespace tavelo_testing
