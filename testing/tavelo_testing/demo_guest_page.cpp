/*
 * Serves the HTML pages on which a guest picks a table, orders dishes or calls the staff, and
 * turns the posted forms into request records handed to the fake ERP. A Site built once from the
 * demo records holds menu, tables and the request counter, and the three path handlers share it. A
 * GET renders the table list or a table's menu. A POST goes through posted(), which finds language
 * and table in the body, builds the request and places it. A refused order comes back as the same
 * menu with the guest's entries, and the counter rises after the last check has passed.
 */
#include "tavelo_testing/demo_guest_page.hpp"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "tavelo_testing/demo_outlet.hpp"
#include "tavelo_testing/form_query.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;
using json::Value;

namespace {

// Amounts in minor units have two decimals throughout: 1250 is 12.50.
constexpr std::uint32_t kPlaces = 2;
// This and the phone limit count characters, not bytes. They are the form's maxlength and are
// applied again by cut(), since a posted body need not come from the form.
constexpr std::size_t kNameChars = 60;
constexpr std::size_t kPhoneChars = 20;
// The sample outlet's VAT, added on top of the prices on its net total, as
// its bills charge it: a request's total is what the guest pays.
constexpr std::int64_t kVatPercent = 15;

// One choice of a dish's modifier group, as the outlet lists it.
struct Option {
  std::string name, name_ar;
  std::int64_t price_minor = 0;
};

// A modifier group of a dish: at least `min` and (when above 0) at most
// `max` of its options, as the till asks staff for them.
struct ChoiceGroup {
  // `name` identifies the group in form fields and records; the labels are for display.
  std::string name, label, label_ar;
  std::int64_t min = 0, max = 0;
  std::vector<Option> options;
};

// price_minor is the dish without options. `choices` holds copies, so dishes that share a modifier
// group do not share the object.
struct Dish {
  std::string code, name, name_ar, group;
  std::int64_t price_minor = 0;
  std::vector<ChoiceGroup> choices{};
};

struct Group {
  std::string name, name_ar;
};

struct Table {
  std::string name, label;
};

// The words of the pages, English and Arabic.
struct Words {
  // The two tables below fill these fields by position, so a new word goes into the same place in
  // both. Texts with {} are formatted at run time: the number and order of their placeholders must
  // fit the call, for example group label then dish for `needs`, and maximum, group label, dish
  // for `at_most`.
  std::string_view lang, dir, outlet, other_lang, other_lang_code, title, table, tables, name, phone, send, call, bill,
      note, sent, called, back, choose, bad_qty, bad_kind, no_table, currency, pick, needs, at_most;
};

constexpr Words kEnglish{"en", "ltr", "Olaya Bistro", "العربية", "ar", "Order from your table", "Table {}", "Tables",
                         "Your name", "Phone", "Send order", "Call a waiter", "Ask for the bill",
                         "Prices before VAT 15%. The staff confirm your order.", "Your order #{} is with the staff",
                         "The staff have your call", "Back to the menu", "Choose at least one dish",
                         "A quantity is a whole number from 0 to {}", "Call a waiter or ask for the bill",
                         "This table is not at Olaya Bistro", "SR", "Choose…", "Choose {} for {}",
                         "Choose at most {} of {} for {}"};
constexpr Words kArabic{"ar", "rtl", "مطعم العليا", "English", "en", "اطلب من طاولتك", "الطاولة {}", "الطاولات",
                        "اسمك", "الهاتف", "أرسل الطلب", "نادِ النادل", "اطلب الفاتورة",
                        "الأسعار قبل ضريبة القيمة المضافة 15%. يؤكد الموظفون طلبك.", "طلبك رقم {} لدى الموظفين",
                        "وصل نداؤك إلى الموظفين", "العودة إلى القائمة", "اختر طبقًا واحدًا على الأقل",
                        "الكمية عدد صحيح من 0 إلى {}", "نادِ النادل أو اطلب الفاتورة", "هذه الطاولة ليست في مطعم العليا",
                        "ر.س", "اختر…", "اختر {} لـ {}", "اختر {} على الأكثر من {} لـ {}"};

// A missing or unknown language falls back to English. The result refers to a constant, so callers
// may keep the reference.
const Words& words_for(const std::optional<std::string>& lang) { return lang == "ar" ? kArabic : kEnglish; }

// Both kinds of quote are replaced, so the result fits inside a quoted attribute as well as in
// text. Other bytes pass unchanged, which keeps Arabic in UTF-8 intact.
std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The trimmed text, cut to `chars` characters.
std::string cut(std::string_view text, std::size_t chars) {
  const std::string_view t = pos_core::text::trim(text);
  std::size_t at = 0;
  // Moves by whole characters, so the cut cannot fall inside one: two characters of an Arabic word
  // are four bytes.
  for (std::size_t n = 0; n < chars && at < t.size(); ++n) at += pos_core::utf8::next(t, at).len;
  return std::string(t.substr(0, at));
}

// A missing member and one that is not a string both read as empty text.
std::string text_of(const Value& record, std::string_view key) {
  const Value* v = record.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// A missing member or a value that is not an integer reads as 0, which for max_select means no
// upper limit.
std::int64_t whole_of(const Value& record, std::string_view key) {
  const Value* v = record.find(key);
  if (!v) return 0;
  if (v->kind() == json::Kind::U64) return static_cast<std::int64_t>(v->as_u64());
  if (v->kind() == json::Kind::I64) return v->as_i64();
  return 0;
}

// Gives none both for text that is no plain decimal and for an amount that does not convert to
// minor units; the caller picks the fallback.
std::optional<std::int64_t> minor_of(std::string_view text) {
  auto d = pos_core::Decimal::from_plain_text(text);
  if (!d) return std::nullopt;
  auto m = pos_core::money::to_minor(*d, kPlaces);
  if (!m) return std::nullopt;
  return *m;
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm at{};
  gmtime_r(&now, &at);
  // tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 01.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday, at.tm_hour,
                     at.tm_min, at.tm_sec);
}

// The sample outlet's menu and tables, and the requests the pages placed.
struct Site {
  // These lists are filled by sample_site and not changed afterwards, so the pointers that table()
  // and dish() return stay valid as long as the Site.
  std::vector<Group> groups;
  std::vector<Dish> dishes;
  std::vector<Table> tables;
  std::int64_t max_qty = 10;
  // The number of the last request made; the first one gets 1.
  std::int64_t placed = 0;

  // An absent name matches no table, so callers can pass a form value on unchecked.
  const Table* table(const std::optional<std::string>& name) const {
    for (const Table& t : tables)
      if (name && t.name == *name) return &t;
    return nullptr;
  }
  const Dish* dish(std::string_view code) const {
    for (const Dish& d : dishes)
      if (d.code == code) return &d;
    return nullptr;
  }
};

// Joins the record lists by code: prices and modifier groups are gathered into maps first, then
// the links between items and groups, and the dishes are put together last from these.
std::shared_ptr<Site> sample_site(std::int64_t max_qty) {
  auto site = std::make_shared<Site>();
  site->max_qty = max_qty;
  auto records = demo_records();
  std::map<std::string, std::int64_t> prices;
  // An item without a readable price gets no entry here and ends up as a dish at 0. When an item
  // has several prices, the last one read stays.
  for (const Value& p : records["item_price"]) {
    auto rate = pos_core::Decimal::from_plain_text(text_of(p, "price_list_rate"));
    if (!rate) continue;
    if (auto minor = pos_core::money::to_minor(*rate, kPlaces)) prices[text_of(p, "item_code")] = *minor;
  }
  // Groups without a parent member are left out, and menu_page shows no dish that belongs to such
  // a group.
  for (const Value& g : records["item_group"])
    if (g.find("parent_item_group")) site->groups.push_back({text_of(g, "name"), text_of(g, "item_group_name_ar")});
  std::map<std::string, ChoiceGroup> groups;
  for (const Value& g : records["modifier_group"]) {
    ChoiceGroup cg{text_of(g, "name"), text_of(g, "group_name"), text_of(g, "group_name_ar"), whole_of(g, "min_select"),
                   whole_of(g, "max_select"), {}};
    if (const Value* options = g.find("options"); options && options->is_array())
      for (const Value& o : options->as_array())
        cg.options.push_back({text_of(o, "name"), text_of(o, "name_ar"), minor_of(text_of(o, "price")).value_or(0)});
    // The key is copied before the group is moved from, because a pair builds its first member
    // first. A second group of the same name is dropped.
    groups.emplace(cg.name, std::move(cg));
  }
  std::map<std::string, std::vector<ChoiceGroup>> choices;
  // The order of the links is the order in which a dish shows its groups; a link to an unknown
  // group is skipped.
  for (const Value& link : records["item_modifier"])
    if (auto g = groups.find(text_of(link, "modifier_group")); g != groups.end())
      choices[text_of(link, "item_code")].push_back(g->second);
  for (const Value& i : records["item"]) {
    const std::string code = text_of(i, "item_code");
    // choices[code] makes an empty list for an item without links, which choices_html renders as
    // nothing.
    site->dishes.push_back({code, text_of(i, "item_name"), text_of(i, "item_name_ar"), text_of(i, "item_group"),
                            prices.contains(code) ? prices[code] : 0, choices[code]});
  }
  for (const Value& t : records["restaurant_table"]) site->tables.push_back({text_of(t, "name"), text_of(t, "table_label")});
  return site;
}

// Every box counts its padding and border in its width: a field of the full width stays inside
// the page on a phone.
constexpr std::string_view kStyle =
    "*,*::before,*::after{box-sizing:border-box;}"
    "body{font-family:'Noto Sans','Noto Sans Arabic',sans-serif;margin:0 auto;max-width:34rem;padding:1rem;}"
    "header{display:flex;justify-content:space-between;align-items:baseline;gap:1rem;}"
    "h1{font-size:1.4rem;margin:0;}h2{font-size:1.1rem;margin:1.2rem 0 .4rem;}"
    ".dish{display:flex;align-items:center;gap:.6rem;padding:.4rem 0;border-bottom:1px solid #ddd;}"
    ".dish span:first-child{flex:1;}.dish input{width:3.5rem;font-size:1.1rem;padding:.4rem;}"
    "label.field{display:block;margin:.8rem 0;}label.field input{display:block;width:100%;font-size:1.1rem;padding:.5rem;}"
    "button{font-size:1.1rem;padding:.8rem 1rem;margin:.4rem .4rem .4rem 0;min-height:3rem;}"
    "ul.tables{display:flex;flex-wrap:wrap;gap:.6rem;padding:0;list-style:none;}"
    "ul.tables a{display:block;padding:.8rem 1rem;border:1px solid #888;border-radius:.4rem;}"
    ".choices{display:flex;flex-wrap:wrap;gap:.4rem .8rem;padding:0 0 .6rem;}"
    ".choices select{font-size:1rem;padding:.4rem;min-height:2.6rem;}"
    ".choices label{display:flex;align-items:center;gap:.3rem;min-height:2.6rem;}"
    ".note{color:#555;}.problem{color:#a00;}";

// The title is escaped here but the body goes in as it is, so whoever builds the body must already
// have escaped the texts in it.
std::string page(const Words& w, std::string_view title, std::string_view body) {
  return fmt::format(
      "<!doctype html><html lang=\"{}\" dir=\"{}\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>{}</title><style>{}</style>"
      "</head><body>{}</body></html>",
      w.lang, w.dir, escaped(title), kStyle, body);
}

// The result is ready for an href attribute: the ampersand between the parameters is already
// written as an entity.
std::string table_link(const Table& t, std::string_view lang) {
  return fmt::format("{}?table={}&amp;lang={}", kGuestPagePath, escaped(t.name), lang);
}

std::string tables_page(const Site& site, const Words& w) {
  std::string list;
  // The label is put into the translated phrase first and the whole is escaped once.
  for (const Table& t : site.tables)
    list += fmt::format("<li><a href=\"{}\" data-testid=\"guest-table-{}\">{}</a></li>", table_link(t, w.lang),
                        escaped(t.name), escaped(fmt::format(fmt::runtime(w.table), t.label)));
  return page(w, w.outlet,
              fmt::format("<header><h1>{}</h1><a href=\"{}?lang={}\">{}</a></header><h2>{}</h2><ul class=\"tables\">{}"
                          "</ul>",
                          escaped(w.outlet), kGuestPagePath, w.other_lang_code, escaped(w.other_lang), escaped(w.tables),
                          list));
}

// Both forms need these two fields, because posted() takes table and language from the body and
// not from the address.
std::string hidden(const Table& t, const Words& w) {
  return fmt::format("<input type=\"hidden\" name=\"table\" value=\"{}\"><input type=\"hidden\" name=\"lang\" value=\"{}\">",
                     escaped(t.name), w.lang);
}

// A group without an Arabic label shows its default one, as options, dishes and menu headings do.
std::string label_of(const ChoiceGroup& g, const Words& w) {
  return w.lang == "ar" && !g.label_ar.empty() ? g.label_ar : g.label;
}

std::string option_label(const Option& o, const Words& w) {
  std::string text = w.lang == "ar" && !o.name_ar.empty() ? o.name_ar : o.name;
  // A free option shows its name alone; one of 250 minor units gets " +2.50" after it.
  if (o.price_minor != 0) text += " +" + pos_core::money::fmt_minor(o.price_minor, kPlaces);
  return text;
}

// What the guest entered on a form the page refused, to show it again: every
// name with its values in order (none for a fresh page).
using Entered = std::vector<std::pair<std::string, std::string>>;

// Returns the first value under the name, which suits fields that occur once; boxes that share a
// name are looked up with entered_pair.
std::optional<std::string> entered_value(const Entered& entered, std::string_view name) {
  for (const auto& [k, v] : entered)
    if (k == name) return v;
  return std::nullopt;
}

bool entered_pair(const Entered& entered, std::string_view name, std::string_view value) {
  for (const auto& [k, v] : entered)
    if (k == name && v == value) return true;
  return false;
}

// A dish's choices under it: a group of one choice as a list to pick from
// (a required one starting on "Choose…"), a group of several as boxes; the
// guest's earlier choices chosen again.
std::string choices_html(const Dish& d, const Words& w, const Entered& entered) {
  if (d.choices.empty()) return {};
  std::string out = "<div class=\"choices\">";
  for (const ChoiceGroup& g : d.choices) {
    // order_request builds the same "mod.code.group" name to find the answers, so the two must
    // change together.
    const std::string field = fmt::format("mod.{}.{}", d.code, g.name);
    const std::string id = fmt::format("guest-mod-{}-{}", d.code, g.name);
    if (g.max == 1) {
      // Its value is empty and so equals no named option: order_request counts it as no choice,
      // and a required group left on it is refused.
      std::string options = fmt::format("<option value=\"\">{}</option>", escaped(w.pick));
      for (const Option& o : g.options)
        options += fmt::format("<option value=\"{}\"{}>{}</option>", escaped(o.name),
                               entered_pair(entered, field, o.name) ? " selected" : "", escaped(option_label(o, w)));
      out += fmt::format("<label>{}<select name=\"{}\" data-testid=\"{}\">{}</select></label>", escaped(label_of(g, w)),
                         escaped(field), escaped(id), options);
    } else {
      out += fmt::format("<span>{}</span>", escaped(label_of(g, w)));
      // The boxes of a group share one field name, so the form sends a pair for each ticked box
      // and order_request counts them.
      for (const Option& o : g.options)
        out += fmt::format("<label><input type=\"checkbox\" name=\"{}\" value=\"{}\" data-testid=\"{}-{}\"{}>{}</label>",
                           escaped(field), escaped(o.name), escaped(id), escaped(o.name),
                           entered_pair(entered, field, o.name) ? " checked" : "", escaped(option_label(o, w)));
    }
  }
  return out + "</div>";
}

// A table's menu; after a refusal, the problem above it and the form as the
// guest filled it (quantities, choices, name and phone).
std::string menu_page(const Site& site, const Table& t, const Words& w, std::string_view problem = {},
                      const Entered& entered = {}) {
  const bool ar = w.lang == "ar";
  std::string menu;
  for (const Group& g : site.groups) {
    // Rows are gathered before the heading, so that a group without dishes leaves no empty
    // section.
    std::string rows;
    for (const Dish& d : site.dishes) {
      if (d.group != g.name) continue;
      // A refused quantity is shown as the guest typed it, even when it is no number; a fresh page
      // starts at 0.
      const std::string qty = entered_value(entered, "qty." + d.code).value_or("0");
      rows += fmt::format(
          "<label class=\"dish\"><span>{}</span><span dir=\"ltr\">{} {}</span><input type=\"number\" name=\"qty.{}\" "
          "min=\"0\" max=\"{}\" step=\"1\" value=\"{}\" inputmode=\"numeric\" data-testid=\"guest-qty-{}\"></label>",
          escaped(ar && !d.name_ar.empty() ? d.name_ar : d.name), pos_core::money::fmt_minor(d.price_minor, kPlaces),
          escaped(w.currency), escaped(d.code), site.max_qty, escaped(qty), escaped(d.code));
      rows += choices_html(d, w, entered);
    }
    if (!rows.empty()) menu += fmt::format("<h2>{}</h2>{}", escaped(ar && !g.name_ar.empty() ? g.name_ar : g.name), rows);
  }
  const std::string heading = fmt::format(fmt::runtime(w.table), t.label);
  // This link loads the menu anew, so what has been typed is not carried into the other language.
  const std::string other = fmt::format("{}?table={}&amp;lang={}", kGuestPagePath, escaped(t.name), w.other_lang_code);
  std::string body = fmt::format(
      "<header><h1>{}</h1><a href=\"{}\">{}</a></header><p data-testid=\"guest-table\">{}</p>", escaped(w.outlet), other,
      escaped(w.other_lang), escaped(heading));
  if (!problem.empty()) body += fmt::format("<p class=\"problem\" data-testid=\"guest-problem\">{}</p>", escaped(problem));
  // Ordering and calling are separate forms, so a call does not send the quantities. In the second
  // one the pressed button itself supplies `kind`. Arguments are numbered because the action path
  // and the hidden fields occur in both.
  body += fmt::format(
      "<form method=\"post\" action=\"{0}/order\">{1}<h2>{2}</h2>{3}<p class=\"note\">{4}</p>"
      "<label class=\"field\">{5}<input name=\"name\" maxlength=\"{6}\" autocomplete=\"name\" value=\"{12}\" "
      "data-testid=\"guest-name\"></label>"
      "<label class=\"field\">{7}<input name=\"phone\" maxlength=\"{8}\" inputmode=\"tel\" autocomplete=\"tel\" "
      "value=\"{13}\" dir=\"ltr\" data-testid=\"guest-phone\"></label>"
      "<button type=\"submit\" data-testid=\"guest-send\">{9}</button></form>"
      "<form method=\"post\" action=\"{0}/call\">{1}"
      "<button type=\"submit\" name=\"kind\" value=\"call_waiter\" data-testid=\"guest-call-waiter\">{10}</button>"
      "<button type=\"submit\" name=\"kind\" value=\"request_bill\" data-testid=\"guest-ask-bill\">{11}</button></form>",
      kGuestPagePath, hidden(t, w), escaped(w.title), menu, escaped(w.note), escaped(w.name), kNameChars, escaped(w.phone),
      kPhoneChars, escaped(w.send), escaped(w.call), escaped(w.bill),
      escaped(cut(entered_value(entered, "name").value_or(""), kNameChars)),
      escaped(cut(entered_value(entered, "phone").value_or(""), kPhoneChars)));
  return page(w, heading, body);
}

// The request's name and number are also put into data attributes, so a test can read them without
// parsing a translated sentence.
std::string placed_page(const Table& t, const Words& w, const std::string& name, std::int64_t number,
                        std::string_view said) {
  return page(w, w.outlet,
              fmt::format("<header><h1>{}</h1></header><p data-testid=\"guest-sent\" data-request=\"{}\" "
                          "data-number=\"{}\">{}</p><p><a href=\"{}\">{}</a></p>",
                          escaped(w.outlet), escaped(name), number, escaped(said), table_link(t, w.lang),
                          escaped(w.back)));
}

// A whole number from 0 to `most`, else none.
std::optional<std::int64_t> quantity(std::string_view text, std::int64_t most) {
  const std::string_view t = pos_core::text::trim(text);
  // A box the guest emptied means none of that dish, not a mistake.
  if (t.empty()) return 0;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The whole text must be consumed, so "2x" and "1.5" are refused although they begin with a
  // digit; a number too large for the type fails through `ec`.
  if (ec != std::errc{} || end != t.data() + t.size() || n < 0 || n > most) return std::nullopt;
  return n;
}

// Fills the members that orders and calls have in common. It uses up a number, so it is called
// once nothing can be refused any more.
Value request(Site& site, const Table& t, const Words& w, std::string_view kind) {
  const std::int64_t number = ++site.placed;
  Value r = Value::object();
  r.push_member("name", fmt::format("QR-WEB-{}", number));
  r.push_member("kind", std::string(kind));
  r.push_member("status", "pending");
  r.push_member("request_no", number);
  r.push_member("table", t.name);
  r.push_member("table_label", t.label);
  r.push_member("language", std::string(w.lang));
  r.push_member("created_at", utc_now());
  return r;
}

// The request a posted order makes, or the page that says what is wrong: a
// dish ordered without a choice its group asks for is refused, as the till
// refuses it.
std::variant<Value, FakeReply> order_request(Site& site, const Table& t, const Words& w, std::string_view body) {
  // The pairs keep the posted order, so the lines follow the menu. They are also what a refusal
  // hands to menu_page to fill the form again.
  const auto pairs = form_pairs(body);
  Value lines = Value::array();
  std::int64_t subtotal = 0;
  std::int64_t line_no = 0;
  for (const auto& [key, value] : pairs) {
    if (!key.starts_with("qty.")) continue;
    // Skips the four characters of "qty.", leaving the item code.
    const Dish* d = site.dish(std::string_view(key).substr(4));
    const auto qty = quantity(value, site.max_qty);
    // An unknown dish gets the same answer as a bad quantity.
    if (!d || !qty)
      return FakeReply::text(200, menu_page(site, t, w, fmt::format(fmt::runtime(w.bad_qty), site.max_qty), pairs));
    // Comes before the choices are checked, so the required groups of a dish that is not ordered
    // ask for nothing.
    if (*qty == 0) continue;
    const std::string dish_name = w.lang == "ar" && !d->name_ar.empty() ? d->name_ar : d->name;
    Value modifiers = Value::array();
    // Price of one piece with its options. A dish of 2000 with an option of 250, ordered twice,
    // gives each = 2250 and an amount of 45.00, while the line's rate stays at 20.00.
    std::int64_t each = d->price_minor;
    for (const ChoiceGroup& g : d->choices) {
      const std::string field = fmt::format("mod.{}.{}", d->code, g.name);
      std::int64_t chosen = 0;
      // Goes over the whole form again because a group of boxes sends its name once per tick. A
      // value that is none of the group's options is ignored and not counted.
      for (const auto& [k, v] : pairs) {
        if (k != field) continue;
        for (const Option& o : g.options) {
          if (o.name != v) continue;
          ++chosen;
          each += o.price_minor;
          Value m = Value::object();
          m.push_member("group", g.name);
          m.push_member("option", o.name);
          m.push_member("name", o.name);
          m.push_member("price_delta", pos_core::money::fmt_minor(o.price_minor, kPlaces));
          m.push_member("qty", "1");
          modifiers.push(std::move(m));
        }
      }
      // Checked after counting, so a group with min 0 passes without an answer.
      if (chosen < g.min)
        return FakeReply::text(
            200, menu_page(site, t, w, fmt::format(fmt::runtime(w.needs), label_of(g, w), dish_name), pairs));
      // A max of 0 sets no limit, hence the first condition.
      if (g.max > 0 && chosen > g.max)
        return FakeReply::text(
            200, menu_page(site, t, w, fmt::format(fmt::runtime(w.at_most), g.max, label_of(g, w), dish_name), pairs));
    }
    Value line = Value::object();
    line.push_member("line_no", ++line_no);
    line.push_member("item_code", d->code);
    line.push_member("item_name", d->name);
    line.push_member("item_name_ar", d->name_ar);
    line.push_member("qty", std::to_string(*qty));
    line.push_member("rate", pos_core::money::fmt_minor(d->price_minor, kPlaces));
    line.push_member("amount", pos_core::money::fmt_minor(each * *qty, kPlaces));
    // The member is left out for a plain dish instead of being an empty list.
    if (!modifiers.as_array().empty()) line.push_member("modifiers", std::move(modifiers));
    subtotal += each * *qty;
    lines.push(std::move(line));
  }
  // Still 0 when the form had no quantity above zero; such an order is refused before a number is
  // used up.
  if (line_no == 0) return FakeReply::text(200, menu_page(site, t, w, w.choose, pairs));
  Value r = request(site, t, w, "order");
  const std::string guest = cut(form_value(body, "name").value_or(""), kNameChars);
  const std::string phone = cut(form_value(body, "phone").value_or(""), kPhoneChars);
  // A blank name or phone becomes a JSON null, not an empty string.
  r.push_member("guest_name", guest.empty() ? Value() : Value(guest));
  r.push_member("guest_phone", phone.empty() ? Value() : Value(phone));
  r.push_member("lines", std::move(lines));
  r.push_member("subtotal", pos_core::money::fmt_minor(subtotal, kPlaces));
  // What the guest pays: the VAT on the net total, rounded half to even.
  const pos_core::Decimal vat =
      pos_core::money::round(pos_core::Decimal::from_minor(subtotal, kPlaces) * pos_core::Decimal(kVatPercent) /
                                 pos_core::Decimal(100),
                             kPlaces);
  // A subtotal of 30 minor units is 0.30; its VAT of 0.045 rounds to 0.04, so the total is 0.34.
  r.push_member("total", pos_core::money::fmt(pos_core::Decimal::from_minor(subtotal, kPlaces) + vat, kPlaces));
  return r;
}

// A posted form of one table: the table's request placed on the site and
// the page that names it, or the page that says what is wrong.
FakeReply posted(Site& site, FakeErp& erp, const FakeRequest& req, bool is_order) {
  // The language is settled first, so that the page for an unknown table is already in the guest's
  // language.
  const Words& w = words_for(form_value(req.body, "lang"));
  const Table* t = site.table(form_value(req.body, "table"));
  if (!t) return FakeReply::text(404, page(w, w.outlet, fmt::format("<p>{}</p>", escaped(w.no_table))));
  // The table is checked before the verb, so a request whose body names no table gets 404 here
  // whatever its verb.
  if (req.verb != "POST") return FakeReply::text(405, menu_page(site, *t, w));
  std::variant<Value, FakeReply> made;
  if (is_order) {
    made = order_request(site, *t, w, req.body);
  } else {
    const auto kind = form_value(req.body, "kind");
    // A missing kind differs from both texts and is refused with them.
    if (kind != "call_waiter" && kind != "request_bill") return FakeReply::text(200, menu_page(site, *t, w, w.bad_kind));
    made = request(site, *t, w, *kind);
  }
  // A refusal leaves here, before anything reaches the ERP.
  if (auto* refused = std::get_if<FakeReply>(&made)) return std::move(*refused);
  Value record = std::move(std::get<Value>(made));
  // Taken out now, because the record is moved away when it is placed.
  const std::string name = text_of(record, "name");
  // Equals the request_no just given, as long as no other form is handled in between.
  const std::int64_t number = site.placed;
  erp.place_qr(std::move(record));
  const std::string said = is_order ? fmt::format(fmt::runtime(w.sent), number) : std::string(w.called);
  return FakeReply::text(200, placed_page(*t, w, name, number, said));
}

}  // namespace

// The handlers hold the Site through a shared pointer, so it lives as long as they do. The ERP is
// held by plain pointer and must outlive them.
void serve_guest_pages(FakeErpServer& server, FakeErp& erp, std::int64_t max_qty) {
  auto site = sample_site(max_qty);
  server.on_path(std::string(kGuestPagePath), [site](const FakeRequest& req) {
    // Pages opened by link carry language and table in the query, unlike the posted forms.
    const Words& w = words_for(form_value(req.query, "lang"));
    const auto table = form_value(req.query, "table");
    // No table at all leads to the list to pick from, while a table that is named but unknown is a
    // 404.
    if (!table) return FakeReply::text(200, tables_page(*site, w));
    const Table* t = site->table(table);
    if (!t) return FakeReply::text(404, page(w, w.outlet, fmt::format("<p>{}</p>", escaped(w.no_table))));
    return FakeReply::text(200, menu_page(*site, *t, w));
  });
  FakeErp* placed_on = &erp;
  server.on_path(std::string(kGuestPagePath) + "/order",
                 [site, placed_on](const FakeRequest& req) { return posted(*site, *placed_on, req, true); });
  server.on_path(std::string(kGuestPagePath) + "/call",
                 [site, placed_on](const FakeRequest& req) { return posted(*site, *placed_on, req, false); });
}

}  // namespace tavelo_testing
