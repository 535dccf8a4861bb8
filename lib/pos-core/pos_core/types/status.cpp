/*
 * Writes an updater status as JSON text using its record table.
 */
#include "pos_core/types/status.hpp"

namespace pos_core::types {

std::string UpdateStatus::body() const { return json::to_text(*this); }

}  // namespace pos_core::types
