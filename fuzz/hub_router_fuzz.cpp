// Raw bytes as one request to the outlet hub's router: Beast's parser reads
// the head (with the server's limits), then the router's steps run on what
// it read: the handler chosen, the method name checked, the query and the
// body read, the origin and credential rules. None may crash, and what they
// answer must hold their rules.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pos_core/hub/credential.hpp"
#include "pos_core/hub/router.hpp"

namespace beast = boost::beast;
namespace http = beast::http;
using namespace pos_core::hub;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(417'792);
  parser.body_limit(65'536);
  parser.eager(true);
  beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (!parser.is_header_done()) return 0;
  const auto& msg = parser.get();
  server::RequestHead head;
  head.method = std::string(msg.method_string());
  head.target = std::string(msg.target());
  for (const auto& f : msg) head.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));

  const auto path = head.path();
  const auto route = server::choose(path, true);
  if (route.handler == server::Handler::Method) {
    pos_core::erp::MethodPrefixes prefixes;
    prefixes.extra = {"tavelo_restaurant.api."};
    auto call = server::method_call(path, head.method, prefixes, [](std::string_view n) { return n == "update.check"; });
    if (call && (call->name.empty() || (call->get && head.method != "GET"))) std::abort();
    if (!call && call.error().status != 404 && call.error().status != 405) std::abort();
  }
  const auto query = server::parse_query(head.query());
  if (query.size() > server::kMaxQueryPairs) std::abort();
  (void)server::same_origin(head, true);
  (void)server::same_origin(head, false);
  if (auto length = server::declared_length(head); length && head.header("content-length")->empty()) std::abort();
  if (parser.is_done()) {
    auto body = server::read_json(msg.body());
    if (body && !body->is_object()) std::abort();
  }
  if (auto c = channel::credential_from(head.header("authorization"), head.header("cookie"))) {
    if (c->id.empty() || c->secret.empty() || c->id.size() > 128 || c->secret.size() > 128) std::abort();
    for (char ch : c->id + c->secret)
      if (ch < '!' || ch > '~') std::abort();
  }
  return 0;
}
