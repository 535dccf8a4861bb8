/*
 * Builds the records and settings of a sample restaurant outlet as JSON values and puts them on a
 * fake ERP server for a till to pull. The record builders draw on a few constant tables (groups,
 * menu, stations, providers), so codes, group names and price lists agree from one record type to
 * the next. `records_with` gathers them under their entity names, while `demo_bootstrap` and
 * `demo_restaurant_settings` give the till's configuration. The `DemoSite` constructor hands all
 * of this over in a fixed order: the server, the sync methods, then the device API on top.
 * `enable_control` adds paths through which a running site can be taken down, told to refuse a
 * document, or asked what it has received.
 */
#include "tavelo_testing/demo_outlet.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <functional>
#include <utility>

#include "pos_core/json/canonical.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/demo_guest_page.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;
using json::Value;

namespace {

// Fixed instead of read from the clock, so a record's stamp is the same on each run. The customers
// do not use it: `demo_customers` writes its own, earlier time.
constexpr std::string_view kModified = "2026-12-01 09:00:00";
// The server's PIN hashes of the demo staff: fewer rounds than a real site's,
// so that the first unlock of a fresh till is quick.
constexpr std::uint32_t kDemoPinRounds = 20'000;

// Also takes texts filled in by fmt from the tables below, and fmt does not escape JSON. A quote
// or backslash in a table's name would therefore make the text invalid and end the process here.
Value parsed(std::string_view text) {
  auto v = json::parse(text);
  if (!v) std::abort();  // the texts below are fixed
  return std::move(*v);
}

Value texts(const std::vector<std::string>& list) {
  Value out = Value::array();
  for (const auto& t : list) out.push(Value(t));
  return out;
}

// `name` is the key that MenuItem::group refers to, and `station` must be spelled exactly as a
// name in `kStations`, or no station lists the group and its dishes.
struct Group {
  const char* name;
  const char* name_ar;
  const char* station;
};

// The order matters: `item_groups` derives each group's tree position from its index, and the
// bootstrap's profile lists the groups in the same order.
constexpr Group kGroups[] = {
    {"Drinks", "المشروبات", "Drinks Bar"},  {"Starters", "المقبلات", "Hot Kitchen"},
    {"Salads", "السلطات", "Cold Kitchen"}, {"Mains", "الأطباق الرئيسية", "Hot Kitchen"},
    {"Grills", "المشاوي", "Hot Kitchen"},  {"Desserts", "الحلويات", "Cold Kitchen"},
};

// `code` ties a dish to its price, translation and modifier links. `rate` is text and must be a
// whole number: `channel_prices` reads it with atoi, which would take "14.50" as 14.
struct MenuItem {
  const char* code;
  const char* name;
  const char* name_ar;
  const char* group;
  const char* rate;  // SAR, VAT excluded
};

// One row here is enough to give a dish its item, its price, its translation, a price per provider
// and a place at its group's station. Modifier choices are the exception: they are linked by code
// in `item_modifiers`.
constexpr MenuItem kMenu[] = {
    {"KARAK-CHAI", "Karak Chai", "شاي كرك", "Drinks", "6"},
    {"ARABIC-COFFEE", "Arabic Coffee", "قهوة عربية", "Drinks", "9"},
    {"LIME-MINT", "Lime Mint", "ليمون بالنعناع", "Drinks", "14"},
    {"FRESH-ORANGE", "Fresh Orange Juice", "عصير برتقال طازج", "Drinks", "16"},
    {"LABAN", "Laban", "لبن", "Drinks", "5"},
    {"WATER", "Water", "ماء", "Drinks", "3"},
    {"HUMMUS", "Hummus", "حمص", "Starters", "15"},
    {"MUTABBAL", "Mutabbal", "متبل", "Starters", "15"},
    {"FALAFEL", "Falafel", "فلافل", "Starters", "12"},
    {"SAMBOUSA", "Cheese Sambousa", "سمبوسة جبن", "Starters", "14"},
    {"LENTIL-SOUP", "Lentil Soup", "شوربة عدس", "Starters", "11"},
    {"FATTOUSH", "Fattoush", "فتوش", "Salads", "18"},
    {"TABBOULEH", "Tabbouleh", "تبولة", "Salads", "17"},
    {"ROCCA-SALAD", "Rocca Salad", "سلطة جرجير", "Salads", "19"},
    {"GREEK-SALAD", "Greek Salad", "سلطة يونانية", "Salads", "21"},
    {"CHICKEN-MANDI", "Chicken Mandi", "مندي دجاج", "Mains", "38"},
    {"LAMB-KABSA", "Lamb Kabsa", "كبسة لحم", "Mains", "55"},
    {"CHICKEN-MAJBOOS", "Chicken Majboos", "مجبوس دجاج", "Mains", "36"},
    {"SHRIMP-SAYADIYA", "Shrimp Sayadiya", "صيادية روبيان", "Mains", "62"},
    {"VEG-BIRYANI", "Vegetable Biryani", "برياني خضار", "Mains", "29"},
    {"MOLOKHIA", "Molokhia with Rice", "ملوخية مع أرز", "Mains", "31"},
    {"SHISH-TAWOOK", "Shish Tawook", "شيش طاووق", "Grills", "42"},
    {"LAMB-KEBAB", "Lamb Kebab", "كباب لحم", "Grills", "48"},
    {"MIXED-GRILL", "Mixed Grill", "مشاوي مشكلة", "Grills", "79"},
    {"GRILLED-HAMMOUR", "Grilled Hammour", "هامور مشوي", "Grills", "68"},
    {"LAMB-CHOPS", "Lamb Chops", "ريش غنم", "Grills", "85"},
    {"KUNAFA", "Kunafa", "كنافة", "Desserts", "22"},
    {"UMM-ALI", "Umm Ali", "أم علي", "Desserts", "20"},
    {"BASBOUSA", "Basbousa", "بسبوسة", "Desserts", "16"},
    {"DATE-CAKE", "Date Cake", "كيكة التمر", "Desserts", "18"},
};

// The reference points into the static table, so it stays valid. A name no group has ends the
// process, so a misspelt group in `kMenu` shows as soon as the stations are built.
const Group& group_of(std::string_view name) {
  for (const Group& g : kGroups)
    if (name == g.name) return g;
  std::abort();
}

// The items carry no price; `prices` gives it in a record of its own, matched by item code and the
// unit "Nos", which is each item's one unit.
std::vector<Value> items() {
  std::vector<Value> out;
  for (const MenuItem& m : kMenu) {
    Value it = Value::object();
    it.push_member("item_code", m.code);
    it.push_member("item_name", m.name);
    it.push_member("item_name_ar", m.name_ar);
    it.push_member("item_group", m.group);
    it.push_member("stock_uom", "Nos");
    it.push_member("is_stock_item", 0);
    it.push_member("barcodes", Value::array());
    it.push_member("uoms", parsed(R"([{"uom":"Nos","conversion_factor":"1"}])"));
    it.push_member("modified", std::string(kModified));
    out.push_back(std::move(it));
  }
  return out;
}

std::vector<Value> prices() {
  std::vector<Value> out;
  // Doubled braces are fmt's way to write a literal brace. The rate stays a JSON string:
  // KARAK-CHAI becomes "PRICE-KARAK-CHAI" with "price_list_rate":"6".
  for (const MenuItem& m : kMenu)
    out.push_back(parsed(fmt::format(
        R"({{"name":"PRICE-{0}","item_code":"{0}","uom":"Nos","price_list_rate":"{1}","currency":"SAR","modified":"{2}"}})",
        m.code, m.rate, kModified)));
  return out;
}

std::vector<Value> item_groups() {
  std::vector<Value> out;
  // The groups form a nested set: a parent's lft and rgt enclose those of its children. With six
  // groups the root spans 1 to 14, Drinks (i = 0) takes 2 and 3, and Desserts (i = 5) takes 12 and
  // 13. The bounds follow from the table's size, so a new group needs no change here.
  const int n = static_cast<int>(std::size(kGroups));
  out.push_back(parsed(fmt::format(
      R"({{"name":"All Item Groups","item_group_name_ar":"كل مجموعات الأصناف","lft":1,"rgt":{},"modified":"{}"}})", 2 * n + 2,
      kModified)));
  for (int i = 0; i < n; ++i)
    out.push_back(parsed(fmt::format(
        R"({{"name":"{}","item_group_name_ar":"{}","parent_item_group":"All Item Groups","lft":{},"rgt":{},"modified":"{}"}})",
        kGroups[i].name, kGroups[i].name_ar, 2 * i + 2, 2 * i + 3, kModified)));
  return out;
}

std::vector<Value> cashiers() {
  std::vector<Value> out;
  for (const DemoMember& m : demo_staff()) {
    Value c = Value::object();
    c.push_member("name", m.user);
    c.push_member("full_name", m.full_name);
    c.push_member("enabled", 1);
    // A member without a PIN gets a null hash, not the hash of an empty text. The hashes are
    // worked out anew on each call, which is why the number of rounds also counts when the site
    // starts.
    c.push_member("pin_hash", m.pin.empty() ? Value() : Value(server_pin_hash(m.pin, kDemoPinRounds)));
    c.push_member("modified", std::string(kModified));
    c.push_member("roles", texts(m.roles));
    out.push_back(std::move(c));
  }
  return out;
}

// The names "Ground" and "Roof" are the keys that the sections and tables refer to in their
// "floor" member.
std::vector<Value> floors() {
  return {parsed(R"({"name":"Ground","floor_name":"Ground floor","floor_name_ar":"الطابق الأرضي","sort_order":1})"),
          parsed(R"({"name":"Roof","floor_name":"Roof terrace","floor_name_ar":"السطح","sort_order":2})")};
}

// Both sections lie on the ground floor; the roof has none, so its tables carry no "section"
// member.
std::vector<Value> sections() {
  return {parsed(R"({"name":"Window","section_name":"Window","section_name_ar":"النافذة","floor":"Ground","sort_order":1})"),
          parsed(R"({"name":"Family","section_name":"Family","section_name_ar":"العائلات","floor":"Ground","sort_order":2})")};
}

std::vector<Value> tables() {
  std::vector<Value> out;
  // Seats test the multiple of 3 first: G3, G6 and G9 have 6, the other even tables 2 and the
  // other odd ones 4. So G6, which is also even, gets 6. G1 to G4 are in "Window", G5 to G10 in
  // "Family".
  for (int i = 1; i <= 10; ++i)
    out.push_back(parsed(fmt::format(
        R"({{"name":"G{0}","table_label":"G{0}","floor":"Ground","section":"{1}","seats":{2},"active":1,"sort_order":{0}}})",
        i, i <= 4 ? "Window" : "Family", i % 3 == 0 ? 6 : (i % 2 == 0 ? 2 : 4))));
  // The sort order runs on from the ground floor: R1 is 11 and R8 is 18, so no two tables share a
  // place.
  for (int i = 1; i <= 8; ++i)
    out.push_back(parsed(fmt::format(
        R"({{"name":"R{0}","table_label":"R{0}","floor":"Roof","seats":{1},"active":1,"sort_order":{2}}})", i,
        i % 2 == 0 ? 2 : 4, 10 + i)));
  return out;
}

// The drivers' pulled records: the server's "delivery_driver" with the
// employee each stands for; "active" 0 for the one who has left.
std::vector<Value> drivers() {
  std::vector<Value> out;
  int order = 0;
  for (const DemoDriver& d : demo_drivers()) {
    ++order;
    Value r = Value::object();
    r.push_member("name", d.name);
    // `order` has already been raised, so the first driver is 1: employee "HR-EMP-00041" and phone
    // "+966 55 000 0101". The numbers follow the place in `demo_drivers`, and inserting a driver
    // in the middle shifts those after it.
    r.push_member("employee", fmt::format("HR-EMP-{:05}", 40 + order));
    r.push_member("employee_name", d.employee_name);
    r.push_member("phone", fmt::format("+966 55 000 01{:02}", order));
    r.push_member("active", d.active ? 1 : 0);
    r.push_member("sort_order", order);
    r.push_member("modified", std::string(kModified));
    out.push_back(std::move(r));
  }
  return out;
}

// Each entry holds the name and the Arabic name. The English one is the key that `Group::station`
// and the printer functions compare with, and the order here becomes the stations' sort order.
constexpr std::pair<const char*, const char*> kStations[] = {
    {"Hot Kitchen", "المطبخ الحار"}, {"Cold Kitchen", "المطبخ البارد"}, {"Drinks Bar", "ركن المشروبات"}};

// Defined further down, where this unnamed namespace is opened again; both blocks are one
// namespace within this source file.
std::string station_printer_name(std::string_view station, int printers);

// `printers`: 0 none, 1 "<station> printer", 2 the outlet's kitchen printers.
std::vector<Value> stations(int printers) {
  std::vector<Value> out;
  int order = 0;
  for (auto [name, name_ar] : kStations) {
    Value codes = Value::array();
    Value groups = Value::array();
    // The string_view makes this compare the characters; two plain `const char*` would compare
    // addresses.
    for (const Group& g : kGroups)
      if (std::string_view(g.station) == name) groups.push(Value(g.name));
    // A station lists its dishes one by one as well as its groups, both found through the group's
    // station. Drinks Bar gets one group and 6 codes, Cold Kitchen two groups and 8 codes, Hot
    // Kitchen three groups and 16 codes.
    for (const MenuItem& m : kMenu)
      if (std::string_view(group_of(m.group).station) == name) codes.push(Value(m.code));
    Value s = Value::object();
    s.push_member("name", name);
    s.push_member("station_name", name);
    s.push_member("station_name_ar", name_ar);
    s.push_member("second_language", "ar");
    s.push_member("kds", 1);
    s.push_member("print_kot", 1);
    // `name` is a `const char*` here, hence the string_view again. Drinks are due in 5 minutes,
    // food in 15.
    s.push_member("target_minutes", std::string_view(name) == "Drinks Bar" ? 5 : 15);
    s.push_member("warn_minutes", 0);
    s.push_member("sort_order", ++order);
    s.push_member("item_groups", std::move(groups));
    s.push_member("items", std::move(codes));
    // Without printers the member is left out altogether, not set to null or an empty text.
    if (printers != 0) s.push_member("printer_name", station_printer_name(name, printers));
    out.push_back(std::move(s));
  }
  return out;
}

// "min_select" and "max_select" set the kind of choice: 1 and 1 asks for exactly one option, as
// for the spice level and the sugar, while 0 and 3 lets the guest skip the extras or take all
// three. Prices are added to the dish: Chicken Mandi at 38 with extra rice (6) and garlic sauce
// (2) comes to 46 before VAT.
std::vector<Value> modifier_groups() {
  return {
      parsed(R"({"name":"Spice level","group_name":"Spice level","group_name_ar":"درجة الحرارة","min_select":1,"max_select":1,"sort_order":1,
        "options":[{"name":"Mild","name_ar":"خفيف","price":"0"},{"name":"Medium","name_ar":"وسط","price":"0"},{"name":"Hot","name_ar":"حار","price":"0"}]})"),
      parsed(R"({"name":"Extras","group_name":"Extras","group_name_ar":"إضافات","min_select":0,"max_select":3,"sort_order":2,
        "options":[{"name":"Extra rice","name_ar":"أرز إضافي","price":"6"},{"name":"Garlic sauce","name_ar":"صوص ثوم","price":"2"},{"name":"Salad","name_ar":"سلطة","price":"5"}]})"),
      parsed(R"({"name":"Sugar","group_name":"Sugar","group_name_ar":"السكر","min_select":1,"max_select":1,"sort_order":3,
        "options":[{"name":"No sugar","name_ar":"بدون سكر","price":"0"},{"name":"Little sugar","name_ar":"سكر قليل","price":"0"},{"name":"Sweet","name_ar":"حلو","price":"0"}]})"),
  };
}

std::vector<Value> item_modifiers() {
  std::vector<Value> out;
  // Each pair must name an existing item code and group; nothing here checks it. The two together
  // form the record's name, such as "LAMB-KABSA - Extras", so a pair may stand only once.
  const std::pair<const char*, const char*> links[] = {
      {"CHICKEN-MANDI", "Spice level"}, {"CHICKEN-MANDI", "Extras"}, {"LAMB-KABSA", "Extras"},
      {"SHISH-TAWOOK", "Spice level"},  {"SHISH-TAWOOK", "Extras"},  {"MIXED-GRILL", "Extras"},
      {"KARAK-CHAI", "Sugar"},          {"ARABIC-COFFEE", "Sugar"},  {"FALAFEL", "Spice level"}};
  for (auto [item, group] : links)
    out.push_back(parsed(fmt::format(R"({{"name":"{0} - {1}","item_code":"{0}","modifier_group":"{1}"}})", item, group)));
  return out;
}

// The outlet's delivery providers, made up: "Swift Eats" its own, "Yalla Dash"
// shared by the company (its prices are changed by a System Manager only).
struct Provider {
  const char* name;
  const char* name_ar;
  const char* commission;
  bool shared;
  int markup;  // its price of each item: the plain price plus this
};

constexpr Provider kProviders[] = {
    {"Swift Eats", "سويفت إيتس", "15", false, 2},
    {"Yalla Dash", "يلا داش", "20", true, 3},
};

// The one place that forms a provider's price list name for its own record and its prices.
// `demo_restaurant_settings` has the same names written out in "price_lists", so a renamed or
// added provider needs a change there too.
std::string provider_list(const Provider& p) { return std::string(p.name) + " Prices"; }

std::vector<Value> service_providers() {
  std::vector<Value> out;
  int order = 0;
  for (const Provider& p : kProviders) {
    Value r = Value::object();
    r.push_member("name", p.name);
    r.push_member("provider_name", p.name);
    r.push_member("provider_name_ar", p.name_ar);
    r.push_member("price_list", provider_list(p));
    r.push_member("commission_percent", p.commission);
    r.push_member("commission_type", "percent");
    r.push_member("commission_amount", "0");
    r.push_member("enabled", 1);
    r.push_member("sort_order", ++order);
    // Present only for a provider shared by the company; for the outlet's own one the member is
    // missing rather than 0.
    if (p.shared) r.push_member("shared", 1);
    r.push_member("modified", std::string(kModified));
    out.push_back(std::move(r));
  }
  return out;
}

// Each provider's undated price of every item.
std::vector<Value> channel_prices() {
  // Makes 60 records, two providers times 30 dishes. Karak Chai at 6 costs 8 on "Swift Eats
  // Prices" (markup 2) and 9 on "Yalla Dash Prices" (markup 3). The list's name is part of the
  // record's name, which keeps the two prices of a dish apart.
  std::vector<Value> out;
  for (const Provider& p : kProviders)
    for (const MenuItem& m : kMenu)
      out.push_back(parsed(fmt::format(
          R"({{"name":"CP-{0}-{1}","price_list":"{1}","item_code":"{0}","uom":"Nos","price_list_rate":"{2}",)"
          R"("currency":"SAR","valid_from":null,"valid_upto":null,"modified":"{3}"}})",
          m.code, provider_list(p), std::atoi(m.rate) + p.markup, kModified)));
  return out;
}

// Repeats the Arabic name that `items` gives as "item_name_ar", here as a record per language.
// Both come from the same table, so they cannot differ.
std::vector<Value> item_translations() {
  std::vector<Value> out;
  for (const MenuItem& m : kMenu)
    out.push_back(parsed(fmt::format(R"({{"name":"{0}-ar","item_code":"{0}","language":"ar","item_name":"{1}"}})", m.code,
                                     m.name_ar)));
  return out;
}

}  // namespace

// One driver has an Arabic name and one is inactive, so that both cases occur in the records.
std::vector<DemoDriver> demo_drivers() {
  return {{"DRV-01", "Omar Farouk", true}, {"DRV-02", "سالم العتيبي", true}, {"DRV-03", "Yasir Hamdan", false}};
}

// Used for the void approvers in the settings and for the House Account approvals in the
// bootstrap. The two managers in `demo_staff` hold one of these roles each; change the roles in
// both places together.
std::vector<std::string> demo_approver_roles() { return {"Restaurant Manager", "System Manager"}; }

// Takes the short role of a DemoMember, not its list of site roles. A role not named here,
// "cashier" included, gives "Cashier".
std::string_view role_label(std::string_view role) {
  if (role == "manager") return "Manager";
  if (role == "captain") return "Waiter";
  if (role == "kitchen") return "Kitchen";
  return "Cashier";
}

std::vector<std::string> demo_stations() {
  std::vector<std::string> out;
  for (const auto& s : kStations) out.emplace_back(s.first);
  return out;
}

std::string station_printer(std::string_view station) { return std::string(station) + " printer"; }

// The results are the names of the records in `demo_kitchen_printers` and must stay equal to them.
// Two stations share a printer: Hot Kitchen and Cold Kitchen both give "Kitchen".
std::string kitchen_printer_of(std::string_view station) { return station == "Drinks Bar" ? "Bar" : "Kitchen"; }

namespace {
// `stations` asks only when `printers` is not 0, so what is not 2 means a printer per station,
// such as "Hot Kitchen printer".
std::string station_printer_name(std::string_view station, int printers) {
  return printers == 2 ? kitchen_printer_of(station) : station_printer(station);
}
}  // namespace

// Shows both kinds of connection: the kitchen's printer is reached over the network and has a host
// and port, the bar's is a "device" and has neither.
std::vector<Value> demo_kitchen_printers() {
  return {parsed(R"({"name":"Kitchen","printer_name":"Kitchen","printer_name_ar":"المطبخ","connection":"network",)"
                 R"("host":"10.77.0.3","port":9100,"paper":"80mm","active":1,"sort_order":1})"),
          parsed(R"({"name":"Bar","printer_name":"Bar","printer_name_ar":"ركن المشروبات","connection":"device",)"
                 R"("paper":"80mm","active":1,"sort_order":2})")};
}

// The third text is the short role that `role_label` and the DemoSite constructor read; the list
// after it holds the site roles sent to the till. The last member has an empty PIN on purpose of
// the null case in `cashiers`.
std::vector<DemoMember> demo_staff() {
  return {
      {"amal@olaya-bistro.test", "Amal Rahman", "manager", {"Restaurant Manager"}, "1234"},
      {"bilal@olaya-bistro.test", "Bilal Karim", "cashier", {"Cashier"}, "2468"},
      {"chitra@olaya-bistro.test", "Chitra Nair", "captain", {"Restaurant Captain"}, "1357"},
      {"dawood@olaya-bistro.test", "Dawood Saleh", "kitchen", {"Restaurant Kitchen"}, "9753"},
      {"hamid@olaya-bistro.test", "Hamid Al Balushi", "manager", {"System Manager"}, "8642"},
      {"farah@olaya-bistro.test", "Farah Haddad", "cashier", {"Cashier"}, ""},
  };
}

namespace {
// The keys are the entity names under which the constructor registers each list. `printers`
// changes only the stations; the kitchen printers' own records are not in this map, and the
// constructor adds them when that option is on.
std::map<std::string, std::vector<Value>> records_with(int printers) {
  return {
      {"item", items()},
      {"item_price", prices()},
      {"item_group", item_groups()},
      {"cashier", cashiers()},
      {"restaurant_floor", floors()},
      {"restaurant_section", sections()},
      {"restaurant_table", tables()},
      {"delivery_driver", drivers()},
      {"kitchen_station", stations(printers)},
      {"modifier_group", modifier_groups()},
      {"item_modifier", item_modifiers()},
      {"item_translation", item_translations()},
      {"service_provider", service_providers()},
      {"channel_price", channel_prices()},
      {"expense_category",
       {parsed(R"({"id":"FOOD","name":"Food supplies","name_ar":"مواد غذائية","active":1})"),
        parsed(R"({"id":"ICE","name":"Ice","name_ar":"ثلج","active":1})"),
        parsed(R"({"id":"GAS","name":"Gas cylinders","name_ar":"أسطوانات غاز","active":1})")}},
      {"expense_supplier",
       {parsed(R"({"id":"SUP-FRESH","name":"Fresh Foods"})"), parsed(R"({"id":"SUP-CASH","name":"Cash Purchases"})")}},
  };
}
}  // namespace

// The restaurant settings the site serves for the options.
pos_core::json::Value demo_restaurant_settings(const DemoOptions& options) {
  Value r = parsed(R"({"enabled":true,"outlet":"Olaya Bistro","outlet_name_ar":"مطعم العليا","void_requires_manager_pin":true,
      "void_reasons":["Guest changed mind","Wrong item","Kitchen error"],
      "void_reasons_ar":["الضيف غيّر رأيه","صنف خاطئ","خطأ من المطبخ"],"qr":{"enabled":false},"schema_version":7,
      "pricing":{"default_price_list":"Standard Selling",
        "order_type_price_lists":{"dine_in":"Dine In","takeaway":"Takeaway","delivery":"Delivery"},
        "price_lists":["Delivery","Dine In","Standard Selling","Swift Eats Prices","Takeaway","Yalla Dash Prices"]},
      "expenses":{"enabled":true,"cash_supplier":"SUP-CASH","needs_pin_to_add":false,
        "tax":{"template":"Purchase VAT 15% - OB","rows":[{"account_head":"VAT - OB","rate":"15","description":"VAT 15%"}]},
        "photo":{"max_bytes":1048576}}})");
  // The member appears only when the option is on; otherwise the settings do not mention it.
  if (options.day_open_required) r.set("day_open_required", Value(true));
  // Replaces the whole "qr" object that the text above has switched off. The key and the largest
  // quantity are the constants the constructor also gives the server and the guest pages, so till
  // and pages work to the same limit.
  if (options.guest_qr)
    r.set("qr", parsed(fmt::format(R"({{"enabled":true,"watch_key":"{}","poll_seconds":2,"max_qty":{}}})", kDemoWatchKey,
                                   kDemoQrMaxQty)));
  // Goes with the constructor's "kitchen_printer" records and the stations' printer names for the
  // same option: the settings and the records must change together.
  if (options.kitchen_printers) {
    r.set("schema_version", Value(14));
    r.set("kot_print_with_kds", Value(true));
  }
  Value approvers = Value::array();
  for (const std::string& role : demo_approver_roles()) approvers.push(Value(role));
  r.set("void_approver_roles", std::move(approvers));
  return r;
}

// Chooses between no printers and one per station. The shared kitchen printers (value 2) are
// reached only through the DemoSite constructor.
std::map<std::string, std::vector<Value>> demo_records(bool station_printers) {
  return records_with(station_printers ? 1 : 0);
}

// Starts from the small outlet's sample and overrides what makes it this outlet. The members found
// and dereferenced below ("profile", "currency", "features") must therefore exist in that sample.
pos_core::json::Value demo_bootstrap(std::string_view device_id, std::string_view profile) {
  Value b = parsed(sample_bootstrap(small_outlet()));
  // A reference into `b`. It is used only until the next member is set on `b` itself, and `groups`
  // likewise only until the next one on `p`; keep that order, as a parent that grows may move what
  // it holds.
  Value& p = *b.find("profile");
  p.set("name", Value(std::string(profile)));
  p.set("company", Value("Olaya Bistro Co."));
  p.set("warehouse", Value("Olaya Stores - OB"));
  p.set("taxes_and_charges", Value("VAT 15% - OB"));
  // Set to an empty array first, so the sample's own groups are gone before this outlet's are
  // added.
  p.set("item_groups", Value(json::Array{}));
  Value& groups = *p.find("item_groups");
  for (const Group& g : kGroups) groups.push(Value(g.name));
  // The template's name must equal "taxes_and_charges" above, and its row must agree with "taxes"
  // below, which states the same tax again. The rate is not included in the prices: a dish at 38
  // costs 43.70 with VAT.
  p.set("tax_templates", parsed(R"([{"name":"VAT 15% - OB","title":"VAT 15%","is_default":1,"taxes":[
      {"charge_type":"On Net Total","account_head":"VAT 15% - OB","description":"VAT 15%","description_ar":"ضريبة القيمة المضافة 15%",
      "rate":"15","included_in_print_rate":0}]}])"));
  b.set("taxes", parsed(R"([{"idx":1,"charge_type":"On Net Total","account_head":"VAT 15% - OB","description":"VAT 15%",
      "description_ar":"ضريبة القيمة المضافة 15%","rate":"15","included_in_print_rate":0,"cost_center":"Main - OB",
      "doctype":"Sales Taxes and Charges"}])"));
  b.find("currency")->set("symbol_ar", Value("ر.س"));
  // A zero-rated template the menu may give an item; no item has it yet.
  b.set("item_tax_templates", parsed(R"([{"name":"Zero Rated - OB","taxes":[{"tax_type":"VAT 15% - OB","tax_rate":"0"}]}])"));
  b.find("features")->set("item_sizes", Value(1));
  b.set("payment_methods", parsed(R"([{"mode_of_payment":"Cash","mode_of_payment_ar":"نقدًا","type":"Cash","default":true},
      {"mode_of_payment":"Card","mode_of_payment_ar":"بطاقة","type":"Bank","default":0}])"));
  b.set("payment_terminals", Value(json::Array{}));
  b.set("company", parsed(R"({"name":"Olaya Bistro Co.","company_name":"Olaya Bistro Co.","company_name_ar":"شركة مطعم العليا",
      "tax_id":"310000000000003","cr_number":"1010000000","address_lines":["Olaya Street","Riyadh 12214"],
      "phone":"+966110000000","email":"hello@olaya-bistro.test","phone_country_code":"+966","country":"Saudi Arabia",
      "tax_name":"VAT","tax_name_ar":"ضريبة القيمة المضافة","invoice_title":"Simplified Tax Invoice",
      "invoice_title_ar":"فاتورة ضريبية مبسطة","receipt_qr":"zatca_tlv"})"));
  b.set("phone_country_codes", parsed(R"([{"iso":"SA","name":"Saudi Arabia","code":"+966"}])"));
  b.set("secondary_language", Value("ar"));
  // The id is whatever the caller gives, even an empty one: the constructor passes an empty id for
  // the site's shared bootstrap.
  Value device = Value::object();
  device.push_member("device_id", std::string(device_id));
  device.push_member("device_short", "T01");
  device.push_member("pos_profile", std::string(profile));
  b.set("device", std::move(device));
  return b;
}

std::vector<Value> demo_customers() {
  // `mobile` and `limit` may be null pointers, which stand for "none".
  struct Customer {
    const char* name;
    const char* customer_name;
    const char* mobile;
    bool credit;
    const char* limit;
    bool disabled;
  };
  // The credit limits are stated again in `demo_credit_accounts` under the same customer names;
  // keep the two equal. The last customer is disabled but still has credit and a limit.
  const Customer list[] = {
      {"Walk-in Customer", "Walk-in Customer", nullptr, false, nullptr, false},
      {"CUST-0001", "Noura Al Harbi", "0501110001", true, "1500.00", false},
      {"CUST-0002", "Khalid Trading", "0501110002", true, "5000.00", false},
      {"CUST-0003", "Yusuf Mansour", "0501110003", false, nullptr, false},
      {"CUST-0004", "Maryam Qasim", "0501110004", false, nullptr, false},
      {"CUST-0005", "Old Account", "0501110005", true, "100.00", true},
  };
  std::vector<Value> out;
  for (const Customer& c : list) {
    Value r = Value::object();
    r.push_member("name", c.name);
    r.push_member("customer_name", c.customer_name);
    // The test is needed because a text cannot be made from a null pointer; a missing number
    // becomes JSON null. The credit limit below is treated the same way.
    r.push_member("mobile_no", c.mobile ? Value(c.mobile) : Value());
    r.push_member("disabled", c.disabled);
    r.push_member("credit_enabled", c.credit);
    r.push_member("credit_limit", c.limit ? Value(c.limit) : Value());
    r.push_member("modified", "2026-01-01 09:00:00.000000");
    out.push_back(std::move(r));
  }
  return out;
}

// The keys are customer names from `demo_customers`. Amounts are decimal texts, as in the records,
// so no rounding comes in.
std::map<std::string, FakeCreditAccount> demo_credit_accounts() {
  std::map<std::string, FakeCreditAccount> out;
  FakeCreditAccount noura;
  noura.credit_limit = "1500.00";
  noura.credit_days = 30;
  noura.bills = {{"ACC-SINV-2025-00101", std::nullopt, "T01-000101", std::string(kDemoProfile), "2025-12-02", "230.00",
                  "230.00"},
                 {"ACC-SINV-2025-00118", std::nullopt, "T01-000118", std::string(kDemoProfile), "2025-12-15", "412.50",
                  "212.50"}};
  out.emplace("CUST-0001", std::move(noura));
  FakeCreditAccount khalid;
  khalid.credit_limit = "5000.00";
  khalid.credit_days = 45;
  khalid.advance = "50.00";
  khalid.bills = {{"ACC-SINV-2025-00120", std::nullopt, "T01-000120", std::string(kDemoProfile), "2025-12-20",
                   "1180.00", "1180.00"}};
  out.emplace("CUST-0002", std::move(khalid));
  // A closed account: the limit stays on it although credit is switched off.
  FakeCreditAccount old;
  old.enabled = false;
  old.credit_limit = "100.00";
  out.emplace("CUST-0005", std::move(old));
  // Customers without credit get an account too, with `enabled` false, so they are known as having
  // none. The walk-in customer gets no entry.
  for (const char* candidate : {"CUST-0003", "CUST-0004"}) {
    FakeCreditAccount none;
    none.enabled = false;
    out.emplace(candidate, std::move(none));
  }
  return out;
}

// Handlers set up here and in `enable_control` keep `this`, so the object must stay at its address
// for as long as the server may call them.
DemoSite::DemoSite(std::uint16_t port, DemoOptions demo) {
  FakeErpServer::Options options;
  options.port = port;
  server_ = std::make_unique<FakeErpServer>(std::move(options));
  // The sync methods first: the site's device API below takes over the
  // bootstrap and the capabilities with its key checks.
  erp_ = std::make_unique<FakeErp>(*server_);
  // The sample site works its House Account figures out when asked: each
  // answer stands at its own time.
  erp_->set_credit_time("");
  // The kitchen printers win when both printer options are on: 2, else 1, else 0. The temporary
  // map lives until the loop ends, so its lists can be moved out instead of copied.
  for (auto& [entity, records] : records_with(demo.kitchen_printers ? 2 : (demo.station_printers ? 1 : 0)))
    erp_->set_records(entity, std::move(records));
  if (demo.kitchen_printers) erp_->set_records("kitchen_printer", demo_kitchen_printers());
  if (demo.guest_qr) {
    erp_->set_qr_watch_key(std::string(kDemoWatchKey));
    serve_guest_pages(*server_, *erp_, kDemoQrMaxQty);
  }
  // The same pairs as "order_type_price_lists" in `demo_restaurant_settings`; a change to one
  // needs the other.
  erp_->set_channel_lists({{"dine_in", "Dine In"}, {"takeaway", "Takeaway"}, {"delivery", "Delivery"}});
  if (demo.house_accounts) {
    erp_->set_records("customer", demo_customers());
    for (auto& [customer, account] : demo_credit_accounts()) erp_->set_credit_account(customer, std::move(account));
  }
  site_ = std::make_unique<FakeErpSite>(*server_);
  photos_ = std::make_unique<FakePhotoSite>(*server_, std::string(kAttachPhotoMethod));
  // Maps each manager's user to the PIN in plain form. A manager without a PIN is left out, so no
  // entry holds an empty one.
  std::map<std::string, std::string> approver_pins;
  for (const DemoMember& m : demo_staff())
    if (m.role == "manager" && !m.pin.empty()) approver_pins.emplace(m.user, m.pin);
  // The two functions look things up when called, not now: whether a device is registered with
  // `site_`, and whether an item code exists among the records of `erp_`. Both objects have been
  // made by this point.
  pictures_ = std::make_unique<FakeItemImageSite>(
      *server_, std::move(approver_pins), [this](const std::string& device) { return site_->registered(device); },
      [this](const std::string& code) { return erp_->site_record("item", code).has_value(); });
  // Captures a copy of the options, so the function does not depend on the constructor's
  // parameter.
  site_->configure([demo](SiteConfig& c) {
    c.users = {{std::string(kDemoUser), SiteUser{std::string(kDemoPassword), std::nullopt}}};
    c.profiles = {std::string(kDemoProfile), std::string(kDemoProfileOff)};
    c.company = "Olaya Bistro Co.";
    c.restaurant_modes = {{std::string(kDemoProfileOff), Value(0)}};
    c.site_timezone = "Asia/Riyadh";
    c.bootstrap = demo_bootstrap("", kDemoProfile);
    if (demo.house_accounts) {
      c.bootstrap->set("credit", parsed(R"({"enabled":1,"new_customer_facility":1})"));
      // Replaces the "features" object as a whole. "item_sizes", which `demo_bootstrap` had
      // switched on, must therefore be named again here, or it would be lost with House Accounts
      // on.
      c.bootstrap->set("features", parsed(R"({"restaurant_credit":1,"till_new_customer":1,"credit_terms":1,)"
                                         R"("credit_settle_invoices":1,"item_sizes":1})"));
      c.bootstrap->find("profile")->set("customer", Value(std::string(kDemoWalkIn)));
      // The outlet's managers approve House Account sales over the limit and cancels.
      Value approvals = parsed(R"({"required":["credit_over_limit","return"]})");
      Value roles = Value::array();
      for (const std::string& r : demo_approver_roles()) roles.push(Value(r));
      approvals.set("approver_roles", std::move(roles));
      c.bootstrap->set("approvals", std::move(approvals));
    }
    c.restaurant = demo_restaurant_settings(demo);
  });
  // Nothing newer is published for the till: the update check answers "no update".
  FakeReply no_update;
  no_update.status = 204;
  server_->answer("tavelo_restaurant.api.update.check", std::move(no_update));
  // The directory is an array, here with this one site, whose address is the server's own.
  Value listing = Value::array();
  Value entry = Value::object();
  entry.push_member("name", std::string(kDemoSiteName));
  entry.push_member("url", url());
  listing.push(std::move(entry));
  site_->serve_directory(FakeReply::json(200, listing));
  // The address is captured as a value, and the request is not looked at: whatever is asked, the
  // answer names this site.
  site_->serve_gateway([site = url()](const FakeRequest&) {
    Value answer = Value::object();
    answer.push_member("ok", true);
    answer.push_member("site_url", site);
    answer.push_member("site_name", std::string(kDemoSiteName));
    return FakeReply::json(200, answer);
  });
}

void DemoSite::enable_control() {
  // The common success answer. The handlers keep their own copy of it, since they are called long
  // after this function has returned.
  auto done = [] {
    Value ok = Value::object();
    ok.push_member("ok", true);
    return FakeReply::json(200, ok);
  };
  server_->on_path("/control/down", [this, done](const FakeRequest&) {
    server_->set_down(true);
    return done();
  });
  server_->on_path("/control/up", [this, done](const FakeRequest&) {
    server_->set_down(false);
    return done();
  });
  // Makes a handler out of an action on one document, so that refusing and accepting share the
  // reading and checking of the body. The action is moved into the handler, which outlives this
  // function.
  auto document = [done](std::function<void(const std::string&, const std::string&, const std::string&)> act) {
    return [act = std::move(act), done](const FakeRequest& r) {
      const Value body = r.json();
      const Value* type = body.find("type");
      const Value* id = body.find("local_id");
      const Value* message = body.find("message");
      // A body such as {"type":"POS Expense"} without a "local_id" is answered with 400, and the
      // action does not run.
      if (!type || !type->is_string() || !id || !id->is_string()) {
        Value bad = Value::object();
        bad.push_member("error", "type and local_id are required");
        return FakeReply::json(400, bad);
      }
      // A message that is missing or not a text is replaced by a standard one.
      act(type->as_string(), id->as_string(),
          message && message->is_string() ? message->as_string() : std::string("Refused by the site"));
      return done();
    };
  };
  // A guest's request from the table's QR code (the posted JSON record).
  server_->on_path("/control/qr", [this, done](const FakeRequest& r) {
    Value record = r.json();
    // Only the name is checked; the other members go on to `place_qr` as they were posted. The
    // path is there whether or not the guest pages are switched on.
    if (!record.is_object() || !record.find("name")) {
      Value bad = Value::object();
      bad.push_member("error", "a request with a name is required");
      return FakeReply::json(400, bad);
    }
    erp_->place_qr(std::move(record));
    return done();
  });
  server_->on_path("/control/refuse", document([this](const std::string& type, const std::string& id,
                                                      const std::string& message) {
    erp_->refuse_document(type, id, message);
  }));
  // Takes the same body as a refusal, with the same type and id to lift it. A message may be sent
  // but is ignored.
  server_->on_path("/control/accept", document([this](const std::string& type, const std::string& id,
                                                      const std::string&) { erp_->stop_refusing(type, id); }));
  // Reports what has arrived, for a check from outside: the accepted events in the order the
  // server keeps them, two counts and the expense photos.
  server_->on_path("/control/received", [this](const FakeRequest&) {
    Value events = Value::array();
    for (const PushedEvent& e : erp_->accepted()) {
      Value o = Value::object();
      o.push_member("device_id", e.device_id);
      o.push_member("aggregate_type", e.aggregate_type);
      o.push_member("local_id", e.local_id);
      o.push_member("sequence_no", e.sequence_no);
      events.push(std::move(o));
    }
    Value answer = Value::object();
    answer.push_member("accepted", std::move(events));
    answer.push_member("duplicates", static_cast<std::uint64_t>(erp_->duplicates()));
    answer.push_member("out_of_order", static_cast<std::uint64_t>(erp_->out_of_order()));
    Value photos = Value::object();
    // An expense can have several events, and the test on `photos` keeps its id from being added
    // twice. An expense whose photo has not arrived is simply missing. The answer gives the
    // SHA-256 of the bytes, enough to compare with the file that was sent.
    for (const PushedEvent& e : erp_->accepted())
      if (e.aggregate_type == "POS Expense" && !photos.find(e.local_id))
        if (auto bytes = photos_->photo(e.local_id))
          photos.push_member(e.local_id, pos_core::json::canonical::sha256_hex(*bytes));
    answer.push_member("photos", std::move(photos));
    return FakeReply::json(200, answer);
  });
  server_->on_path("/control/record", [this](const FakeRequest& r) {
    const Value body = r.json();
    const Value* entity = body.find("entity");
    const Value* name = body.find("name");
    if (!entity || !entity->is_string() || !name || !name->is_string()) {
      Value bad = Value::object();
      bad.push_member("error", "entity and name are required");
      return FakeReply::json(400, bad);
    }
    Value answer = Value::object();
    // A record that does not exist is answered with 200 and a null "record", not with an error;
    // 400 is kept for a body without the two names.
    answer.push_member("record", erp_->site_record(entity->as_string(), name->as_string()).value_or(Value()));
    return FakeReply::json(200, answer);
  });
}

std::string DemoSite::directory_url() const { return url() + std::string(kDirectoryPath); }

// Spells out https and localhost itself, where `directory_url` builds on `url()`.
std::string DemoSite::gateway_url() const {
  return "https://localhost:" + std::to_string(port()) + std::string(kGatewayPath);
}

// Refers to text held by the server, so it is valid only as long as this object lives.
const std::string& DemoSite::cert_pem() const { return server_->cert().cert_pem; }

}  // namespace tavelo_testing
