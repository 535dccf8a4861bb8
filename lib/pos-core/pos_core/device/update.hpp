// Where the till asks for a newer version of itself.
//
// `UpdateEndpoint` is what the updater needs to ask the till's own server (the
// ERP server, or on a paired till its outlet hub): a URL template on that
// server, the Authorization value of the till's API key pair, and on a paired
// till the hub's certificate fingerprint to pin the link to.
//
// `update_url_template_for` builds the template: the base address without its
// trailing "/" characters, "/api/method/", the method name, then the query
// "?target={{target}}-{{arch}}&current_version={{current_version}}&device_id="
// and the device id percent-encoded (A-Z, a-z, 0-9, "-", ".", "_", "~" stay;
// every other byte becomes "%" and two upper-case hexadecimal digits). The
// three double-brace placeholders stay as written; the updater fills them in
// when it sends the request.
//
// `endpoint_for` is the decision on values already read: the device row and
// the stored API key pair. It gives none for a till that is not connected and
// registered or has no key pair; the fingerprint only for a paired till
// (role terminal) that stored one.
//
// The Authorization value is a secret: it is never logged or shown. Plain
// values and pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/transport.hpp"
#include "pos_core/repo/device.hpp"

namespace pos_core::device::update {

struct UpdateEndpoint {
  std::string url_template;
  std::string authorization;  // "token " + key + ":" + secret; sensitive
  std::optional<std::string> pinned_fingerprint;

  bool operator==(const UpdateEndpoint&) const = default;
};

std::string update_url_template_for(std::string_view base, std::string_view method, std::string_view device_id);

// Every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%" and two
// upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

std::optional<UpdateEndpoint> endpoint_for(const std::optional<repo::device::DeviceRow>& device,
                                           const std::optional<erp::ApiCredentials>& credentials,
                                           std::string_view method);

}  // namespace pos_core::device::update
