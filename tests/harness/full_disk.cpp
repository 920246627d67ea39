// A disk that fills up, for the converter's tests: loaded with LD_PRELOAD
// into a process, it lets writes to regular files take
// CORVANE_DISK_ROOM_BYTES bytes in all and fails every write past them with
// ENOSPC, as a full file system does. Writes to pipes, sockets and terminals
// are not counted. Without the variable nothing changes.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

std::atomic<std::int64_t>& room() {
  static std::atomic<std::int64_t> r = [] {
    const char* v = ::getenv("CORVANE_DISK_ROOM_BYTES");
    return v ? static_cast<std::int64_t>(::strtoll(v, nullptr, 10)) : std::int64_t{-1};
  }();
  return r;
}

bool is_regular_file(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static const WriteFn real = reinterpret_cast<WriteFn>(::dlsym(RTLD_NEXT, "write"));
  if (room().load() < 0 || size == 0 || !is_regular_file(fd)) return real(fd, data, size);
  std::int64_t left = room().load();
  for (;;) {
    if (left == 0) {
      errno = ENOSPC;
      return -1;
    }
    const std::int64_t take = std::min<std::int64_t>(left, static_cast<std::int64_t>(size));
    if (room().compare_exchange_weak(left, left - take)) {
      const ssize_t n = real(fd, data, static_cast<size_t>(take));
      if (n < take) room().fetch_add(take - (n < 0 ? 0 : n));
      return n;
    }
  }
}
