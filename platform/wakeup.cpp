#include "platform/wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/socket.h"

namespace platform {

WakeUp::WakeUp() : m_handle(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (m_handle < 0) m_handle = kInvalidSocket;
}

WakeUp::~WakeUp() {
  if (m_handle >= 0) ::close(m_handle);
}

void WakeUp::Notify() {
  if (m_handle < 0) return;
  const uint64_t one = 1;
  // A full counter (never, in practice) still reads as readable.
  [[maybe_unused]] const ssize_t n = ::write(m_handle, &one, sizeof one);
}

void WakeUp::Clear() {
  if (m_handle < 0) return;
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(m_handle, &count, sizeof count);
}

}  // namespace platform
