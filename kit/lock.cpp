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
static bool LockFolder(std::string& folder, std::string& why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    folder = runtime;
    return true;
  }
  folder = "/tmp/altivane-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "Cannot create the lock folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    why = "The lock folder " + folder + " is not a private folder of this user";
    return false;
  }
  return true;
}

int AcquireInstanceLock(std::string& why) {
  std::string folder;
  if (!LockFolder(folder, why)) return -1;
  State& k = Kit();
  k.lockPath = folder + "/altivane.lock";
  const char* path = k.lockPath.c_str();
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    why = std::string("Cannot open the lock file ") + path + ": " + std::strerror(errno);
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
      why = std::string("Another copy of the program is already running (lock ") + path + ")";
    } else {
      why = std::string("Cannot lock ") + path + ": " + std::strerror(error);
    }
    return -1;
  }
  k.lockFd = fd;
  return 0;
}

// The lock file names the running copy's log by device and inode, so that a copy refused in
// the same folder adds its line to that log instead of wiping it.
void RecordLogInLock() {
  State& k = Kit();
  struct stat info {};
  if (k.lockFd < 0 || !k.log || fstat(fileno(k.log), &info) != 0) return;
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%llu %llu\n",
                                   static_cast<unsigned long long>(info.st_dev),
                                   static_cast<unsigned long long>(info.st_ino));
  if (ftruncate(k.lockFd, 0) != 0 || pwrite(k.lockFd, text, length, 0) != length) {
    LogLine("Cannot note the log in the lock file: %s", std::strerror(errno));
  }
}

bool LogBelongsToRunningCopy() {
  const State& k = Kit();
  if (k.lockPath.empty()) return false;
  const int fd = open(k.lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char text[64] = {};
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  unsigned long long device = 0, inode = 0;
  if (length <= 0 || std::sscanf(text, "%llu %llu", &device, &inode) != 2) return false;
  struct stat info {};
  return stat(kLogName, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

void ReleaseInstanceLock() {
  if (Kit().lockFd >= 0) close(Kit().lockFd);
  Kit().lockFd = -1;
}

}  // namespace kit
