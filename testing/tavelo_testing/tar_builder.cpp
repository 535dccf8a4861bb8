/*
 * Turns a list of entries into a gzip-compressed tar held in one string, using libarchive.
 * make_tar_gz writes a header per entry and, for file and sparse entries that have data, a body;
 * libarchive passes the compressed bytes to append, which adds them to the string. The TarEntry
 * makers only fill fields and check nothing, so odd paths and targets reach the archive writer as
 * given.
 */
#include "tavelo_testing/tar_builder.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>

namespace tavelo_testing {
namespace {

[[noreturn]] void die(archive* a, const char* what) {
  std::fprintf(stderr, "make_tar_gz: %s: %s\n", what, a ? archive_error_string(a) : "");
  std::abort();
}

// The write callback must return the number of bytes it took; libarchive treats a negative result
// as a failed write.
la_ssize_t append(archive*, void* user, const void* buffer, size_t length) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

TarEntry TarEntry::file(std::string path, std::string data, unsigned mode) {
  return TarEntry{File, std::move(path), std::move(data), mode};
}
TarEntry TarEntry::dir(std::string path) { return TarEntry{Directory, std::move(path), {}, 0755}; }
TarEntry TarEntry::symlink(std::string path, std::string target) {
  return TarEntry{Symlink, std::move(path), std::move(target), 0777};
}
TarEntry TarEntry::hardlink(std::string path, std::string target) {
  return TarEntry{Hardlink, std::move(path), std::move(target), 0644};
}

TarEntry TarEntry::sparse(std::string path, std::uint64_t size, std::string data) {
  TarEntry e{Sparse, std::move(path), std::move(data), 0644};
  e.size = size;
  return e;
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  if (!a) die(nullptr, "archive_write_new");
  if (archive_write_add_filter_gzip(a) != ARCHIVE_OK) die(a, "gzip");
  // Restricted pax writes plain ustar headers and adds extended ones only for entries that need
  // them, such as a sparse map.
  if (archive_write_set_format_pax_restricted(a) != ARCHIVE_OK) die(a, "format");
  if (archive_write_open(a, &out, nullptr, append, nullptr) != ARCHIVE_OK) die(a, "open");
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mtime(entry, 1767596889, 0);
    switch (e.type) {
      case TarEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case TarEntry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        // A hard link names an earlier entry and carries no bytes of its own, so a reader must not
        // expect a body after its header.
        archive_entry_set_size(entry, 0);
        break;
      case TarEntry::Sparse:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.size));
        // Declares one stored region at the start; the rest up to `size` is a hole. With size
        // 1000000 and data "abc", the entry reads as 1000000 bytes but only 3 are written below.
        archive_entry_sparse_add_entry(entry, 0, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK) die(a, "header");
    // For links `data` is the target, already in the header, so it must not be written again as a
    // body.
    if ((e.type == TarEntry::File || e.type == TarEntry::Sparse) && !e.data.empty() &&
        archive_write_data(a, e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size()))
      die(a, "data");
    archive_entry_free(entry);
  }
  // Closing writes the end of the tar and flushes the gzip filter through append, so `out` is
  // complete only after this.
  if (archive_write_close(a) != ARCHIVE_OK) die(a, "close");
  archive_write_free(a);
  return out;
}

}  // namespace tavelo_testing
