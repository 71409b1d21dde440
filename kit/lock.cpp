// One copy per user: a flock() on a file in the user's runtime folder. The kernel drops the
// lock when the process ends, so a crash never leaves a stale lock behind.
#include "kit/kit_state.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

// $XDG_RUNTIME_DIR, or a private folder in /tmp that must really be ours: anyone can
// create names in /tmp, so a folder made by someone else (or a link) is refused.
static bool LockFolder(std::string& folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    folder = runtime;
    return true;
  }
  folder = "/tmp/altivane-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    ReportStartFailure("Cannot create the lock folder %s: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    ReportStartFailure("The lock folder %s is not a private folder of this user", folder.c_str());
    return false;
  }
  return true;
}

int AcquireInstanceLock() {
  std::string folder;
  if (!LockFolder(folder)) return -1;
  const std::string path = folder + "/altivane.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    ReportStartFailure("Cannot open the lock file %s: %s", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
      ReportStartFailure("Another copy of the program is already running (lock %s)", path.c_str());
    } else {
      ReportStartFailure("Cannot lock %s: %s", path.c_str(), std::strerror(error));
    }
    return -1;
  }
  Kit().lockFd = fd;
  LogLine("Lock: %s", path.c_str());
  return 0;
}

void ReleaseInstanceLock() {
  if (Kit().lockFd >= 0) close(Kit().lockFd);
  Kit().lockFd = -1;
}

}  // namespace kit
