/*
 * Turns the 5-byte frame header into a sized message and back, and fills the payload piece by
 * piece. ParseHeader has to come first: it sets the size and resets m_position, from which
 * AppendPayload then copies until Remaining reaches zero.
 */
#include "net/netmessage.h"

#include <cstring>

namespace net {

int NetMessage::ParseHeader(const unsigned char* bytes, int count) {
  if (count < kFrameHeaderSize) return 0;
  if (bytes[0] == 0xFF) return -1;
  const int32_t length = static_cast<int32_t>(static_cast<uint32_t>(bytes[1]) | (static_cast<uint32_t>(bytes[2]) << 8) |
                                              (static_cast<uint32_t>(bytes[3]) << 16) |
                                              (static_cast<uint32_t>(bytes[4]) << 24));
  if (length < 0 || length > kMaxPayload) return -1;
  // Type and position change only after the buffer was obtained, so a failed header leaves the
  // message as it was.
  if (!SetSize(length)) return -1;
  m_type = bytes[0];
  m_position = 0;
  return kFrameHeaderSize;
}

int NetMessage::AppendPayload(const unsigned char* bytes, int count) {
  int n = Remaining();
  if (count < n) n = count;
  if (n <= 0) return 0;
  std::memcpy(GetData() + m_position, bytes, static_cast<size_t>(n));
  m_position += n;
  return n;
}

int NetMessage::WriteHeader(unsigned char* header) const {
  const uint32_t size = static_cast<uint32_t>(m_payloadSize);
  header[0] = static_cast<unsigned char>(m_type);
  header[1] = static_cast<unsigned char>(size);
  header[2] = static_cast<unsigned char>(size >> 8);
  header[3] = static_cast<unsigned char>(size >> 16);
  header[4] = static_cast<unsigned char>(size >> 24);
  return kFrameHeaderSize;
}

bool NetMessage::SetSize(int size) {
  if (size <= 0) {
    m_payload.Resize(0);
    m_payloadSize = 0;
    if (m_position > 0) m_position = 0;
    return true;
  }
  // The extra byte holds the terminating zero and is not counted in m_payloadSize.
  if (!m_payload.Resize(size + 1)) return false;
  GetData()[size] = 0;
  m_payloadSize = size;
  if (m_position > size) m_position = size;
  return true;
}

void NetMessage::Release() {
  // A message nobody referenced drops to -1 and is destroyed too.
  if (--m_refCount <= 0) delete this;
}

}  // namespace net
