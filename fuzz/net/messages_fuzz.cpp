// Every parser on one message: the first input byte is the type, the rest the
// payload. Parsed texts and cursors are walked to the end, so a text read
// past the payload shows up under AddressSanitizer.
#include <cstring>

#include "net/messages.h"

using namespace net;

namespace {
// Volatile, so the compiler must keep each store and the reads that feed it; without that the
// strlen calls could be dropped as unused.
volatile size_t g_sink;
// Null is skipped, so callers can pass a text pointer without testing it first.
void Touch(const char* text) {
  if (text) g_sink = g_sink + std::strlen(text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The limit leaves room for the type byte on top of a full payload.
  if (size < 1 || size > 1 + kMaxPayload) return 0;
  MessageRef msg(new NetMessage(data[0]));
  const int payload = static_cast<int>(size - 1);
  if (!msg->SetSize(payload)) return 0;
  if (payload) std::memcpy(msg->GetData(), data + 1, static_cast<size_t>(payload));

  // Each parser runs whatever the type byte says, so one input exercises them all on the same
  // payload.
  ServerAuthChallenge challenge;
  if (challenge.Parse(msg.get()) == 0) Touch(challenge.licenseText);
  ServerAuthReply reply;
  if (reply.Parse(msg.get()) == 0) Touch(reply.text);
  ServerConfigChange config;
  config.Parse(msg.get());
  ServerUserInfoChange info;
  if (info.Parse(msg.get()) == 0) {
    UserInfoItem item;
    // Zero is both the starting cursor and the end signal; this works because the test looks only
    // at the value ReadItem returns.
    for (int at = 0; (at = info.ReadItem(at, &item)) != 0;) {
      Touch(item.userName);
      Touch(item.channelName);
    }
  }
  ServerIntervalBegin begin;
  if (begin.Parse(msg.get()) == 0) Touch(begin.userName);
  ServerIntervalWrite write;
  // Reads the far end of the claimed data: a dataLength of 10 touches index 9, and zero is
  // excluded since it would give index -1.
  if (write.Parse(msg.get()) == 0 && write.dataLength > 0) g_sink = g_sink + write.data[write.dataLength - 1];
  ClientAuthUser auth;
  if (auth.Parse(msg.get()) == 0) Touch(auth.userName);
  ClientSetUsermask mask;
  if (mask.Parse(msg.get()) == 0) {
    const char* name;
    uint32_t bits;
    for (int at = 0; (at = mask.ReadEntry(at, &name, &bits)) != 0;) Touch(name);
  }
  ClientSetChannelInfo channels;
  if (channels.Parse(msg.get()) == 0) {
    ChannelInfoEntry entry;
    // Unlike the loops above, the cursor starts where the parsed message says its entries begin.
    for (int at = channels.FirstEntryOffset(); (at = channels.ReadEntry(at, &entry)) != 0;) Touch(entry.name);
  }
  ClientIntervalBegin clientBegin;
  clientBegin.Parse(msg.get());
  ClientIntervalWrite clientWrite;
  if (clientWrite.Parse(msg.get()) == 0 && clientWrite.dataLength > 0) g_sink = g_sink + clientWrite.data[0];
  ChatMessage chat;
  if (chat.Parse(msg.get()) == 0)
    for (const char* f : chat.fields) Touch(f);
  return 0;
}
