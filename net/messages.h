#pragma once
// Every message of the jam protocol, both directions, side by side: the type
// codes, a record per payload with its parser, and its builder.
//
// Parsers return a ParseResult: 0 on success, -1 when the message has another
// type (or, for a few, a text that does not end inside the payload), 1 when
// the payload is shorter than the type's minimum, 2 when there is no payload.
// Text fields of a parsed record point into the message's payload and live as
// long as the message; a text is only ever taken when it ends inside the
// payload. Builders return a new message with reference count 0 (hand it to
// NetConnection::Send, or hold it in a MessageRef), or nullptr when memory
// could not be had or the payload would exceed what one frame may carry.
#include <climits>
#include <cstdint>

#include "net/channelguid.h"
#include "net/netmessage.h"

namespace net {

// Channels per user: the wire's channel index and user masks have room for
// this many, and a server grants at most this many local channels.
constexpr int kMaxUserChannels = 32;
// The tempo (beats per minute) and interval length (beats per interval) a
// server may set.
constexpr int kMinBpm = 20;
constexpr int kMaxBpm = 400;
constexpr int kMinBpi = 2;
constexpr int kMaxBpi = 1024;

enum MessageType : int {
  kServerAuthChallenge = 0x00,
  kServerAuthReply = 0x01,
  kServerConfigChange = 0x02,
  kServerUserInfoChange = 0x03,
  kServerIntervalBegin = 0x04,
  kServerIntervalWrite = 0x05,
  kClientAuthUser = 0x80,
  kClientSetUsermask = 0x81,
  kClientSetChannelInfo = 0x82,
  kClientIntervalBegin = 0x83,
  kClientIntervalWrite = 0x84,
  kChatMessage = 0xC0,
  kKeepalive = 0xFD,
};

// Four characters in stream order, read as a little-endian word.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) | static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}
constexpr uint32_t kFormatOggVorbis = MakeFourCC('O', 'G', 'G', 'v');

constexpr uint32_t kProtocolVersion = 0x00020000;
constexpr uint32_t kProtocolVersionMin = 0x00020000;
constexpr uint32_t kProtocolVersionMax = 0x0002FFFE;

constexpr uint32_t kServerCapLicense = 1;          // a license text follows the challenge
constexpr uint32_t kClientCapLicenseAccepted = 1;  // the user accepted the license text
constexpr int kIntervalWriteLast = 1;              // flag: last chunk of an interval

// Keepalive seconds carried in bits 8-15 of the server capabilities (0 = not given).
constexpr int KeepaliveFromCapabilities(uint32_t capabilities) { return static_cast<int>((capabilities >> 8) & 0xFF); }

// What every parser returns (see the top of this file).
enum ParseResult : int {
  kParseOk = 0,
  kParseOtherType = -1,  // also: a text that must end inside the payload does not
  kParseShort = 1,       // shorter than the type's minimum
  kParseNoPayload = 2,
  kParseOneField = 3,    // ChatMessage only: nothing follows the command
};

struct ServerAuthChallenge {
  unsigned char challenge[8] = {};
  uint32_t capabilities = 0;
  uint32_t protocolVersion = 0;
  const char* licenseText = nullptr;  // only with capabilities bit 0 and a terminated text

  int Parse(const NetMessage* msg);
  // The license text is written when given (the caller sets capabilities bit 0).
  static NetMessage* Build(const unsigned char challenge[8], uint32_t capabilities, uint32_t protocolVersion,
                           const char* licenseText);
};

struct ServerAuthReply {
  static constexpr int kNoChannelLimit = INT_MIN;

  int result = 0;                // nonzero: accepted
  const char* text = nullptr;    // accepted: the assigned user name; refused: the reason
  int maxLocalChannels = kMaxUserChannels;  // preset by the caller; set only when present

  int Parse(const NetMessage* msg);
  // channelLimit is written (as s8) unless kNoChannelLimit; it needs a text.
  static NetMessage* Build(int result, const char* text, int channelLimit = kNoChannelLimit);
};

struct ServerConfigChange {
  int bpm = 0;
  int bpi = 0;

  int Parse(const NetMessage* msg);
  static NetMessage* Build(int bpm, int bpi);
};

struct UserInfoItem {
  int active = 0;
  int channelIndex = 0;
  int volume = 0;
  int pan = 0;
  int flags = 0;
  const char* userName = nullptr;
  const char* channelName = nullptr;
};

struct ServerUserInfoChange {
  const NetMessage* msg = nullptr;

  int Parse(const NetMessage* message);
  // Reads the item at offset; returns the next item's offset, or 0 when no
  // valid item starts there (which also ends the sequence).
  int ReadItem(int offset, UserInfoItem* item) const;

  class Builder {
   public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    // False (and nothing added) when the item would not fit in one frame.
    bool Add(int active, int channelIndex, int volume, int pan, int flags, const char* userName, const char* channelName);
    int Count() const { return m_count; }
    NetMessage* Take();

   private:
    NetMessage* m_msg;
    int m_count = 0;
  };
};

struct ServerIntervalBegin {
  ChannelGuid guid;
  uint32_t estimatedSize = 0;
  uint32_t format = 0;
  int channelIndex = 0;
  const char* userName = nullptr;

  int Parse(const NetMessage* msg);  // -1 also when the user name does not end inside
  static NetMessage* Build(const ChannelGuid& guid, uint32_t estimatedSize, uint32_t format, int channelIndex,
                           const char* userName);
};

// The chunk layout shared by both interval-write messages.
struct IntervalWrite {
  ChannelGuid guid;
  int flags = 0;
  const unsigned char* data = nullptr;
  int dataLength = 0;
};

struct ServerIntervalWrite : IntervalWrite {
  int Parse(const NetMessage* msg);
  static NetMessage* Build(const ChannelGuid& guid, int flags, const void* data, int length);
};

struct ClientAuthUser {
  unsigned char digest[20] = {};
  const char* userName = nullptr;
  uint32_t capabilities = 0;
  uint32_t protocolVersion = 0;

  // 1 also when the name is unterminated or the two words do not follow it.
  int Parse(const NetMessage* msg);
  static NetMessage* Build(const unsigned char digest[20], const char* userName, uint32_t capabilities,
                           uint32_t protocolVersion);
};

struct ClientSetUsermask {
  const NetMessage* msg = nullptr;

  int Parse(const NetMessage* message);
  // Reads the entry at offset; returns the next entry's offset or 0.
  int ReadEntry(int offset, const char** userName, uint32_t* mask) const;

  class Builder {
   public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    bool Add(const char* userName, uint32_t mask);  // false: would not fit
    NetMessage* Take();

   private:
    NetMessage* m_msg;
  };
};

struct ChannelInfoEntry {
  const char* name = nullptr;
  int volume = 0;
  int pan = 0;
  int flags = 0;
};

struct ClientSetChannelInfo {
  const NetMessage* msg = nullptr;
  int parameterSize = 0;

  // An empty payload is valid: the sender has no channels.
  int Parse(const NetMessage* message);
  // Reads the entry at offset; returns the next entry's offset or 0.
  int ReadEntry(int offset, ChannelInfoEntry* entry) const;
  int FirstEntryOffset() const { return 2; }

  class Builder {
   public:
    explicit Builder(int parameterSize = 4);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    bool Add(const char* name, int volume, int pan, int flags);  // false: would not fit
    NetMessage* Take();

   private:
    NetMessage* m_msg;
    int m_parameterSize;
  };
};

struct ClientIntervalBegin {
  ChannelGuid guid;
  uint32_t estimatedSize = 0;
  uint32_t format = 0;
  int channelIndex = 0;

  int Parse(const NetMessage* msg);
  static NetMessage* Build(const ChannelGuid& guid, uint32_t estimatedSize, uint32_t format, int channelIndex);
};

struct ClientIntervalWrite : IntervalWrite {
  int Parse(const NetMessage* msg);
  static NetMessage* Build(const ChannelGuid& guid, int flags, const void* data, int length);
};

struct ChatMessage {
  const char* fields[5] = {};  // absent fields are nullptr

  // 3 when fewer than two fields are present.
  int Parse(const NetMessage* msg);
  // Five texts, each may be nullptr (written as empty).
  static NetMessage* Build(const char* f1, const char* f2 = nullptr, const char* f3 = nullptr,
                           const char* f4 = nullptr, const char* f5 = nullptr);
};

NetMessage* BuildKeepalive();

}  // namespace net
