/*
 * Translates between message structs and the byte payload of a NetMessage. The structs' Build
 * functions append fields through PayloadWriter and end in Finish, which gives out a complete
 * message or null; their Parse functions start with CheckPayload and then read at checked offsets.
 * Numbers of several bytes go low byte first, and texts end in a zero. Text and data pointers set
 * by parsing point into the payload, so the message must outlive them. Lists are written by a
 * Builder and read by passing each returned offset to the next read.
 */
#include "net/messages.h"

#include <cstring>

namespace net {
namespace {

// Appends to a message's payload; after a failed growth every later write is
// dropped and Finish() hands back nothing, so a builder never returns a
// half-written message.
class PayloadWriter {
 public:
  explicit PayloadWriter(NetMessage* msg) : m_msg(msg) {}
  // Null data with a positive n appends n zeros, which channel parameters use as padding.
  void Bytes(const void* data, int n) {
    if (!m_msg || m_failed || n <= 0) return;
    // An offset rather than a pointer is kept across SetSize, so nothing depends on the buffer
    // staying in place.
    const int at = m_msg->GetSize();
    // Nothing larger than a frame may carry is ever built: a peer drops the
    // whole connection on such a frame.
    if (at + n > kMaxPayload || !m_msg->SetSize(at + n)) {
      m_failed = true;
      return;
    }
    if (data) {
      std::memcpy(m_msg->GetData() + at, data, static_cast<size_t>(n));
    } else {
      std::memset(m_msg->GetData() + at, 0, static_cast<size_t>(n));
    }
  }
  // Only the low 8 bits go out: -5 becomes 251, and a parser that casts to signed char gets -5
  // back.
  void U8(unsigned v) {
    const unsigned char b = static_cast<unsigned char>(v);
    Bytes(&b, 1);
  }
  // Low byte first: 0x1234 is sent as 34 12. Bits above the sixteenth are dropped.
  void U16(unsigned v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    Bytes(b, 4);
  }
  // A null text is written like an empty one, as a single zero, so the fields behind it stay where
  // a parser looks for them.
  void Text(const char* s) {
    if (s) Bytes(s, static_cast<int>(std::strlen(s)));
    U8(0);
  }
  bool Failed() const { return m_failed; }
  // Undoes a partly written entry of an accumulating builder.
  bool Commit(int sizeBefore) {
    // Cuts the message back to the entries that were complete. Each Add makes its own writer, so
    // one failed entry does not block a later, smaller one.
    if (m_failed) m_msg->SetSize(sizeBefore);
    return !m_failed;
  }

 private:
  NetMessage* m_msg;
  bool m_failed = false;
};

// The last step of a Build: the caller owns the message it returns, and a null means that nothing
// is left to release.
NetMessage* Finish(NetMessage* msg, const PayloadWriter& w) {
  if (w.Failed()) {
    msg->Release();  // unreferenced: this destroys it
    return nullptr;
  }
  return msg;
}

uint16_t ReadU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ReadU32(const unsigned char* p) {
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not
  // fit after << 24.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Length of the text at offset when its terminating zero lies inside the
// payload, else -1.
int TextLength(const NetMessage* msg, int offset) {
  const int size = msg->GetSize();
  // An offset at the very end is no text, not an empty one: even an empty text needs its zero.
  if (offset < 0 || offset >= size) return -1;
  const void* zero = std::memchr(msg->GetData() + offset, 0, static_cast<size_t>(size - offset));
  if (!zero) return -1;
  // The zero is not counted: "ab" gives 2, and the next field starts at offset + 3.
  return static_cast<int>(static_cast<const unsigned char*>(zero) - (msg->GetData() + offset));
}

// The checks every parser starts with.
int CheckPayload(const NetMessage* msg, int type, int minimum) {
  if (!msg || msg->GetType() != type) return kParseOtherType;
  // A minimum of 0 lets an empty payload pass, so such a parser must check the size again before
  // it reads.
  if (msg->GetSize() <= 0 || !msg->GetData()) return minimum > 0 ? kParseNoPayload : kParseOk;
  if (msg->GetSize() < minimum) return kParseShort;
  return kParseOk;
}

int ParseWrite(const NetMessage* msg, int type, IntervalWrite* out) {
  // 16 bytes of guid and one of flags; the data behind them may be empty.
  const int r = CheckPayload(msg, type, 17);
  if (r != kParseOk) return r;
  const unsigned char* p = msg->GetData();
  std::memcpy(out->guid.bytes, p, 16);
  out->flags = p[16];
  out->dataLength = msg->GetSize() - 17;
  // Null rather than a pointer past the end when there is no data. Otherwise it points into the
  // message and nothing is copied.
  out->data = out->dataLength > 0 ? p + 17 : nullptr;
  return kParseOk;
}

NetMessage* BuildWrite(int type, const ChannelGuid& guid, int flags, const void* data, int length) {
  NetMessage* msg = new NetMessage(type);
  PayloadWriter w(msg);
  w.Bytes(guid.bytes, 16);
  w.U8(static_cast<unsigned>(flags));
  // Null data must not reach Bytes here, which would write zeros for it; the message then carries
  // just guid and flags.
  if (data && length > 0) w.Bytes(data, length);
  return Finish(msg, w);
}

}  // namespace

// ---- ServerAuthChallenge

int ServerAuthChallenge::Parse(const NetMessage* msg) {
  // 8 bytes of challenge and two 32-bit numbers.
  const int r = CheckPayload(msg, kServerAuthChallenge, 16);
  if (r != kParseOk) return r;
  const unsigned char* p = msg->GetData();
  std::memcpy(challenge, p, 8);
  capabilities = ReadU32(p + 8);
  protocolVersion = ReadU32(p + 12);
  licenseText = nullptr;
  // Needs both the capability bit and a terminated text. If either is absent the text stays null
  // and the parse still succeeds.
  if ((capabilities & kServerCapLicense) && TextLength(msg, 16) >= 0) licenseText = reinterpret_cast<const char*>(p + 16);
  return kParseOk;
}

NetMessage* ServerAuthChallenge::Build(const unsigned char challenge[8], uint32_t capabilities, uint32_t protocolVersion,
                                       const char* licenseText) {
  NetMessage* msg = new NetMessage(kServerAuthChallenge);
  PayloadWriter w(msg);
  w.Bytes(challenge, 8);
  w.U32(capabilities);
  w.U32(protocolVersion);
  // The capability bit is not set here: a caller who passes a text must also pass
  // kServerCapLicense, or Parse will not report it.
  if (licenseText) w.Text(licenseText);
  return Finish(msg, w);
}

// ---- ServerAuthReply

int ServerAuthReply::Parse(const NetMessage* msg) {
  // Only the result byte is required; text and channel limit are optional and follow in that
  // order.
  const int r = CheckPayload(msg, kServerAuthReply, 1);
  if (r != kParseOk) return r;
  const unsigned char* p = msg->GetData();
  result = p[0];
  text = nullptr;
  const int len = TextLength(msg, 1);
  if (len >= 0) {
    text = reinterpret_cast<const char*>(p + 1);
    // Behind the text's zero: for "ok" the text fills bytes 1 and 2, the zero is byte 3 and the
    // limit byte 4.
    const int limitAt = 1 + len + 1;
    // Read as signed, so 0xFF is -1. Without the byte maxLocalChannels keeps the value it had
    // before the call.
    if (limitAt < msg->GetSize()) maxLocalChannels = static_cast<signed char>(p[limitAt]);
  }
  return kParseOk;
}

NetMessage* ServerAuthReply::Build(int result, const char* text, int channelLimit) {
  NetMessage* msg = new NetMessage(kServerAuthReply);
  PayloadWriter w(msg);
  w.U8(result ? 1u : 0u);
  // The limit is found by its place behind the text, so a limit without a text needs an empty one
  // in front.
  if (text || channelLimit != kNoChannelLimit) w.Text(text ? text : "");
  // Held to what a signed byte can carry: 200 is sent as 127.
  if (channelLimit != kNoChannelLimit) w.U8(static_cast<unsigned>(channelLimit < -128 ? -128 : channelLimit > 127 ? 127 : channelLimit));
  return Finish(msg, w);
}

// ---- ServerConfigChange

int ServerConfigChange::Parse(const NetMessage* msg) {
  const int r = CheckPayload(msg, kServerConfigChange, 4);
  // Both values are unsigned 16-bit numbers, bpm in bytes 0 and 1, bpi in bytes 2 and 3.
  if (r != kParseOk) return r;
  bpm = ReadU16(msg->GetData());
  bpi = ReadU16(msg->GetData() + 2);
  return kParseOk;
}

NetMessage* ServerConfigChange::Build(int bpm, int bpi) {
  NetMessage* msg = new NetMessage(kServerConfigChange);
  PayloadWriter w(msg);
  w.U16(static_cast<unsigned>(bpm));
  w.U16(static_cast<unsigned>(bpi));
  return Finish(msg, w);
}

// ---- ServerUserInfoChange

int ServerUserInfoChange::Parse(const NetMessage* message) {
  const int r = CheckPayload(message, kServerUserInfoChange, 1);
  if (r != kParseOk) return r;
  // Only the pointer is kept, without a reference of its own; ReadItem reads from this message
  // later, so the caller must keep it alive.
  msg = message;
  return kParseOk;
}

// Returns the offset of the next item, or 0 at the end and for a damaged item, which leaves *item
// untouched. Start at 0 and go on with each result until it is 0.
int ServerUserInfoChange::ReadItem(int offset, UserInfoItem* item) const {
  // The least item is six fixed bytes and the zeros of two empty texts.
  if (!msg || offset < 0 || msg->GetSize() - offset < 8) return 0;
  const unsigned char* p = msg->GetData() + offset;
  const int userLen = TextLength(msg, offset + 6);
  if (userLen < 0) return 0;
  // For user "ab" and channel "c" at offset 0 this is 6 + 2 + 1 = 9, and the next item starts at 9
  // + 1 + 1 = 11.
  const int channelAt = offset + 6 + userLen + 1;
  const int channelLen = TextLength(msg, channelAt);
  if (channelLen < 0) return 0;
  item->active = p[0];
  item->channelIndex = p[1];
  item->volume = ReadU16(p + 2);
  item->pan = static_cast<signed char>(p[4]);
  item->flags = p[5];
  item->userName = reinterpret_cast<const char*>(p + 6);
  item->channelName = reinterpret_cast<const char*>(msg->GetData() + channelAt);
  return channelAt + channelLen + 1;
}

ServerUserInfoChange::Builder::Builder() : m_msg(new NetMessage(kServerUserInfoChange)) {}
ServerUserInfoChange::Builder::~Builder() {
  if (m_msg) {
    m_msg->Release();  // unreferenced: this destroys it
  }
}

// Appends one item in the layout ReadItem expects. False means it did not fit and the message is
// as it was, so the caller can Take the full one and add the item again.
bool ServerUserInfoChange::Builder::Add(int active, int channelIndex, int volume, int pan, int flags,
                                        const char* userName, const char* channelName) {
  const int before = m_msg->GetSize();
  PayloadWriter w(m_msg);
  w.U8(active ? 1u : 0u);
  w.U8(static_cast<unsigned>(channelIndex));
  w.U16(static_cast<unsigned>(volume));
  w.U8(static_cast<unsigned>(pan));
  w.U8(static_cast<unsigned>(flags));
  w.Text(userName);
  w.Text(channelName);
  if (!w.Commit(before)) return false;
  ++m_count;
  return true;
}

// Ownership goes to the caller, and a fresh message takes its place, so the builder can be used
// again at once. With no items added, the result has an empty payload.
NetMessage* ServerUserInfoChange::Builder::Take() {
  NetMessage* msg = m_msg;
  m_msg = new NetMessage(kServerUserInfoChange);
  m_count = 0;
  return msg;
}

// ---- ServerIntervalBegin

int ServerIntervalBegin::Parse(const NetMessage* msg) {
  // 16 bytes of guid, two 32-bit numbers, the channel index and at least the zero of the user
  // name.
  const int r = CheckPayload(msg, kServerIntervalBegin, 26);
  if (r != kParseOk) return r;
  const unsigned char* p = msg->GetData();
  // Checked before any field is written, so a name without its zero leaves the struct unchanged.
  if (TextLength(msg, 25) < 0) return kParseOtherType;
  std::memcpy(guid.bytes, p, 16);
  estimatedSize = ReadU32(p + 16);
  format = ReadU32(p + 20);
  channelIndex = p[24];
  userName = reinterpret_cast<const char*>(p + 25);
  return kParseOk;
}

NetMessage* ServerIntervalBegin::Build(const ChannelGuid& guid, uint32_t estimatedSize, uint32_t format,
                                       int channelIndex, const char* userName) {
  NetMessage* msg = new NetMessage(kServerIntervalBegin);
  PayloadWriter w(msg);
  w.Bytes(guid.bytes, 16);
  w.U32(estimatedSize);
  w.U32(format);
  w.U8(static_cast<unsigned>(channelIndex));
  w.Text(userName);
  return Finish(msg, w);
}

// ---- interval writes

int ServerIntervalWrite::Parse(const NetMessage* msg) { return ParseWrite(msg, kServerIntervalWrite, this); }
NetMessage* ServerIntervalWrite::Build(const ChannelGuid& guid, int flags, const void* data, int length) {
  return BuildWrite(kServerIntervalWrite, guid, flags, data, length);
}
int ClientIntervalWrite::Parse(const NetMessage* msg) { return ParseWrite(msg, kClientIntervalWrite, this); }
NetMessage* ClientIntervalWrite::Build(const ChannelGuid& guid, int flags, const void* data, int length) {
  return BuildWrite(kClientIntervalWrite, guid, flags, data, length);
}

// ---- ClientAuthUser

int ClientAuthUser::Parse(const NetMessage* msg) {
  // 20 bytes of digest, the zero of an empty name and two 32-bit numbers.
  const int r = CheckPayload(msg, kClientAuthUser, 29);
  if (r != kParseOk) return r;
  const unsigned char* p = msg->GetData();
  const int len = TextLength(msg, 20);
  // The minimum above only covers an empty name. With "bob" the payload must hold 20 + 3 + 1 + 8 =
  // 32 bytes before the numbers behind it may be read.
  if (len < 0 || msg->GetSize() < 20 + len + 1 + 8) return kParseShort;
  std::memcpy(digest, p, 20);
  userName = reinterpret_cast<const char*>(p + 20);
  capabilities = ReadU32(p + 20 + len + 1);
  protocolVersion = ReadU32(p + 20 + len + 5);
  return kParseOk;
}

NetMessage* ClientAuthUser::Build(const unsigned char digest[20], const char* userName, uint32_t capabilities,
                                  uint32_t protocolVersion) {
  NetMessage* msg = new NetMessage(kClientAuthUser);
  PayloadWriter w(msg);
  w.Bytes(digest, 20);
  w.Text(userName);
  w.U32(capabilities);
  w.U32(protocolVersion);
  return Finish(msg, w);
}

// ---- ClientSetUsermask

int ClientSetUsermask::Parse(const NetMessage* message) {
  // The smallest entry is an empty name's zero and a 32-bit mask.
  const int r = CheckPayload(message, kClientSetUsermask, 5);
  if (r != kParseOk) return r;
  msg = message;
  return kParseOk;
}

// Walks the list as ReadItem does: 0 ends it, and the outputs are set only for a complete entry.
// The first entry is at offset 0.
int ClientSetUsermask::ReadEntry(int offset, const char** userName, uint32_t* mask) const {
  const int len = msg ? TextLength(msg, offset) : -1;
  if (len < 0 || msg->GetSize() - (offset + len + 1) < 4) return 0;
  *userName = reinterpret_cast<const char*>(msg->GetData() + offset);
  *mask = ReadU32(msg->GetData() + offset + len + 1);
  // One for the zero and four for the mask: "bob" at 0 has its mask at 4, and the next entry is at
  // 8.
  return offset + len + 5;
}

ClientSetUsermask::Builder::Builder() : m_msg(new NetMessage(kClientSetUsermask)) {}
ClientSetUsermask::Builder::~Builder() {
  if (m_msg) {
    m_msg->Release();  // unreferenced: this destroys it
  }
}

// Adds name and mask together or not at all.
bool ClientSetUsermask::Builder::Add(const char* userName, uint32_t mask) {
  const int before = m_msg->GetSize();
  PayloadWriter w(m_msg);
  w.Text(userName);
  w.U32(mask);
  return w.Commit(before);
}

NetMessage* ClientSetUsermask::Builder::Take() {
  NetMessage* msg = m_msg;
  m_msg = new NetMessage(kClientSetUsermask);
  return msg;
}

// ---- ClientSetChannelInfo

int ClientSetChannelInfo::Parse(const NetMessage* message) {
  // An empty payload is a valid list with no channels.
  const int r = CheckPayload(message, kClientSetChannelInfo, 0);
  if (r != kParseOk) return r;
  msg = message;
  // Cleared first, so a struct used again does not keep the size of an earlier message.
  parameterSize = 0;
  if (message->GetSize() == 0) return kParseOk;
  if (message->GetSize() < 2) return kParseShort;
  // Says how many parameter bytes follow each name; one size holds for the whole message.
  parameterSize = ReadU16(message->GetData());
  return kParseOk;
}

int ClientSetChannelInfo::ReadEntry(int offset, ChannelInfoEntry* entry) const {
  const int len = msg ? TextLength(msg, offset) : -1;
  // The first two bytes are the parameter size, so entries start at offset 2 and a smaller offset
  // is refused.
  if (len < 0 || offset < 2) return 0;
  const int paramsAt = offset + len + 1;
  // Makes sure all parameter bytes are there before any is read.
  if (msg->GetSize() - paramsAt < parameterSize) return 0;
  const unsigned char* params = msg->GetData() + paramsAt;
  entry->name = reinterpret_cast<const char*>(msg->GetData() + offset);
  // The sender's size decides which fields exist: those it leaves out read as 0, and bytes beyond
  // the fourth are skipped.
  entry->volume = parameterSize >= 2 ? ReadU16(params) : 0;
  entry->pan = parameterSize >= 3 ? static_cast<signed char>(params[2]) : 0;
  entry->flags = parameterSize >= 4 ? params[3] : 0;
  // With 4 parameter bytes, "gtr" at offset 2 has them at 6, and the next entry starts at 10.
  return paramsAt + parameterSize;
}

ClientSetChannelInfo::Builder::Builder(int parameterSize)
    : m_msg(new NetMessage(kClientSetChannelInfo)), m_parameterSize(parameterSize < 0 ? 0 : parameterSize) {}
ClientSetChannelInfo::Builder::~Builder() {
  if (m_msg) {
    m_msg->Release();  // unreferenced: this destroys it
  }
}

bool ClientSetChannelInfo::Builder::Add(const char* name, int volume, int pan, int flags) {
  const int before = m_msg->GetSize();
  PayloadWriter w(m_msg);
  // The size goes out with the first entry only. If that entry fails, Commit cuts back to 0 and
  // removes the size as well, so the next Add writes it again.
  if (m_msg->GetSize() == 0) w.U16(static_cast<unsigned>(m_parameterSize));
  w.Text(name);
  // Volume low byte first, then pan held to -128..127, then flags: the order in which ReadEntry
  // takes them.
  unsigned char params[4] = {static_cast<unsigned char>(volume), static_cast<unsigned char>(volume >> 8),
                             static_cast<unsigned char>(pan < -128 ? -128 : pan > 127 ? 127 : pan),
                             static_cast<unsigned char>(flags)};
  // A size of 2 sends the volume alone; a size of 6 sends all four bytes and then two zeros.
  const int fixed = m_parameterSize < 4 ? m_parameterSize : 4;
  w.Bytes(params, fixed);
  if (m_parameterSize > 4) w.Bytes(nullptr, m_parameterSize - 4);
  return w.Commit(before);
}

NetMessage* ClientSetChannelInfo::Builder::Take() {
  NetMessage* msg = m_msg;
  m_msg = new NetMessage(kClientSetChannelInfo);
  return msg;
}

// ---- ClientIntervalBegin

int ClientIntervalBegin::Parse(const NetMessage* msg) {
  // 16 bytes of guid, two 32-bit numbers and the channel index; unlike the server's message, no
  // user name follows.
  const int r = CheckPayload(msg, kClientIntervalBegin, 25);
  if (r != kParseOk) return r;
  const unsigned char* p = msg->GetData();
  std::memcpy(guid.bytes, p, 16);
  estimatedSize = ReadU32(p + 16);
  format = ReadU32(p + 20);
  channelIndex = p[24];
  return kParseOk;
}

NetMessage* ClientIntervalBegin::Build(const ChannelGuid& guid, uint32_t estimatedSize, uint32_t format,
                                       int channelIndex) {
  NetMessage* msg = new NetMessage(kClientIntervalBegin);
  PayloadWriter w(msg);
  w.Bytes(guid.bytes, 16);
  w.U32(estimatedSize);
  w.U32(format);
  w.U8(static_cast<unsigned>(channelIndex));
  return Finish(msg, w);
}

// ---- ChatMessage

int ChatMessage::Parse(const NetMessage* msg) {
  const int r = CheckPayload(msg, kChatMessage, 1);
  if (r != kParseOk) return r;
  // Fields the message does not carry stay null, which tells them apart from empty ones.
  for (const char*& f : fields) f = nullptr;
  const int size = msg->GetSize();
  const unsigned char* p = msg->GetData();
  int offset = 0;
  int count = 0;
  // Bytes behind a fifth field are ignored.
  while (count < 5 && offset < size) {
    // A last field without its zero ends at the payload's end; the zero the
    // message keeps behind its payload terminates it there.
    fields[count++] = reinterpret_cast<const char*>(p + offset);
    const int len = TextLength(msg, offset);
    if (len < 0) break;
    offset += len + 1;
  }
  // One field alone is refused, and its pointer is cleared so that no caller uses it after the
  // error.
  if (count < 2) {
    for (const char*& f : fields) f = nullptr;
    return kParseOneField;
  }
  return kParseOk;
}

NetMessage* ChatMessage::Build(const char* f1, const char* f2, const char* f3, const char* f4, const char* f5) {
  NetMessage* msg = new NetMessage(kChatMessage);
  PayloadWriter w(msg);
  // Null fields go out as empty texts, so five zeros are written in every case and Parse finds
  // five fields, none of them null.
  for (const char* f : {f1, f2, f3, f4, f5}) w.Text(f);
  return Finish(msg, w);
}

// The type alone is the message; with no payload to write there is nothing for Finish to check.
NetMessage* BuildKeepalive() { return new NetMessage(kKeepalive); }

}  // namespace net
