// The description type of schema.hpp, declared for headers that only name
// it (a record table's `.described(&fn)`, a view's `..._schema()`).
#pragma once

namespace pos_core::json::schema {

class Schema;
// A type's own description (schema.hpp).
template <class T>
struct Describe;

// The plain descriptions a field may name with .described.
Schema text();
Schema decimal();
Schema boolean();
Schema number();
// A list of texts.
Schema texts();

}  // namespace pos_core::json::schema
