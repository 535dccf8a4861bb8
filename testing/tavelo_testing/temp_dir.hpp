// A temporary data folder for tests.
//
// Creates a fresh, empty folder under the system temporary directory and
// removes it with everything inside when the object goes away. Not shared
// between threads.
#pragma once

#include <filesystem>

namespace tavelo_testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavelo_testing
