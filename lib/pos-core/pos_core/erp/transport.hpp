// The one interface through which the core calls the ERP server.
//
// `ErpTransport::call` posts a named method with a JSON object of parameters
// and gives the answer's payload (the "message" member of a JSON object
// answer, JSON null when it has none, any other JSON answer whole) or one
// ErpError. `get_raw` fetches a method's raw answer (status, two headers and
// the bytes) without judging the status, for relayed update checks and
// downloads. Neither retries; every call has its own time-out.
//
// Callers may rely on: implementations are immutable after construction, all
// methods are const and blocking and may run concurrently from any thread.
// Tests inject fakes of these interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/erp/error.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp {

// Query parameters of a raw fetch, appended in order.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct RawAnswer {
  std::uint16_t status = 0;
  // Present only when the header's value is visible ASCII and tabs.
  std::optional<std::string> content_type;
  std::optional<std::string> content_disposition;
  std::string body;

  bool operator==(const RawAnswer&) const = default;
};

class ErpTransport {
 public:
  virtual ~ErpTransport() = default;

  // `method` is the short name ("sync.push_batch") or a full name under a
  // registered extra prefix; `params` is a JSON object.
  virtual ErpResult<json::Value> call(std::string_view method, const json::Value& params) const = 0;

  virtual ErpResult<RawAnswer> get_raw(std::string_view method, const QueryPairs& query) const = 0;
};

// The till's server credentials: API key and secret.
struct ApiCredentials {
  std::string key;
  std::string secret;
};

// A hub terminal's credentials on a pinned link: its id and secret.
struct TerminalCredentials {
  std::string id;
  std::string secret;
};

class TransportFactory {
 public:
  virtual ~TransportFactory() = default;

  // A transport that signs every call with "token KEY:SECRET".
  virtual ErpResult<std::shared_ptr<const ErpTransport>> create(std::string_view server_url,
                                                                const ApiCredentials& credentials) const = 0;
  // A transport without credentials, for calls made before sign-in.
  virtual ErpResult<std::shared_ptr<const ErpTransport>> create_guest(std::string_view server_url) const = 0;
};

}  // namespace pos_core::erp
