/*
 * Checks the wire format of the messages from both ends: builders against exact payload bytes,
 * parsers against hand-made payloads, and then each pair against each other. Parsers report 0 for
 * success and a nonzero code for the reason of a refusal. Messages with repeated entries are
 * walked by offset, where each read returns the place of the next entry and 0 ends the walk. The
 * helpers that assemble or unpack payloads also pass them on as fuzzer seeds.
 */
#include "net/messages.h"
#include "support/seeds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace net;
using Bytes = std::vector<unsigned char>;

namespace {

// Takes ints so that values such as 0xFF can be listed without a cast; each keeps its low eight
// bits.
Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<unsigned char>(x));
  return out;
}
// No terminating zero is added. Tests append B({0}) where the format wants one, which lets them
// leave it out on purpose.
Bytes S(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Zeros(int n) { return Bytes(static_cast<size_t>(n), 0); }

// A received message with the given type and payload, as the framing layer
// hands it over.
struct Received {
  // The size is set before the bytes are copied in, so that the buffer has room for them. An empty
  // payload skips the copy, because memcpy should not be given the null pointer an empty vector
  // may return. The message belongs to ref, so the pointer from get() is good only while this
  // object lives.
  explicit Received(int type, const Bytes& payload) : ref(new NetMessage(type)) {
    ref->SetSize(static_cast<int>(payload.size()));
    if (!payload.empty()) std::memcpy(ref->GetData(), payload.data(), payload.size());
    testsupport::DumpMessageSeed(type, payload);
  }
  NetMessage* get() const { return ref.get(); }
  MessageRef ref;
};

Bytes PayloadOf(NetMessage* msg) {
  // Takes over the message, so a caller must read whatever else it needs, such as the type, before
  // calling this. A null message gives an empty payload.
  MessageRef hold(msg);
  if (!msg) return {};
  Bytes payload;
  if (msg->GetSize() > 0) payload.assign(msg->GetData(), msg->GetData() + msg->GetSize());
  testsupport::DumpMessageSeed(msg->GetType(), payload);
  return payload;
}

// Leaves a seed for the fuzzers when asked to (see support/seeds.h).
NetMessage* Seeded(NetMessage* msg) {
  // The message is not put in a MessageRef here, since that would let go of it on return; the
  // caller still has to take it over.
  Bytes payload;
  if (msg->GetSize() > 0) payload.assign(msg->GetData(), msg->GetData() + msg->GetSize());
  testsupport::DumpMessageSeed(msg->GetType(), payload);
  return msg;
}

ChannelGuid Guid(int first) {
  // Sixteen rising bytes, so Guid(1) holds 1 to 16. A swapped or shifted byte shows up in a
  // comparison, which it would not with equal bytes.
  ChannelGuid g;
  for (int i = 0; i < 16; ++i) g.bytes[i] = static_cast<unsigned char>(first + i);
  return g;
}

}  // namespace

TEST(MessageBuilders, ExactBytes) {
  unsigned char digest[20];
  std::memset(digest, 0xAA, sizeof digest);
  ClientSetChannelInfo::Builder channels(4);
  channels.Add("a", 0, 0, 0);
  channels.Add("bc", 0, 0, 0);
  ClientSetChannelInfo::Builder clamped(4);
  // Volume 0x1234 goes out as 34 12. Pan must fit a signed byte, so 300 becomes 127 (0x7F) and
  // -300 becomes -128 (0x80).
  clamped.Add("x", 0x1234, 300, 5);
  clamped.Add("y", 1, -300, 0);
  // Without an entry not even the two-byte parameter size is written, so the payload has length 0
  // and not 2.
  ClientSetChannelInfo::Builder none(4);
  ClientSetUsermask::Builder masks;
  masks.Add("bob", 3);
  ClientSetUsermask::Builder noMasks;
  ChannelGuid silent;

  // Numbers are stored lowest byte first and texts end in a zero. The auth payload is 20 digest
  // bytes, "bob" with its zero, and two four-byte words: 32 bytes. The channel payload is a
  // two-byte parameter size, then per channel the name, its zero, two bytes of volume, one of pan
  // and one of flags: 2 + 6 + 7 = 15. In the write without data the null pointer wins over the
  // length 5, and the payload stops after the flags byte.
  struct Case {
    const char* what;
    NetMessage* msg;
    int type;
    Bytes payload;
  } cases[] = {
      {"auth user, 3-letter name: 29 + 3 bytes", ClientAuthUser::Build(digest, "bob", 1, kProtocolVersion), 0x80,
       Cat({Bytes(20, 0xAA), S("bob"), B({0, 1, 0, 0, 0, 0, 0, 2, 0})})},
      {"channel info, names of 1 and 2 letters: 15 bytes", channels.Take(), 0x82,
       Cat({B({4, 0}), S("a"), Zeros(5), S("bc"), Zeros(5)})},
      {"channel info clamps pan to s8", clamped.Take(), 0x82,
       Cat({B({4, 0}), S("x"), B({0, 0x34, 0x12, 0x7F, 5}), S("y"), B({0, 1, 0, 0x80, 0})})},
      {"channel info without channels is empty", none.Take(), 0x82, {}},
      {"usermask entry", masks.Take(), 0x81, Cat({S("bob"), B({0, 3, 0, 0, 0})})},
      {"usermask without entries is empty", noMasks.Take(), 0x81, {}},
      {"silent interval begin for channel 1: 25 bytes", ClientIntervalBegin::Build(silent, 0, 0, 1), 0x83,
       Cat({Zeros(24), B({1})})},
      {"interval begin carries OGGv", ClientIntervalBegin::Build(Guid(1), 0, kFormatOggVorbis, 2), 0x83,
       Cat({B({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), Zeros(4), B({0x4F, 0x47, 0x47, 0x76, 2})})},
      {"interval write with data", ClientIntervalWrite::Build(Guid(0), 1, "abc", 3), 0x84,
       Cat({B({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), B({1}), S("abc")})},
      {"interval write without data", ClientIntervalWrite::Build(Guid(0), 0, nullptr, 5), 0x84,
       Cat({B({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), B({0})})},
      {"chat writes all five texts", ChatMessage::Build("MSG", "hi"), 0xC0, Cat({S("MSG"), B({0}), S("hi"), Zeros(4)})},
      {"chat of nothing is five zero bytes", ChatMessage::Build(nullptr), 0xC0, Zeros(5)},
      {"keepalive", BuildKeepalive(), 0xFD, {}},
  };
  for (Case& c : cases) {
    ASSERT_NE(c.msg, nullptr) << c.what;
    // The type has to be read first, because PayloadOf on the next line consumes the message.
    EXPECT_EQ(c.msg->GetType(), c.type) << c.what;
    EXPECT_EQ(PayloadOf(c.msg), c.payload) << c.what;
  }
}

TEST(MessageBuilders, RefuseWhatOneFrameCannotCarry) {
  // The text alone is as long as the largest payload, so the command and the terminators push the
  // message over the limit.
  const std::string huge(kMaxPayload, 'x');
  EXPECT_EQ(ChatMessage::Build("MSG", huge.c_str()), nullptr);
  const std::string fits(kMaxPayload - 8, 'x');  // "MSG\0" + text + "\0" + three empty fields
  NetMessage* ok = ChatMessage::Build("MSG", fits.c_str());
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(PayloadOf(ok).size(), static_cast<size_t>(kMaxPayload));

  // An accumulating builder refuses the entry that does not fit and keeps the others whole.
  ServerUserInfoChange::Builder items;
  const std::string name(4000, 'n');
  int added = 0;
  while (items.Add(1, 0, 0, 0, 0, name.c_str(), "c")) ++added;
  // Each entry takes 6 fixed bytes, 4001 for the user name with its zero and 2 for "c" with its
  // zero, 4009 in all. The division rounds down because an entry is never split: a limit of 16384
  // would hold four entries, 16036 bytes.
  EXPECT_EQ(added, kMaxPayload / (6 + 4001 + 2));
  MessageRef msg(items.Take());
  ServerUserInfoChange info;
  ASSERT_EQ(info.Parse(msg.get()), 0);
  int count = 0;
  UserInfoItem item;
  // Reading starts at offset 0, and a returned 0 means there is no further item, so the walk needs
  // no count in the message.
  for (int at = 0; (at = info.ReadItem(at, &item)) != 0;) ++count;
  EXPECT_EQ(count, added);
}

// Type check, missing payload and short payload are common to every parser.
TEST(MessageParsers, TypeMissingAndShort) {
  // The codes tested are -1 for a wrong type, 2 for a message without payload and 1 for a payload
  // shorter than the minimum. The minimum is the smallest payload length each message can have.
  struct Case {
    const char* what;
    int type;
    int minimum;
    std::function<int(const NetMessage*)> parse;
  } cases[] = {
      {"challenge", 0x00, 16, [](const NetMessage* m) { ServerAuthChallenge r; return r.Parse(m); }},
      {"auth reply", 0x01, 1, [](const NetMessage* m) { ServerAuthReply r; return r.Parse(m); }},
      {"config change", 0x02, 4, [](const NetMessage* m) { ServerConfigChange r; return r.Parse(m); }},
      {"user info", 0x03, 1, [](const NetMessage* m) { ServerUserInfoChange r; return r.Parse(m); }},
      {"server interval begin", 0x04, 26, [](const NetMessage* m) { ServerIntervalBegin r; return r.Parse(m); }},
      {"server interval write", 0x05, 17, [](const NetMessage* m) { ServerIntervalWrite r; return r.Parse(m); }},
      {"auth user", 0x80, 29, [](const NetMessage* m) { ClientAuthUser r; return r.Parse(m); }},
      {"usermask", 0x81, 5, [](const NetMessage* m) { ClientSetUsermask r; return r.Parse(m); }},
      {"client interval begin", 0x83, 25, [](const NetMessage* m) { ClientIntervalBegin r; return r.Parse(m); }},
      {"client interval write", 0x84, 17, [](const NetMessage* m) { ClientIntervalWrite r; return r.Parse(m); }},
      {"chat", 0xC0, 1, [](const NetMessage* m) { ChatMessage r; return r.Parse(m); }},
  };
  for (const Case& c : cases) {
    // 64 bytes is more than any minimum in the table, so the type is the only thing wrong. The
    // config change parser needs another foreign type, as 0x02 is its own.
    Received wrongType(c.type == 0x02 ? 0x03 : 0x02, Zeros(64));
    EXPECT_EQ(c.parse(wrongType.get()), -1) << c.what;
    Received empty(c.type, {});
    EXPECT_EQ(c.parse(empty.get()), 2) << c.what;
    // With a minimum of one byte, the only shorter payload is the empty one tested above.
    if (c.minimum > 1) {
      Received shortOne(c.type, Bytes(static_cast<size_t>(c.minimum - 1), 1));
      EXPECT_EQ(c.parse(shortOne.get()), 1) << c.what;
    }
  }
}

TEST(MessageParsers, AuthChallengeLicense) {
  // Eight challenge bytes, then the capabilities word 0x1401 and the version 0x00020000, both
  // lowest byte first: 16 bytes. Bit 0 of the capabilities announces a license text.
  const Bytes head = Cat({S("12345678"), B({1, 0x14, 0, 0}), B({0, 0, 2, 0})});
  struct Case {
    Bytes payload;
    const char* license;  // nullptr: none expected
  } cases[] = {
      {head, nullptr},                                  // 16 bytes, bit 0 set, no text
      {Cat({head, S("rules"), B({0})}), "rules"},       // terminated text
      {Cat({head, S("rules")}), nullptr},               // unterminated text: absent
      {Cat({S("12345678"), B({0, 0x14, 0, 0}), B({0, 0, 2, 0}), S("x"), B({0})}), nullptr},  // bit 0 clear
  };
  for (const Case& c : cases) {
    Received m(0x00, c.payload);
    ServerAuthChallenge r;
    ASSERT_EQ(r.Parse(m.get()), 0);
    EXPECT_EQ(std::memcmp(r.challenge, "12345678", 8), 0);
    EXPECT_EQ(r.protocolVersion, 0x00020000u);
    // The interval sits in the second byte of the word, so 0x1401 and 0x1400 both give 0x14, that
    // is 20, whatever bit 0 says.
    EXPECT_EQ(KeepaliveFromCapabilities(r.capabilities), 0x14);
    if (c.license) {
      ASSERT_NE(r.licenseText, nullptr);
      EXPECT_STREQ(r.licenseText, c.license);
    } else {
      EXPECT_EQ(r.licenseText, nullptr);
    }
  }
}

TEST(MessageParsers, AuthReplyTextAndChannelLimit) {
  struct Case {
    Bytes payload;
    int result;
    const char* text;
    int limit;
  } cases[] = {
      {B({1}), 1, nullptr, 32},
      {Cat({B({1}), S("bob"), B({0})}), 1, "bob", 32},
      {Cat({B({1}), S("bob"), B({0, 0x80})}), 1, "bob", -128},
      {Cat({B({1}), S("bob"), B({0, 8, 9})}), 1, "bob", 8},
      {Cat({B({0}), S("no")}), 0, nullptr, 32},  // unterminated: no text, no limit
      {Cat({B({0}), S("bad password"), B({0})}), 0, "bad password", 32},
  };
  for (const Case& c : cases) {
    Received m(0x01, c.payload);
    ServerAuthReply r;
    // Parse writes this field only if a byte follows the terminated text, so the caller has to
    // preset its default. The cases without that byte must still show 32 afterwards. The byte is
    // signed, which makes 0x80 read as -128.
    r.maxLocalChannels = 32;
    ASSERT_EQ(r.Parse(m.get()), 0);
    EXPECT_EQ(r.result, c.result);
    if (c.text) {
      EXPECT_STREQ(r.text, c.text);
    } else {
      EXPECT_EQ(r.text, nullptr);
    }
    EXPECT_EQ(r.maxLocalChannels, c.limit);
  }
}

TEST(MessageParsers, UserInfoItemsEndAtTheFirstInvalidOne) {
  // An item is the active flag, the channel index, two bytes of volume, pan and flags, then the
  // user and channel names, each with its zero. Two empty names give the smallest item, 8 bytes.
  const Bytes good1 = Cat({B({1, 0, 0, 0, 0, 0}), S("ann"), B({0}), S("gtr"), B({0})});
  const Bytes good2 = Cat({B({0, 3, 0x10, 0, 0xFF, 2}), S("bob"), B({0}), S("vox"), B({0})});
  struct Case {
    const char* what;
    Bytes payload;
    int items;
  } cases[] = {
      {"two whole items", Cat({good1, good2}), 2},
      {"last item's channel name unterminated", Cat({good1, good2, B({1, 1, 0, 0, 0, 0}), S("cy"), B({0}), S("x")}), 2},
      {"last item's user name unterminated", Cat({good1, B({1, 1, 0, 0, 0, 0, 'c', 'y'})}), 1},
      {"fewer than 8 bytes left", Cat({good1, B({1, 2, 0, 0, 0, 0, 0})}), 1},
      {"a lone short item", B({1, 1, 0, 0, 0, 0, 0}), 0},
      {"empty names are valid", B({1, 1, 0, 0, 0, 0, 0, 0}), 1},
  };
  for (const Case& c : cases) {
    Received m(0x03, c.payload);
    ServerUserInfoChange info;
    // A damaged item does not fail Parse. It only ends the walk below, and the whole items before
    // it still count.
    ASSERT_EQ(info.Parse(m.get()), 0) << c.what;
    std::vector<UserInfoItem> items;
    UserInfoItem item;
    for (int at = 0; (at = info.ReadItem(at, &item)) != 0;) items.push_back(item);
    ASSERT_EQ(static_cast<int>(items.size()), c.items) << c.what;
    // Every payload here with two valid items has good2 as the second, so its values can be
    // checked in one place. The pan byte 0xFF must come back as -1.
    if (c.items >= 2) {
      EXPECT_STREQ(items[1].userName, "bob");
      EXPECT_STREQ(items[1].channelName, "vox");
      EXPECT_EQ(items[1].active, 0);
      EXPECT_EQ(items[1].channelIndex, 3);
      EXPECT_EQ(items[1].volume, 0x10);
      EXPECT_EQ(items[1].pan, -1);
      EXPECT_EQ(items[1].flags, 2);
    }
  }
}

TEST(MessageParsers, IntervalBeginNeedsATerminatedName) {
  // 16 + 4 + 4 + 1 + 1 bytes make exactly the minimum of 26, so the length check passes and the
  // missing zero is what gets the message refused. The size bytes 0, 1, 0, 0 read as 256.
  Bytes payload = Cat({Bytes(16, 7), B({0, 1, 0, 0}), B({0x4F, 0x47, 0x47, 0x76}), B({5}), B({'z'})});
  Received unterminated(0x04, payload);  // 26 bytes, last not zero
  ServerIntervalBegin r;
  EXPECT_EQ(r.Parse(unterminated.get()), -1);
  // Overwriting the 'z' leaves a valid, empty name in a payload of the same length.
  payload.back() = 0;
  Received empty(0x04, payload);
  ASSERT_EQ(r.Parse(empty.get()), 0);
  EXPECT_STREQ(r.userName, "");
  EXPECT_EQ(r.format, kFormatOggVorbis);
  EXPECT_EQ(r.estimatedSize, 256u);
  EXPECT_EQ(r.channelIndex, 5);
}

TEST(MessageParsers, ChatFields) {
  // Result 3 means that nothing follows the command, whether or not the command has its zero. The
  // final field needs no terminator, as the end of the payload closes it. Reading stops after five
  // fields, so the "f" is left alone.
  struct Case {
    const char* what;
    Bytes payload;
    int result;
    std::vector<std::string> fields;
  } cases[] = {
      {"command alone", Cat({S("MSG"), B({0})}), 3, {}},
      {"command unterminated", S("MSG"), 3, {}},
      {"last field runs to the end", Cat({S("MSG"), B({0}), S("bob"), B({0}), S("hi")}), 0, {"MSG", "bob", "hi"}},
      {"five empty fields", Zeros(5), 0, {"", "", "", "", ""}},
      {"a sixth field is ignored", Cat({S("a"), B({0}), S("b"), B({0}), S("c"), B({0}), S("d"), B({0}), S("e"), B({0}),
                                        S("f"), B({0})}),
       0, {"a", "b", "c", "d", "e"}},
  };
  for (const Case& c : cases) {
    Received m(0xC0, c.payload);
    ChatMessage r;
    ASSERT_EQ(r.Parse(m.get()), c.result) << c.what;
    // After a refused parse there are no fields to compare.
    if (c.result) continue;
    for (int i = 0; i < 5; ++i) {
      // A field present but empty is "", while a field the payload never reached is a null
      // pointer. Callers have to tell the two apart.
      if (i < static_cast<int>(c.fields.size())) {
        ASSERT_NE(r.fields[i], nullptr) << c.what << " field " << i;
        EXPECT_EQ(r.fields[i], c.fields[i]) << c.what;
      } else {
        EXPECT_EQ(r.fields[i], nullptr) << c.what << " field " << i;
      }
    }
  }
}

// Every builder's output reads back through its parser (the server speaks
// the parsers' side of the client messages and vice versa).
TEST(MessageParsers, RoundTrips) {
  const unsigned char challenge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    // Bit 0 of 0x1401 is set, so the license text must survive the trip. The version has differing
    // bytes, so a wrong byte order would show.
    MessageRef m(Seeded(ServerAuthChallenge::Build(challenge, 0x1401, 0x0002FFFE, "be nice")));
    ServerAuthChallenge r;
    ASSERT_EQ(r.Parse(m.get()), 0);
    EXPECT_EQ(std::memcmp(r.challenge, challenge, 8), 0);
    EXPECT_EQ(r.capabilities, 0x1401u);
    EXPECT_EQ(r.protocolVersion, 0x0002FFFEu);
    EXPECT_STREQ(r.licenseText, "be nice");
  }
  {
    // A negative limit shows that the byte keeps its sign on the way out and back.
    MessageRef m(Seeded(ServerAuthReply::Build(1, "bob", -5)));
    ServerAuthReply r;
    ASSERT_EQ(r.Parse(m.get()), 0);
    EXPECT_EQ(r.result, 1);
    EXPECT_STREQ(r.text, "bob");
    EXPECT_EQ(r.maxLocalChannels, -5);
  }
  {
    MessageRef m(Seeded(ServerConfigChange::Build(240, 4)));
    ServerConfigChange r;
    ASSERT_EQ(r.Parse(m.get()), 0);
    EXPECT_EQ(r.bpm, 240);
    EXPECT_EQ(r.bpi, 4);
  }
  {
    MessageRef m(Seeded(ServerIntervalBegin::Build(Guid(9), 0, kFormatOggVorbis, 31, "ann")));
    ServerIntervalBegin r;
    ASSERT_EQ(r.Parse(m.get()), 0);
    EXPECT_EQ(r.guid, Guid(9));
    EXPECT_EQ(r.channelIndex, 31);
    EXPECT_STREQ(r.userName, "ann");
  }
  {
    MessageRef m(Seeded(ServerIntervalWrite::Build(Guid(3), 1, "xyz", 3)));
    ServerIntervalWrite r;
    ASSERT_EQ(r.Parse(m.get()), 0);
    EXPECT_EQ(r.guid, Guid(3));
    EXPECT_EQ(r.flags, 1);
    ASSERT_EQ(r.dataLength, 3);
    EXPECT_EQ(std::memcmp(r.data, "xyz", 3), 0);
  }
  {
    unsigned char digest[20];
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(i);
    MessageRef m(Seeded(ClientAuthUser::Build(digest, "anonymous:zed", 1, kProtocolVersion)));
    ClientAuthUser r;
    ASSERT_EQ(r.Parse(m.get()), 0);
    EXPECT_EQ(std::memcmp(r.digest, digest, 20), 0);
    EXPECT_STREQ(r.userName, "anonymous:zed");
    EXPECT_EQ(r.capabilities, 1u);
    EXPECT_EQ(r.protocolVersion, kProtocolVersion);
  }
  {
    ClientSetUsermask::Builder b;
    b.Add("ann", 0b111);
    // A mask of 0 is still an entry of its own and must not be taken for the end.
    b.Add("bob", 0);
    MessageRef m(Seeded(b.Take()));
    ClientSetUsermask r;
    ASSERT_EQ(r.Parse(m.get()), 0);
    const char* name = nullptr;
    uint32_t mask = 0;
    // Each call returns the offset to hand to the next one; after the last entry it returns 0.
    int at = r.ReadEntry(0, &name, &mask);
    EXPECT_STREQ(name, "ann");
    EXPECT_EQ(mask, 0b111u);
    at = r.ReadEntry(at, &name, &mask);
    EXPECT_STREQ(name, "bob");
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(r.ReadEntry(at, &name, &mask), 0);
  }
  {
    // Volume, pan and flags fill four bytes, and the declared size is six. The second entry is
    // found only if builder and reader both step by the declared size.
    ClientSetChannelInfo::Builder b(6);
    b.Add("gtr", 7, -2, 1);
    b.Add("", 0, 0, 0);
    MessageRef m(Seeded(b.Take()));
    ClientSetChannelInfo r;
    ASSERT_EQ(r.Parse(m.get()), 0);
    EXPECT_EQ(r.parameterSize, 6);
    ChannelInfoEntry e;
    // Entries start after the parameter size, so the walk begins at FirstEntryOffset and not at 0
    // as in the usermask.
    int at = r.ReadEntry(r.FirstEntryOffset(), &e);
    EXPECT_STREQ(e.name, "gtr");
    EXPECT_EQ(e.volume, 7);
    EXPECT_EQ(e.pan, -2);
    EXPECT_EQ(e.flags, 1);
    at = r.ReadEntry(at, &e);
    EXPECT_STREQ(e.name, "");
    EXPECT_EQ(r.ReadEntry(at, &e), 0);
  }
  {
    MessageRef m(Seeded(ClientIntervalBegin::Build(Guid(4), 9, kFormatOggVorbis, 3)));
    ClientIntervalBegin r;
    ASSERT_EQ(r.Parse(m.get()), 0);
    EXPECT_EQ(r.guid, Guid(4));
    EXPECT_EQ(r.estimatedSize, 9u);
    EXPECT_EQ(r.channelIndex, 3);
  }
}

TEST(MessageParsers, ClientAuthUserNeedsItsTwoWords) {
  // 20-byte digest, a name, and fewer than the 8 bytes that must follow it.
  Received m(0x80, Cat({Zeros(20), S("bobby"), B({0}), Zeros(7)}));
  ClientAuthUser r;
  EXPECT_EQ(r.Parse(m.get()), 1);
  Received unterminated(0x80, Cat({Zeros(20), S("bobbybobbybob")}));
  EXPECT_EQ(r.Parse(unterminated.get()), 1);
}

TEST(ChannelGuidText, LowercaseHexInStoredOrder) {
  ChannelGuid g;
  g.bytes[0] = 0xA0;
  g.bytes[15] = 0x0F;
  EXPECT_EQ(g.ToText(), "a000000000000000000000000000000f");
  ChannelGuid back;
  // Upper-case digits are accepted, though ToText writes lower case. The text must be exactly 32
  // characters: 2 and 33 are both refused below.
  ASSERT_TRUE(back.FromText("A000000000000000000000000000000F"));
  EXPECT_EQ(back, g);
  EXPECT_FALSE(back.FromText("a0"));
  EXPECT_FALSE(back.FromText("a000000000000000000000000000000fz"));
  EXPECT_FALSE(g.IsZero());
  EXPECT_TRUE(ChannelGuid().IsZero());
}
