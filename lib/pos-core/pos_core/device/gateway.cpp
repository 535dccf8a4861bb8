/*
 * Checks a gateway address and derives the domain of its site, sending the built-in address and
 * any other through the same path.
 */
#include "pos_core/device/gateway.hpp"

#include "pos_core/base/text.hpp"

namespace pos_core::device::gateway {

std::expected<GatewayEndpoint, std::string> GatewayEndpoint::make() { return make_for(kGatewayAddress); }

std::expected<GatewayEndpoint, std::string> GatewayEndpoint::make_for(std::string_view address) {
  const std::string_view trimmed = text::trim(address);
  auto parsed = url::parse_url(trimmed);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->scheme != "https" || parsed->host.empty() || url::is_ip_literal(parsed->host))
    return std::unexpected(std::string(address) + " is not an https:// address on a domain");
  GatewayEndpoint g;
  const std::string host = text::ascii_lower(parsed->host);
  const std::size_t dot = host.find('.');
  // For a.b.example.com the rest is b.example.com, which still has a dot and is used; for
  // example.com it is only com, so the whole host is kept.
  const std::string rest = dot == std::string::npos ? std::string() : host.substr(dot + 1);
  g.site_domain = rest.find('.') != std::string::npos ? rest : host;
  g.url = std::move(*parsed);
  return g;
}

}  // namespace pos_core::device::gateway
