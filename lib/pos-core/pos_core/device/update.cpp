/*
 * Builds the address and credentials of an update check from values the caller has already read.
 * endpoint_for acts as the gate: it refuses first, and only then has update_url_template_for put
 * the address together. Only the device id goes through percent_encode; base and method are
 * inserted as given.
 */
#include "pos_core/device/update.hpp"

namespace pos_core::device::update {
namespace {

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (unreserved(c)) {
      out += c;
    } else {
      // Where char is signed, the byte 0xC3 is negative and the shift would index before the
      // table. As unsigned it gives 12 and 3, so "%C3".
      auto u = static_cast<unsigned char>(c);
      out += '%';
      out += digits[u >> 4];
      out += digits[u & 0x0f];
    }
  }
  return out;
}

std::string update_url_template_for(std::string_view base, std::string_view method, std::string_view device_id) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  out += "/api/method/";
  out += method;
  out += "?target={{target}}-{{arch}}&current_version={{current_version}}&device_id=";
  out += percent_encode(device_id);
  return out;
}

std::optional<UpdateEndpoint> endpoint_for(const std::optional<repo::device::DeviceRow>& device,
                                           const std::optional<erp::ApiCredentials>& credentials,
                                           std::string_view method) {
  if (!device || !device->server_url || !device->device_short || !device->pos_profile || !device->offline_prefix)
    return std::nullopt;
  if (!credentials) return std::nullopt;
  UpdateEndpoint e;
  e.url_template = update_url_template_for(*device->server_url, method, device->device_id);
  e.authorization = "token " + credentials->key + ":" + credentials->secret;
  // An empty fingerprint counts as none, so a caller need only test whether the optional holds a
  // value.
  if (device->role == types::TillRole::Terminal && device->hub_fingerprint && !device->hub_fingerprint->empty())
    e.pinned_fingerprint = device->hub_fingerprint;
  return e;
}

}  // namespace pos_core::device::update
