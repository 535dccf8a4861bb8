// Gzip-compressed tar archives built in memory for update tests, with any
// entry names and link targets (also the unsafe ones an installer must
// refuse: absolute paths, "..", links that leave the folder).
//
// Pure function of its input; safe from any thread. Aborts the test program
// when libarchive cannot write an entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavelo_testing {

struct TarEntry {
  enum Type { File, Directory, Symlink, Hardlink, Fifo, Sparse };
  Type type = File;
  std::string path;
  std::string data;  // a file's bytes, or the target of a link
  unsigned mode = 0644;
  std::uint64_t size = 0;  // a sparse file's full size: `data` at its start, a hole after

  static TarEntry file(std::string path, std::string data, unsigned mode = 0644);
  static TarEntry dir(std::string path);
  static TarEntry symlink(std::string path, std::string target);
  static TarEntry hardlink(std::string path, std::string target);
  static TarEntry sparse(std::string path, std::uint64_t size, std::string data);
};

std::string make_tar_gz(const std::vector<TarEntry>& entries);

}  // namespace tavelo_testing
