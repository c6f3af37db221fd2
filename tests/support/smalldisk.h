#pragma once
// A full disk for tests: a child process gets a tmpfs of a few kilobytes of
// its own (in a private mount namespace, gone with the child), runs the body
// with files on it, and copies what the body left there to a folder the
// parent can read. The body's result is the child's exit status.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// The status of a child that could not get a disk of its own.
inline constexpr int kNoSmallDisk = 77;

namespace smalldisk {
inline bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

inline bool PrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the right to mount here, a user namespace of our own gives it.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
}  // namespace smalldisk

// Mounts a tmpfs of `bytes` on `mountPoint` (created if missing) in a child,
// runs body there, then copies the files left on it into `copyTo`. Returns
// the body's result, kNoSmallDisk when no disk could be mounted, or -1.
inline int RunOnSmallDisk(const std::string& mountPoint, long bytes, const std::string& copyTo,
                          const std::function<int()>& body) {
  std::filesystem::create_directories(mountPoint);
  std::filesystem::create_directories(copyTo);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const std::string options = "size=" + std::to_string(bytes);
    if (!smalldisk::PrivateMounts() || ::mount("zarvel-test", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0)
      ::_exit(kNoSmallDisk);
    const int result = body();
    std::error_code ec;
    std::filesystem::copy(mountPoint, copyTo, std::filesystem::copy_options::recursive, ec);
    std::fflush(nullptr);
    ::_exit(ec ? 126 : result);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A full disk for a test that needs it in its own process (a window test):
// a tmpfs on mountPoint (created if missing) in a mount namespace of the
// calling thread's own, which the files it writes from that thread see.
// Unmounted when the object goes. Error() says why there is none.
class ThreadSmallDisk {
 public:
  ThreadSmallDisk(const std::string& mountPoint, const std::string& options) : m_path(mountPoint) {
    std::error_code ec;
    std::filesystem::create_directories(mountPoint, ec);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      m_error = std::string("cannot make a mount namespace here: ") + std::strerror(errno);
    else if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0)
      m_error = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  ~ThreadSmallDisk() {
    if (m_error.empty()) ::umount2(m_path.c_str(), MNT_DETACH);
  }
  ThreadSmallDisk(const ThreadSmallDisk&) = delete;
  ThreadSmallDisk& operator=(const ThreadSmallDisk&) = delete;
  const std::string& Error() const { return m_error; }

 private:
  std::string m_path;
  std::string m_error;
};

}  // namespace testsupport
