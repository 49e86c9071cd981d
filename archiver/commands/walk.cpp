/*
 * Turns paths into a flat list of regular files to store, checking each one before it is accepted.
 * add and add_folder call each other to descend, and a false result travels straight up through
 * every level to end the walk. Problems are counted in failures, which outlives a single call, so
 * a caller can add several paths and judge the total afterwards.
 */
#include "archiver/commands/walk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/commands/messages.h"
#include "archiver/format.h"

namespace zum::cli {

bool Collector::skip(const std::string& message) {
  error(message + (strict ? "" : "; skipped"));
  ++failures;
  return !strict;
}

bool Collector::add(const std::string& path, bool named) {
  struct stat st {};
  // Links to folders are refused only below a named folder, which keeps a link pointing back up
  // the tree from making the walk endless.
  if (!named && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    struct stat to {};
    if (stat(path.c_str(), &to) == 0 && S_ISDIR(to.st_mode)) {
      error(path + ": a link to a folder; not followed");
      return true;
    }
  }
  if (stat(path.c_str(), &st) != 0) {
    // Saved at once, since the lstat below may overwrite errno before the message is built.
    const int why = errno;
    // A link whose target is gone holds nothing to store: said, and not a failure.
    if ((why == ENOENT || why == ENOTDIR) && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      error(path + ": a link whose target does not exist; skipped");
      return true;
    }
    return skip("cannot open " + path + ": " + std::strerror(why));
  }
  // Device and inode are compared rather than names, so another path or link to the archive is
  // recognised too.
  if (archive != nullptr && archive->exists && st.st_dev == archive->device &&
      st.st_ino == archive->inode) {
    if (!named) return true;  // the archive in a folder being added is passed over
    return skip(path + ": this is the archive itself");
  }
  if (S_ISDIR(st.st_mode)) return add_folder(path);
  if (!S_ISREG(st.st_mode))
    return skip(path + ": not a regular file (" + archive::kind_of(st.st_mode) + ")");
  if (st.st_size > static_cast<off_t>(archive::max_expanded_size))
    return skip(archive::too_large(path, static_cast<std::uint64_t>(st.st_size),
                                   archive::max_expanded_size));
  if (access(path.c_str(), R_OK) != 0)
    return skip("cannot open " + path + ": " + std::strerror(errno));
  std::string base = path;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (auto slash = base.rfind('/'); slash != std::string::npos) base = base.substr(slash + 1);
  // The member name is still empty here and must be set before write_archive uses it.
  files.push_back({path, base, static_cast<std::uint64_t>(st.st_size), st.st_mtime, "", false});
  return true;
}

bool Collector::add_folder(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return skip("cannot open the folder " + path + ": " + std::strerror(errno));
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* e = readdir(d);
    if (e == nullptr) break;
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  if (errno != 0) {
    // A folder read only in part: what it holds is not known, so nothing is written.
    error("cannot read the folder " + path + ": " + std::strerror(errno));
    closedir(d);
    ++failures;
    unreadable = true;
    return false;
  }
  // Closed before descending, so a deep tree keeps no chain of open folders.
  closedir(d);
  std::sort(names.begin(), names.end());
  std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
  for (const std::string& n : names)
    if (!add(prefix + n, false)) return false;
  return true;
}

}  // namespace zum::cli
