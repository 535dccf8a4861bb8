// The restaurant till's expense host: expenses in "rest_expense", their
// categories and suppliers among the restaurant's pulled masters
// ("rest_master"), the settings in the member "expenses" of the restaurant
// settings, the business day counted from the outlet's day start, the open
// day required by the setting "day_open_required" (the JSON value true
// only), the service providers' mode kept out of expenses, and only paired
// devices of type "restaurant_pos" sending expenses through the hub.
//
// `restaurant_of` is the profile's section "restaurant" (JSON null when
// there is none). Restaurant store errors come back as core errors, kind for
// kind. Stateless: one shared instance serves every thread.
#pragma once

#include "pos_core/expenses/host.hpp"

namespace restaurant_core::expenses {

pos_core::json::Value restaurant_of(const pos_core::repo::profile::Profile& profile);

class RestaurantExpenseHost final : public pos_core::expenses::ExpenseHost {
 public:
  std::string_view table() const override { return "rest_expense"; }
  pos_core::expenses::ExpenseSettings settings_of(const pos_core::repo::profile::Profile& profile) const override;
  pos_core::Result<std::optional<pos_core::json::Value>> master(pos_core::db::Connection& conn,
                                                                std::string_view entity,
                                                                std::string_view name) const override;
  pos_core::Result<std::vector<pos_core::json::Value>> masters(pos_core::db::Connection& conn,
                                                               std::string_view entity) const override;
  pos_core::Result<void> delete_master(pos_core::db::Connection& conn, std::string_view entity,
                                       std::string_view name) const override;
  pos_core::Result<void> upsert_master(pos_core::db::Connection& conn, std::string_view entity,
                                       const pos_core::json::Value& record,
                                       pos_core::clock::Instant now) const override;
  bool accepts_device(std::optional<std::string_view> device_type) const override {
    return device_type == "restaurant_pos";
  }
  std::string_view hub_refusal() const override { return "Only a restaurant till records expenses"; }
  // The restaurant settings' "void_approver_roles" ("Restaurant Manager"
  // when none), and the enabled cashier's roles.
  pos_core::Result<std::vector<std::string>> approver_roles(pos_core::db::Connection& conn) const override;
  pos_core::Result<std::vector<std::string>> roles_of(pos_core::db::Connection& conn,
                                                      std::string_view user) const override;
  date::year_month_day business_day(const pos_core::repo::profile::Profile& profile,
                                    const pos_core::clock::Clock& clock,
                                    pos_core::clock::Instant at) const override;
  bool day_open_required(pos_core::db::Connection& conn) const override;
  std::optional<std::string> excluded_mode(const pos_core::repo::profile::Profile& profile) const override;
  std::string_view not_on_server() const override {
    return "Expenses need tavelo_restaurant 0.14 on the server: update it to record expenses on the till";
  }
  std::string_view attach_method() const override { return "tavelo_restaurant.api.expenses.attach_photo"; }
};

}  // namespace restaurant_core::expenses
