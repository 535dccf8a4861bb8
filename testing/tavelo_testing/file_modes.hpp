// File permission checks for tests: the permission bits of a path (links not
// followed; -1 when it is missing) and a process umask held for a scope.
//
// `ScopedUmask` changes the whole process's umask: tests that use it make
// files from their own thread only while it is held.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

namespace tavelo_testing {

inline int mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace tavelo_testing
