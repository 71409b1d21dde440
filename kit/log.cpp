// Log.txt and the one-line start-up failure message.
#include "kit/kit_state.h"

#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

namespace kit {

void LogOpen(bool keepContents) {
  LogClose();
  // Appending, so that lines another copy adds are not overwritten by ours.
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (keepContents ? 0 : O_TRUNC);
  const int fd = open(kLogName, flags, 0644);
  if (fd < 0) return;  // a folder we cannot write to just means running without a log
  Kit().log = fdopen(fd, "a");
  if (!Kit().log) close(fd);
}

static void LogV(const char* format, std::va_list args) {
  std::FILE* log = Kit().log;
  if (!log) return;
  std::vfprintf(log, format, args);
  std::fputc('\n', log);
  std::fflush(log);  // a crash must not lose what the kit did
}

void LogLine(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  LogV(format, args);
  va_end(args);
}

void ReportStartFailure(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  LogV(format, copy);
  va_end(copy);
  va_end(args);
}

void LogClose() {
  if (Kit().log) std::fclose(Kit().log);
  Kit().log = nullptr;
}

}  // namespace kit
