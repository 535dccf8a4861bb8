/*
 * Checks the staff page's address and the exact JSON text of AdminAccess. Both tests compare whole
 * strings, so the order of the keys counts as well as their values.
 */
#include "restaurant_core/admin/access.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::admin {
namespace {

TEST(AdminAccess, StaffPageIsTheGatewaysOrigin) {
  struct Case {
    std::string_view gateway;
    std::string_view page;
  };
  // The cases cover a port that is absent, the default of each scheme, one that must be kept, and
  // text that is no address and leaves the bare path.
  for (const Case& c : {Case{"https://gateway.example.com/api/device/find-site", "https://gateway.example.com/restaurants/staff"},
                        Case{"https://gateway.example.com:443/x", "https://gateway.example.com/restaurants/staff"},
                        Case{"https://gateway.example.com:8443/x", "https://gateway.example.com:8443/restaurants/staff"},
                        Case{"http://gateway.example.com:80/x", "http://gateway.example.com/restaurants/staff"},
                        Case{"not a url", "/restaurants/staff"}}) {
    SCOPED_TRACE(c.gateway);
    EXPECT_EQ(staff_page(c.gateway), c.page);
  }
}

TEST(AdminAccess, WrittenInTheScreensOrder) {
  AdminAccess a{true, views::ManagerApproval{"mgr", "Maha"}, true, false, true, "/restaurants/staff"};
  EXPECT_EQ(pos_core::json::to_string(to_json(a)),
            R"({"granted":true,"manager":{"user":"mgr","fullName":"Maha"},"pinKept":true,"online":false,)"
            R"("available":true,"staffPage":"/restaurants/staff"})");
  // A default value still writes all six keys, with null for the manager and `available` already
  // true.
  EXPECT_EQ(pos_core::json::to_string(to_json(AdminAccess{})),
            R"({"granted":false,"manager":null,"pinKept":false,"online":false,"available":true,"staffPage":""})");
}

}  // namespace
}  // namespace restaurant_core::admin
