/*
 * Checks the finished template as a whole, with plain and awkward device ids.
 */
#include "pos_core/update.hpp"

#include <gtest/gtest.h>

namespace pos_core::update {
namespace {

TEST(UpdateUrlTemplate, TrailingSlashesGoAndTheDeviceIdIsEncoded) {
  EXPECT_EQ(update_url_template_for("https://h//", "m", "a b/c"),
            "https://h/api/method/m?target={{target}}-{{arch}}&current_version={{current_version}}&device_id=a%20b%2Fc");
  // Covers each kept punctuation mark, a two-byte character that becomes two escapes, and a
  // literal percent sign, which must itself turn into %25.
  EXPECT_EQ(update_url_template_for("https://erp.example.com", "tavelo_restaurant.api.update.check",
                                    "Az09-._~\xc3\xa9%"),
            "https://erp.example.com/api/method/tavelo_restaurant.api.update.check?target={{target}}-{{arch}}"
            "&current_version={{current_version}}&device_id=Az09-._~%C3%A9%25");
}

}  // namespace
}  // namespace pos_core::update
