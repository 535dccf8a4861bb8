/*
 * Builds the texts of argument refusals and looks up the raw values behind the Args templates.
 */
#include "tavelo_restaurant_lib/commands/args.hpp"

#include <stdexcept>

namespace tavelo_restaurant_lib::commands {

std::string reply_string(std::string_view text) {
  std::string out;
  pos_core::json::write_string(text, out);
  return out;
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

const pos_core::json::Value* Args::raw(std::string_view key) const {
  // Checked before the value is looked up, so a key missing from the description throws even when
  // the caller did not send it.
  if (described_) {
    const pos_core::json::Value* properties = described_->find("properties");
    if (!properties || !properties->find(key))
      throw std::logic_error("the handler of " + std::string(command_) + " reads the argument " + std::string(key) +
                             ", which its description does not name");
  }
  // Arguments that are not an object read as if every key were missing.
  return values_.is_object() ? values_.find(key) : nullptr;
}

std::string Args::missing(std::string_view key) const {
  return "command " + std::string(command_) + " missing required key " + std::string(key);
}

}  // namespace tavelo_restaurant_lib::commands
