/*
 * Builds the name and TXT entries a hub announces, and turns the services resolved on the LAN into
 * a list of hubs. Outgoing text passes through instance_name and txt_entries. Incoming services go
 * one at a time through HubListing::add, which checks the fingerprint and addresses before it
 * touches by_fp_; hubs then copies that map out in key order.
 */
#include "pos_core/hub/discovery.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "pos_core/base/utf8.hpp"
#include "pos_core/hub/tls.hpp"

namespace pos_core::hub {

namespace {

constexpr std::size_t kKeptChars = 40;
// A DNS label holds 63 bytes; the fingerprint part takes 7 of them.
constexpr std::size_t kKeptBytes = 56;
constexpr std::size_t kFingerprintChars = 64;

// ICU's u_isalpha covers letters but not combining marks, so an accent sent as a separate code
// point is dropped while a precomposed one stays.
bool kept_in_name(char32_t cp) {
  return cp == U' ' || cp == U'-' || u_isalpha(static_cast<UChar32>(cp)) || u_isdigit(static_cast<UChar32>(cp));
}

bool upper_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::uint32_t ipv4_value(const IpAddress& ip) {
  return (std::uint32_t{ip.bytes[0]} << 24) | (std::uint32_t{ip.bytes[1]} << 16) | (std::uint32_t{ip.bytes[2]} << 8) |
         std::uint32_t{ip.bytes[3]};
}

// Null means the key is absent, an empty optional that it came without a value. The first match
// wins, and the pointer is good only as long as the service.
const std::optional<std::string>* txt_value(const ResolvedService& s, std::string_view key) {
  for (const auto& [k, v] : s.txt)
    if (k == key) return &v;
  return nullptr;
}

}  // namespace

Result<std::vector<types::HubInfo>> HubDiscovery::browse(std::chrono::milliseconds) const {
  return std::vector<types::HubInfo>{};
}

std::string instance_name(std::string_view display_name, std::string_view fingerprint) {
  std::string name;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < display_name.size() && chars < kKeptChars;) {
    const auto d = utf8::next(display_name, pos);
    pos += d.len;
    if (d.cp == utf8::kReplacement || !kept_in_name(d.cp)) continue;
    const std::string encoded = utf8::encode(d.cp);
    // Stops instead of skipping, so no shorter later character slips in: 18 three-byte characters
    // take 54 bytes and a 19th would make 57.
    if (name.size() + encoded.size() > kKeptBytes) break;
    name += encoded;
    ++chars;
  }
  // Trimming follows the cut because the cut itself can leave a space at the end.
  const auto first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string{} : name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name.empty()) name = kDefaultInstanceName;
  return name + " " + std::string(fingerprint.substr(0, 6));
}

std::vector<std::pair<std::string, std::string>> txt_entries(const Announcement& announcement) {
  return {{"name", announcement.name}, {"fp", announcement.fingerprint}, {"v", "1"}};
}

void HubListing::add(const ResolvedService& service) {
  const auto* fp = txt_value(service, "fp");
  if (!fp || !*fp || (*fp)->size() != kFingerprintChars || !upper_hex(**fp)) return;
  std::vector<IpAddress> usable;
  for (const auto& ip : service.addresses)
    if (!ip.v6 && ip.bytes[0] != 127 && is_lan_peer(ip)) usable.push_back(ip);
  // Also keeps min_element from returning end(), which is dereferenced below.
  if (usable.empty()) return;
  const auto lowest = *std::min_element(usable.begin(), usable.end(), [](const IpAddress& a, const IpAddress& b) {
    return ipv4_value(a) < ipv4_value(b);
  });
  types::HubInfo hub;
  if (const auto* name = txt_value(service, "name")) hub.name = utf8::valid(name->value_or(""));
  else hub.name = utf8::valid(service.full_name);
  hub.address = lowest.text() + ":" + std::to_string(service.port);
  hub.fingerprint = tls::display_fingerprint(**fp);
  by_fp_[**fp] = std::move(hub);
}

std::vector<types::HubInfo> HubListing::hubs() const {
  std::vector<types::HubInfo> out;
  out.reserve(by_fp_.size());
  for (const auto& [fp, hub] : by_fp_) out.push_back(hub);
  return out;
}

}  // namespace pos_core::hub
