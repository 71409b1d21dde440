// One copy per user: a flock() on a file in the user's runtime folder. The kernel drops the
// lock when the process ends, so a crash never leaves a stale lock behind.
#include "kit/kit_state.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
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

// Where it fails, a refused copy still sees the old record as stale by its process id.
static bool ClearRecord(int fd) { return ftruncate(fd, 0) == 0; }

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
  ClearRecord(fd);  // what a crashed copy left is not ours; ours follows once the log is open
  k.lockFd = fd;
  return 0;
}

// The lock file holds the running copy's record: its process id and, when it has a log, the
// log's device and inode, so that a copy refused in the same folder adds its line to that log
// instead of wiping it. The record is written just after the lock is taken.
void RecordLogInLock() {
  State& k = Kit();
  if (k.lockFd < 0) return;
  char text[96];
  struct stat info {};
  int length = 0;
  if (k.log && fstat(fileno(k.log), &info) == 0) {
    length = std::snprintf(text, sizeof text, "%ld %llu %llu\n", static_cast<long>(getpid()),
                           static_cast<unsigned long long>(info.st_dev),
                           static_cast<unsigned long long>(info.st_ino));
  } else {
    length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
  }
  if (ftruncate(k.lockFd, 0) != 0 || pwrite(k.lockFd, text, length, 0) != length) {
    LogLine("Cannot note the log in the lock file: %s", std::strerror(errno));
  }
}

namespace {

struct Record {
  long pid = 0;
  bool hasLog = false;
  unsigned long long device = 0, inode = 0;
};

// A whole record of a live process; an empty, half-written or dead one is not yet the
// running copy's.
bool ReadRecord(int fd, Record& record) {
  char text[96] = {};
  const ssize_t length = pread(fd, text, sizeof text - 1, 0);
  if (length <= 0 || text[length - 1] != '\n') return false;
  record = Record{};
  const int fields = std::sscanf(text, "%ld %llu %llu", &record.pid, &record.device, &record.inode);
  if (fields != 1 && fields != 3) return false;
  record.hasLog = fields == 3;
  return record.pid > 0 && (kill(static_cast<pid_t>(record.pid), 0) == 0 || errno == EPERM);
}

}  // namespace

bool LogBelongsToRunningCopy() {
  const State& k = Kit();
  if (k.lockPath.empty()) return false;
  const int fd = open(k.lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // A copy started at the same instant as the running one may look before that one has
  // written its record; it waits a little for it rather than guess.
  constexpr int kTries = 250;
  constexpr timespec kPause{0, 2'000'000};  // 2 ms
  Record record;
  bool found = ReadRecord(fd, record);
  for (int i = 0; !found && i < kTries; ++i) {
    nanosleep(&kPause, nullptr);
    found = ReadRecord(fd, record);
  }
  close(fd);
  if (!found || !record.hasLog) return false;
  struct stat info {};
  return stat(kLogName, &info) == 0 && info.st_dev == record.device && info.st_ino == record.inode;
}

void ReleaseInstanceLock() {
  // A clean end leaves no record behind for the next copy to mistake for its rival's.
  if (Kit().lockFd >= 0) {
    ClearRecord(Kit().lockFd);
    close(Kit().lockFd);
  }
  Kit().lockFd = -1;
}

}  // namespace kit
