/*
 * Turns kitchen master records into stations and printer routes, chooses a line's station, and
 * works out where a printer's output goes and what it may be called. Routes read by
 * `PrinterRoute::from_record` feed `Routes::make`, whose tables then answer lookups by id, name,
 * item and group. `Routes::endpoint_key` joins those tables to the address code through
 * `normalise_host`, and `printer_key` hashes the resulting text. `address_problem` stands apart:
 * keys are built without calling it, so having a key says nothing about whether the host may be
 * used.
 */
#include "restaurant_core/kitchen/kitchen.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"

#include "pos_core/erp/wire/de.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::kitchen {

namespace json = pos_core::json;

namespace {

// A missing key, a value of another type and an empty text all come back as none, which lets
// callers chain fallbacks. Text of white space only still counts as present.
std::optional<std::string> non_empty_text(const json::Value& record, std::string_view key) {
  const json::Value* v = record.find(key);
  if (v && v->is_string() && !v->as_string().empty()) return v->as_string();
  return std::nullopt;
}

// Elements that are not texts are skipped one by one instead of failing the list, but empty texts
// stay: ["A",1,""] gives "A" and "". `Routes::make` drops the empty ones later.
std::vector<std::string> texts_of(const json::Value& record, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* v = record.find(key);
  if (!v || !v->is_array()) return out;
  for (const json::Value& e : v->as_array())
    if (e.is_string()) out.push_back(e.as_string());
  return out;
}

// Exact match: case and surrounding spaces count.
bool lists(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

json::ReadResult<StationRoute> read_station(const json::Value& record) {
  if (!record.is_object()) return json::read_fail(json::invalid_type(record, "struct StationRoute"));
  return json::read<StationRoute>(record);
}

std::optional<PrinterRoute> PrinterRoute::from_record(const json::Value& record) {
  if (!record.is_object()) return std::nullopt;
  // The id falls back from "id" to "name" to "printer_name", an empty text counting as missing at
  // each step.
  auto id = non_empty_text(record, "id");
  if (!id) id = non_empty_text(record, "name");
  if (!id) id = non_empty_text(record, "printer_name");
  if (!id) return std::nullopt;
  PrinterRoute r;
  r.id = *id;
  // Falls back to the id, so the name is never empty.
  r.name = non_empty_text(record, "printer_name").value_or(r.id);
  r.printer_name_ar = non_empty_text(record, "printer_name_ar");
  r.host = non_empty_text(record, "host");
  std::int64_t port = store::int_of(record, "port");
  // The range is checked before narrowing, since a cast alone would wrap 70000 to 4464. An
  // out-of-range port becomes 0, which `address_problem` rejects.
  r.port = port >= 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
  const json::Value* conn = record.find("connection");
  // Only the exact lower-case text selects the network; "Network" or a missing key gives a device,
  // whose endpoint key ignores the host.
  r.connection = conn && conn->is_string() && conn->as_string() == "network" ? Conn::Network : Conn::Device;
  const json::Value* paper = record.find("paper");
  r.paper = paper && paper->is_string() && paper->as_string() == "58mm" ? Paper::Mm58 : Paper::Mm80;
  r.active = store::int_of(record, "active") != 0;
  r.items = texts_of(record, "items");
  r.item_groups = texts_of(record, "item_groups");
  r.sort_order = store::int_of(record, "sort_order");
  return r;
}

bool printers_supported(const json::Value& settings) {
  const json::Value* v = settings.is_object() ? settings.find("schema_version") : nullptr;
  if (!v) return false;
  std::optional<std::int64_t> version;
  switch (v->kind()) {
    case json::Kind::U64:
      // A number too large for the signed type leaves `version` empty, so the answer is false
      // instead of a wrapped negative value.
      if (v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        version = static_cast<std::int64_t>(v->as_u64());
      break;
    case json::Kind::I64: version = v->as_i64(); break;
    case json::Kind::String: version = pos_core::erp::wire::de::parse_int(v->as_string()); break;
    // Floating-point numbers, booleans and null carry no version here, so even 14.0 is refused.
    default: break;
  }
  return version && *version > 13;
}

std::optional<std::string> pick_station(std::span<const StationRoute> stations, std::string_view item_code,
                                        std::span<const std::string> group_chain) {
  // Pointers into the caller's span avoid copying stations; they are used only within this call.
  std::vector<const StationRoute*> sorted;
  for (const StationRoute& s : stations)
    if (s.enabled()) sorted.push_back(&s);
  std::stable_sort(sorted.begin(), sorted.end(), [](const StationRoute* a, const StationRoute* b) {
    if (a->sort_order != b->sort_order) return a->sort_order < b->sort_order;
    return a->name < b->name;
  });
  // An item match is sought over all enabled stations before any group is looked at, so a station
  // with sort order 9 that lists the item beats one with sort order 1 that lists only its group.
  for (const StationRoute* s : sorted)
    if (lists(s->items, item_code)) return s->name;
  // The chain is the outer loop, so nearness outranks sort order. With the chain Burgers, Food, a
  // station of order 1 listing Burgers wins over one of order 0 listing Food.
  for (const std::string& group : group_chain)
    for (const StationRoute* s : sorted)
      if (lists(s->item_groups, group)) return s->name;
  for (const StationRoute* s : sorted)
    if (s->default_station()) return s->name;
  return std::nullopt;
}

// ---- routes ----------------------------------------------------------------------

namespace {

// Keeps the position of the first insertion. Repeats arise when a route lists a code twice or two
// routes share an id.
void add_once(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// The cast matters because the <cctype> functions are undefined for negative values other than
// EOF, which bytes above 127 can become where char is signed.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Two orders are at work: ids are entered in the caller's order, while names, items and groups
// follow the sorted one. A route whose id was replaced in `by_id_` still adds its name, items and
// groups, so `by_item` can give an id whose current route does not list that code.
Routes Routes::make(std::span<const PrinterRoute> routes) {
  Routes r;
  for (const PrinterRoute& route : routes) r.by_id_[route.id] = &route;
  std::vector<const PrinterRoute*> ordered;
  for (const PrinterRoute& route : routes) ordered.push_back(&route);
  std::stable_sort(ordered.begin(), ordered.end(), [](const PrinterRoute* a, const PrinterRoute* b) {
    if (a->sort_order != b->sort_order) return a->sort_order < b->sort_order;
    return a->name < b->name;
  });
  // Runs before the active check, so an inactive route also claims its name; `try_emplace` leaves
  // an earlier claim in place.
  for (const PrinterRoute* route : ordered) r.by_name_.try_emplace(std::string(pos_core::text::trim(route->name)), route->id);
  for (const PrinterRoute* route : ordered) {
    if (!route->active) continue;
    for (const std::string& code : route->items)
      if (!code.empty()) add_once(r.by_item_[code], route->id);
    for (const std::string& group : route->item_groups)
      if (!group.empty()) add_once(r.by_group_[group], route->id);
  }
  return r;
}

const PrinterRoute* Routes::by_id(std::string_view id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

// The argument is compared as given, so the caller must trim it just as `make` trimmed the keys.
const std::string* Routes::by_name(std::string_view trimmed_name) const {
  auto it = by_name_.find(trimmed_name);
  return it == by_name_.end() ? nullptr : &it->second;
}

const std::vector<std::string>* Routes::by_item(std::string_view code) const {
  auto it = by_item_.find(code);
  return it == by_item_.end() ? nullptr : &it->second;
}

const std::vector<std::string>* Routes::by_group(std::string_view group) const {
  auto it = by_group_.find(group);
  return it == by_group_.end() ? nullptr : &it->second;
}

// An unknown id counts as inactive.
bool Routes::active(std::string_view id) const {
  const PrinterRoute* r = by_id(id);
  return r && r->active;
}

std::string Routes::display_name(std::string_view id) const {
  const PrinterRoute* r = by_id(id);
  return r ? r->name : std::string(id);
}

// An unknown id sorts as order 0 under its own text, so a list of ids can be ordered even when
// some have no route.
std::pair<std::int64_t, std::string> Routes::header_key(std::string_view id) const {
  const PrinterRoute* r = by_id(id);
  return r ? std::pair{r->sort_order, r->name} : std::pair{std::int64_t{0}, std::string(id)};
}

// Routes with the same normalised host and port share one key, whatever their ids. A blank host
// falls through to the local form, as does an unknown id, which stands in for the name.
std::string Routes::endpoint_key(std::string_view id) const {
  const PrinterRoute* r = by_id(id);
  if (!r) return "local:" + std::string(id);
  if (r->connection == Conn::Network && r->host && !pos_core::text::is_blank(*r->host))
    return fmt::format("net:{}:{}", normalise_host(*r->host), r->port);
  return "local:" + r->name;
}

// Goes through a one-route table so that both forms follow the same rule. The temporary table
// points at `route` only until the text is returned.
std::string endpoint_key(const PrinterRoute& route) {
  return Routes::make(std::span<const PrinterRoute>(&route, 1)).endpoint_key(route.id);
}

// Zero padding keeps the key at 17 characters for any input.
std::string printer_key(std::string_view endpoint_key) {
  return fmt::format("p{:016x}", values::fnv1a64(endpoint_key));
}

// ---- addresses ---------------------------------------------------------------------

std::optional<std::array<std::uint8_t, 4>> parse_v4(std::string_view text) {
  std::array<std::uint8_t, 4> out{};
  std::size_t part = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The count is tested before anything is stored, so a fifth part cannot write past the array.
    // Three digits at most keep `value` at 999 or below.
    if (part == 4 || piece.empty() || piece.size() > 3) return std::nullopt;
    if (!std::all_of(piece.begin(), piece.end(), is_digit)) return std::nullopt;
    // Leading zeros are refused because some parsers read them as octal, so "050" could mean 50 or
    // 40.
    if (piece.size() > 1 && piece[0] == '0') return std::nullopt;
    int value = 0;
    for (char c : piece) value = value * 10 + (c - '0');
    if (value > 255) return std::nullopt;
    out[part++] = static_cast<std::uint8_t>(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (part != 4) return std::nullopt;
  return out;
}

std::optional<std::array<std::uint8_t, 16>> parse_v6(std::string_view text) {
  if (text.empty() || text.size() > 45) return std::nullopt;
  // Lets through only hex digits and colons, which shuts out zone suffixes, brackets and dotted
  // IPv4 tails. It also bars embedded zero bytes, at which `inet_pton` would stop reading.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c == ':' || is_hex(c); })) return std::nullopt;
  // `inet_pton` needs a terminated string, which a view does not promise.
  const std::string z(text);
  in6_addr a{};
  if (::inet_pton(AF_INET6, z.c_str(), &a) != 1) return std::nullopt;
  std::array<std::uint8_t, 16> out{};
  std::copy(std::begin(a.s6_addr), std::end(a.s6_addr), out.begin());
  const bool mapped = std::all_of(out.begin(), out.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
                      out[10] == 0xff && out[11] == 0xff;
  if (mapped) return std::nullopt;
  return out;
}

std::optional<std::string_view> address_problem(std::string_view host, std::uint16_t port) {
  // The port comes first, so a bad port is the message reported even when the host is bad too.
  if (!((port >= 9100 && port <= 9109) || port == 515)) return kBadPort;
  if (host.empty() || host.size() > 45) return kNotLocal;
  // Nothing is trimmed here: a host with a leading space fails, although `normalise_host` would
  // accept it.
  if (!std::all_of(host.begin(), host.end(), [](char c) { return c >= '!' && c <= '~'; })) return kNotLocal;
  if (host.find(':') == std::string_view::npos) {
    auto v4 = parse_v4(host);
    if (!v4) return kNotLocal;
    const auto& b = *v4;
    const bool rest_zero = b[2] == 0 && b[3] == 0;
    if (b[0] == 10 && !(b[1] == 0 && rest_zero)) return std::nullopt;
    if (b[0] == 172 && b[1] >= 16 && b[1] <= 31 && !(b[1] == 16 && rest_zero)) return std::nullopt;
    if (b[0] == 192 && b[1] == 168 && !rest_zero) return std::nullopt;
    return kNotLocal;
  }
  auto v6 = parse_v6(host);
  if (!v6) return kNotLocal;
  const auto& b = *v6;
  // The mask clears the lowest bit, so first bytes 0xfc and 0xfd both match while 0xfe does not.
  if ((b[0] & 0xfe) != 0xfc) return kNotLocal;
  const bool base = b[0] == 0xfc && std::all_of(b.begin() + 1, b.end(), [](std::uint8_t x) { return x == 0; });
  if (base) return kNotLocal;
  return std::nullopt;
}

// Gives equal text for different spellings of one IPv6 address, by parsing it and printing it
// back. Text that does not parse is only trimmed and lower-cased, so a result is no proof of a
// valid host.
std::string normalise_host(std::string_view host) {
  const std::string_view h = pos_core::text::trim(host);
  if (h.find(':') != std::string_view::npos) {
    if (auto v6 = parse_v6(h)) {
      in6_addr a{};
      std::copy(v6->begin(), v6->end(), std::begin(a.s6_addr));
      char buf[INET6_ADDRSTRLEN] = {};
      if (::inet_ntop(AF_INET6, &a, buf, sizeof(buf))) return buf;
    }
  }
  return pos_core::text::ascii_lower(h);
}

// A set of independent patterns, any of which is enough. They judge shape only, so harmless names
// such as "Pizza 2:30" match as well.
bool looks_like_address(std::string_view text) {
  // Four consecutive dot-separated parts of one to three digits.
  {
    std::size_t run = 0;
    std::size_t start = 0;
    for (;;) {
      const std::size_t dot = text.find('.', start);
      const std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      const bool digits = !piece.empty() && piece.size() <= 3 && std::all_of(piece.begin(), piece.end(), is_digit);
      run = digits ? run + 1 : 0;
      if (run >= 4) return true;
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  // Two colons or more with an empty or hexadecimal text between two of them.
  if (std::count(text.begin(), text.end(), ':') >= 2) {
    std::size_t prev = text.find(':');
    for (std::size_t next = text.find(':', prev + 1); next != std::string_view::npos; next = text.find(':', prev + 1)) {
      const std::string_view between = text.substr(prev + 1, next - prev - 1);
      // `all_of` is true for an empty range, which is how "::" matches.
      if (std::all_of(between.begin(), between.end(), is_hex)) return true;
      prev = next;
    }
  }
  // "name:port": a colon after something other than white space or a colon,
  // followed by two to five digits.
  for (std::size_t i = 1; i < text.size(); ++i) {
    // Starting at index 1 guarantees a preceding character to look at.
    if (text[i] != ':' || is_ascii_space(text[i - 1]) || text[i - 1] == ':') continue;
    std::size_t digits = 0;
    while (i + 1 + digits < text.size() && is_digit(text[i + 1 + digits])) ++digits;
    if (digits >= 2 && digits <= 5) return true;
  }
  const std::string low = pos_core::text::ascii_lower(text);
  for (std::size_t at = low.find("0x"); at != std::string::npos; at = low.find("0x", at + 1)) {
    // A "0x" inside a longer word is skipped, so "ab0x12ef" does not match.
    if (at > 0 && is_word(low[at - 1])) continue;
    std::size_t hex = 0;
    while (at + 2 + hex < low.size() && is_hex(low[at + 2 + hex])) ++hex;
    if (hex >= 4) return true;
  }
  for (std::string_view suffix : {std::string_view(".local"), std::string_view(".lan")}) {
    for (std::size_t at = low.find(suffix); at != std::string::npos; at = low.find(suffix, at + 1)) {
      const std::size_t end = at + suffix.size();
      // The suffix must end at the end of the text or before a non-word character: "x.lan.party"
      // matches, ".lane" does not.
      if (end == low.size() || !is_word(low[end])) return true;
    }
  }
  return false;
}

// Trims before testing, so a blank name also gets the general label.
std::string printer_label(std::string_view name) {
  const std::string_view t = pos_core::text::trim(name);
  if (t.empty() || looks_like_address(t)) return std::string(kPrinterLabel);
  return std::string(t);
}

}  // namespace restaurant_core::kitchen
