#pragma once
// One framed protocol message: a type code and its payload bytes.
//
// Frames on the wire are a 1-byte type (0x00-0xFE), a 4-byte little-endian
// payload length (at most 16384) and the payload. Messages are shared by
// reference count: the connection holds one reference per queued send, the
// run entry one while it handles a received message; the last release
// destroys the message.
#include <cstdint>

#include "platform/growablebuffer.h"

namespace net {

constexpr int kMaxPayload = 16384;
constexpr int kFrameHeaderSize = 5;
constexpr int kTypeNotRead = 255;

class NetMessage {
 public:
  explicit NetMessage(int type = kTypeNotRead) : m_type(type) {}
  NetMessage(const NetMessage&) = delete;
  NetMessage& operator=(const NetMessage&) = delete;

  // 0 when fewer than 5 bytes are given; -1 for type 0xFF or a length that is
  // negative or above 16384; otherwise takes type and length and returns 5.
  int ParseHeader(const unsigned char* bytes, int count);
  // Copies min(count, Remaining()) bytes at the fill position; returns that number.
  int AppendPayload(const unsigned char* bytes, int count);
  int Remaining() const { return m_payloadSize - m_position; }
  // Writes type and payload size into 5 bytes; returns 5.
  int WriteHeader(unsigned char* header) const;

  int GetType() const { return m_type; }
  void SetType(int type) { m_type = type; }
  int GetSize() const { return m_payloadSize; }
  // Sets the payload size (contents up to the old size kept). Returns false
  // when memory could not be had; the message is then unchanged.
  bool SetSize(int size);
  // nullptr while the payload is empty. A zero byte always follows the last
  // payload byte, so a text that runs to the payload's end still ends there.
  unsigned char* GetData() { return static_cast<unsigned char*>(m_payload.Get()); }
  const unsigned char* GetData() const { return static_cast<const unsigned char*>(m_payload.Get()); }

  void AddRef() { ++m_refCount; }
  // Drops one reference; destroys the message when none is left.
  void Release();

 private:
  ~NetMessage() = default;

  int m_type;
  platform::GrowableBuffer m_payload;
  int m_payloadSize = 0;
  int m_position = 0;
  int m_refCount = 0;
};

// Holds one reference for a scope; for callers that own a message briefly.
class MessageRef {
 public:
  explicit MessageRef(NetMessage* msg = nullptr) : m_msg(msg) {
    if (m_msg) m_msg->AddRef();
  }
  ~MessageRef() {
    if (m_msg) m_msg->Release();
  }
  MessageRef(const MessageRef&) = delete;
  MessageRef& operator=(const MessageRef&) = delete;
  MessageRef(MessageRef&& other) noexcept : m_msg(other.m_msg) { other.m_msg = nullptr; }
  MessageRef& operator=(MessageRef&& other) noexcept {
    if (this != &other) {
      if (m_msg) m_msg->Release();
      m_msg = other.m_msg;
      other.m_msg = nullptr;
    }
    return *this;
  }
  NetMessage* get() const { return m_msg; }
  NetMessage* operator->() const { return m_msg; }
  explicit operator bool() const { return m_msg != nullptr; }

 private:
  NetMessage* m_msg;
};

}  // namespace net
