// The server's bill photo attach method, served by a FakeErpServer.
//
// `FakePhotoSite(server, method)` answers `method` (the full name, e.g.
// "tavelo_restaurant.api.expenses.attach_photo") as the site does: the body
// must be a JSON object whose "photo" is canonical Base64 of bytes that
// begin FF D8 FF and whose "sha256" is their SHA-256 in lower-case hex;
// then the bytes are kept under the "local_id" (a later photo of the same
// expense replaces them) and the answer is {"message": {"file":
// "/private/files/<local_id>.jpg"}}. Anything else gets a 417
// "ValidationError" naming what was wrong. The server's one-shot scripts
// for the method still come first, so a test scripts 403, 500, 503, a 200
// without "file" or a dropped connection in front of it.
//
// Thread safety: any thread; the kept photos sit behind one mutex.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tavelo_testing/fake_erp_server.hpp"

namespace tavelo_testing {

class FakePhotoSite {
 public:
  FakePhotoSite(FakeErpServer& server, std::string method);
  FakePhotoSite(const FakePhotoSite&) = delete;
  FakePhotoSite& operator=(const FakePhotoSite&) = delete;

  // The bytes kept for an expense, if any.
  std::optional<std::string> photo(std::string_view local_id) const;
  // Photos taken, a replacement counted again.
  std::size_t taken() const;

 private:
  FakeReply attach(const FakeRequest& request);

  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> photos_;
  std::size_t taken_ = 0;
};

}  // namespace tavelo_testing
