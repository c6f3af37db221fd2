// The kernel-streaming stand-in's answers to requests a driver would refuse,
// and its events.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "ks/simcard.h"

namespace {

using namespace platform;
using kstest::Card;

// The returned pointer owns the file and closes it at the end of the test, before the api declared
// ahead of it goes away. EXPECT is used because ASSERT cannot stand in a function that returns a
// value; after a failed open the caller gets null.
std::unique_ptr<KsFile> OpenFilter(SimKsApi& api) {
  KsFile* f = nullptr;
  EXPECT_EQ(api.CreateFile("sim:a", &f), kKsOk);
  return std::unique_ptr<KsFile>(f);
}

// The request is filled in completely, whatever inSize says, so a test can pass a smaller inSize
// to present the same request cut short. The defaults make it an ordinary get.
int PinProperty(KsFile* f, uint32_t id, uint32_t pinId, void* out, uint32_t outSize, uint32_t* returned,
                uint32_t flags = KSPROPERTY_TYPE_GET, uint32_t inSize = sizeof(KsPPin)) {
  KsPPin p;
  p.Property.Set = KSPROPSETID_Pin;
  p.Property.Id = id;
  p.Property.Flags = flags;
  p.PinId = pinId;
  return f->DeviceIoControl(IOCTL_KS_PROPERTY, &p, inSize, out, outSize, returned, nullptr);
}

// The data ranges reply is 8 bytes of header plus one range of 88, so 96 bytes. That size is
// returned for the size query, the full reply and the buffer of 20 bytes alike, so a caller can
// learn what to allocate. The refused requests return 0.
TEST(KsStandIn, PropertyRequestsAnswerSizesAndRefuseWhatDoesNotFit) {
  SimKsApi api;
  api.m_filters = {Card("sim:a")};
  auto f = OpenFilter(api);
  uint32_t returned = 0, value = 0;
  unsigned char big[512];
  struct {
    const char* name;
    uint32_t id, pinId;
    void* out;
    uint32_t outSize, flags, inSize;
    int result;
    uint32_t returned;
  } cases[] = {
      {"size query", KSPROPERTY_PIN_DATARANGES, 1, nullptr, 0, KSPROPERTY_TYPE_GET, sizeof(KsPPin), kKsErrorMoreData,
       8 + 88},
      {"whole reply", KSPROPERTY_PIN_DATARANGES, 1, big, sizeof big, KSPROPERTY_TYPE_GET, sizeof(KsPPin), kKsOk, 8 + 88},
      {"short buffer", KSPROPERTY_PIN_DATARANGES, 1, big, 20, KSPROPERTY_TYPE_GET, sizeof(KsPPin),
       kKsErrorInsufficientBuffer, 8 + 88},
      {"pin past the last", KSPROPERTY_PIN_DATAFLOW, 2, &value, 4, KSPROPERTY_TYPE_GET, sizeof(KsPPin),
       kKsErrorInvalidParameter, 0},
      {"request without a pin", KSPROPERTY_PIN_DATAFLOW, 0, &value, 4, KSPROPERTY_TYPE_GET, sizeof(KsIdentifier),
       kKsErrorInvalidParameter, 0},
      {"unknown property", 99, 0, &value, 4, KSPROPERTY_TYPE_GET, sizeof(KsPPin), kKsErrorNotSupported, 0},
      {"set on a filter", KSPROPERTY_PIN_DATAFLOW, 0, &value, 4, KSPROPERTY_TYPE_SET, sizeof(KsPPin),
       kKsErrorNotSupported, 0},
      {"request too short", KSPROPERTY_PIN_CTYPES, 0, &value, 4, KSPROPERTY_TYPE_GET, 8, kKsErrorInvalidParameter, 0},
  };
  for (const auto& c : cases) {
    // Preset to a value no row expects, which proves that the call writes the size on failures
    // too.
    returned = 12345;
    EXPECT_EQ(PinProperty(f.get(), c.id, c.pinId, c.out, c.outSize, &returned, c.flags, c.inSize), c.result) << c.name;
    EXPECT_EQ(returned, c.returned) << c.name;
  }
  KsMultipleItem head;
  // Reads what the whole reply row left in big. The rows after it must not have spoiled the
  // header.
  memcpy(&head, big, sizeof head);
  // Size counts the header itself as well as the range behind it.
  EXPECT_EQ(head.Size, 96u);
  EXPECT_EQ(head.Count, 1u);
  EXPECT_EQ(f->DeviceIoControl(IOCTL_KS_READ_STREAM, nullptr, 0, big, sizeof big, nullptr, nullptr),
            kKsErrorInvalidParameter);  // a filter has no stream
}

// A connect request for pin pinId with a 48 kHz stereo format.
struct Connect {
  // One zeroed block holds the connect request, the data format and the wave format back to back,
  // with room for the longer wave header. The pointers below refer to this object's own bytes; a
  // copied Connect would still point into its source, so the edits take it by reference.
  alignas(8) unsigned char bytes[sizeof(KsPinConnect) + sizeof(KsDataFormat) + sizeof(WaveFormatExtensible)] = {};
  KsPinConnect* connect = new (bytes) KsPinConnect;
  WaveFormatExtensible* wfx = reinterpret_cast<WaveFormatExtensible*>(bytes + sizeof(KsPinConnect) + sizeof(KsDataFormat));
  Connect(uint32_t pinId, uint16_t tag, uint16_t bits, uint16_t validBits) {
    connect->Interface.Set = KSINTERFACESETID_Standard;
    connect->Medium.Set = KSMEDIUMSETID_Standard;
    connect->PinId = pinId;
    KsDataFormat* f = reinterpret_cast<KsDataFormat*>(bytes + sizeof(KsPinConnect));
    f->MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    f->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    f->Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // The declared size covers the wave header in use: 64 + 40 = 104 for extensible, 64 + 18 = 82
    // for plain PCM.
    f->FormatSize = sizeof(KsDataFormat) + (tag == WAVE_FORMAT_EXTENSIBLE ? 40 : 18);
    // For 16 bits this gives 48000 * 2 * 16 / 8 = 192000 bytes a second and a block of 4 bytes.
    wfx->Format = WaveFormatEx{tag, 2, 48000, 48000u * 2 * bits / 8, static_cast<uint16_t>(2 * bits / 8), bits,
                               static_cast<uint16_t>(tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0)};
    // Written for plain PCM too, where these two fields lie behind the 18 bytes that FormatSize
    // declares.
    wfx->wValidBitsPerSample = validBits;
    wfx->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  }
};

// The first two rows show that both pins accept a proper request, and each later row departs from
// that in one point. With 24 valid bits in a 32-bit container the pin refuses, although it takes
// 32 bits as such.
TEST(KsStandIn, PinCreationRefusesConnectRequestsThePinCannotTake) {
  SimKsApi api;
  api.m_filters = {Card("sim:a")};
  auto f = OpenFilter(api);
  struct {
    const char* name;
    Connect c;
    void (*edit)(Connect&);
    int result;
  } cases[] = {
      {"plain PCM", Connect(1, WAVE_FORMAT_PCM, 16, 0), nullptr, kKsOk},
      {"extensible", Connect(0, WAVE_FORMAT_EXTENSIBLE, 24, 24), nullptr, kKsOk},
      {"pin past the last", Connect(2, WAVE_FORMAT_PCM, 16, 0), nullptr, kKsErrorInvalidParameter},
      {"valid bits below the container", Connect(1, WAVE_FORMAT_EXTENSIBLE, 32, 24), nullptr, kKsErrorNoMatch},
      {"other interface", Connect(1, WAVE_FORMAT_PCM, 16, 0), [](Connect& c) { c.connect->Interface.Id = 5; },
       kKsErrorNoMatch},
      {"format size too small", Connect(1, WAVE_FORMAT_EXTENSIBLE, 16, 16),
       [](Connect& c) { reinterpret_cast<KsDataFormat*>(c.connect + 1)->FormatSize = 64 + 18; }, kKsErrorNoMatch},
      {"8 bits", Connect(1, WAVE_FORMAT_PCM, 8, 0), nullptr, kKsErrorNoMatch},
  };
  for (auto& c : cases) {
    // Changes a finished request just before it is sent. The format size row declares 82 bytes
    // while the tag still says extensible, which needs 104.
    if (c.edit) c.edit(c.c);
    // Starts as a non-null dummy, so a refused call must set it to null itself. Otherwise the
    // check below fails and the delete would hit an address that is no object.
    KsFile* pin = reinterpret_cast<KsFile*>(1);
    EXPECT_EQ(api.CreatePin(f.get(), c.c.connect, GENERIC_READ | GENERIC_WRITE, &pin), c.result) << c.name;
    EXPECT_EQ(pin != nullptr, c.result == kKsOk) << c.name;
    delete pin;
  }
  KsFile* pin = nullptr;
  // The temporary Connect lives until the end of the full expression, so the pointer into it is
  // valid throughout the call.
  EXPECT_EQ(api.CreatePin(nullptr, Connect(1, WAVE_FORMAT_PCM, 16, 0).connect, 0, &pin), kKsErrorInvalidHandle);
}

// Uses pin 0, the card's capture pin. First come three stream requests that must be refused at
// once, then one that is queued and handed back by stopping the pin.
TEST(KsStandIn, StreamRequestsAreCheckedAndReturnedWhenThePinStops) {
  SimKsApi api;
  api.m_filters = {Card("sim:a")};
  auto f = OpenFilter(api);
  KsFile* raw = nullptr;
  ASSERT_EQ(api.CreatePin(f.get(), Connect(0, WAVE_FORMAT_PCM, 16, 0).connect, 0, &raw), kKsOk);
  std::unique_ptr<KsFile> pin(raw);
  char data[64];
  KsEvent event;
  KsOverlapped ov;
  ov.hEvent = &event;
  KsStreamHeader h;
  h.Size = sizeof h;
  h.FrameExtent = sizeof data;
  h.Data = data;
  EXPECT_EQ(pin->DeviceIoControl(IOCTL_KS_WRITE_STREAM, nullptr, 0, &h, sizeof h, nullptr, &ov),
            kKsErrorInvalidParameter);  // a capture pin is not written to
  // The buffer size passed along is still right; just the size written inside the header is wrong.
  KsStreamHeader wrongSize = h;
  wrongSize.Size = 48;
  EXPECT_EQ(pin->DeviceIoControl(IOCTL_KS_READ_STREAM, nullptr, 0, &wrongSize, sizeof h, nullptr, &ov),
            kKsErrorInvalidParameter);
  EXPECT_EQ(pin->DeviceIoControl(IOCTL_KS_READ_STREAM, nullptr, 0, &h, sizeof h, nullptr, nullptr),
            kKsErrorInvalidParameter);  // stream requests are overlapped
  // Pending is the good answer here: the packet now waits at the pin, and h, data, ov and event
  // must stay alive until it comes back.
  ASSERT_EQ(pin->DeviceIoControl(IOCTL_KS_READ_STREAM, nullptr, 0, &h, sizeof h, nullptr, &ov), kKsErrorIoPending);
  EXPECT_FALSE(event.IsSet());
  // Stopping the pin hands the packet back, empty and aborted.
  KsIdentifier state;
  state.Set = KSPROPSETID_Connection;
  state.Id = KSPROPERTY_CONNECTION_STATE;
  state.Flags = KSPROPERTY_TYPE_SET;
  uint32_t value = KSSTATE_RUN;
  ASSERT_EQ(pin->DeviceIoControl(IOCTL_KS_PROPERTY, &state, sizeof state, &value, 4, nullptr, nullptr), kKsOk);
  // 7 is not a stream state, so the request is refused although its size is right.
  value = 7;
  EXPECT_EQ(pin->DeviceIoControl(IOCTL_KS_PROPERTY, &state, sizeof state, &value, 4, nullptr, nullptr),
            kKsErrorInvalidParameter);
  value = KSSTATE_STOP;
  ASSERT_EQ(pin->DeviceIoControl(IOCTL_KS_PROPERTY, &state, sizeof state, &value, 4, nullptr, nullptr), kKsOk);
  // Checked without waiting, since the packet has to be back by the time the stop request returns.
  EXPECT_TRUE(event.IsSet());
  EXPECT_EQ(ov.Internal, kKsErrorOperationAborted);
  EXPECT_EQ(h.DataUsed, 0u);
}

// The result is the index of the set event, not a count: with b and c both set it is 1, and after
// b is reset it is 2. With none set and no time to wait, it is the timeout.
TEST(KsEvents, TheLowestSetEventEndsTheWait) {
  KsEvent a, b(true), c(true);
  KsEvent* all[3] = {&a, &b, &c};
  EXPECT_EQ(WaitForEvents(all, 3, 0), 1);
  b.Reset();
  EXPECT_EQ(WaitForEvents(all, 3, 0), 2);
  c.Reset();
  EXPECT_EQ(WaitForEvents(all, 3, 0), kKsWaitTimeout);
  std::thread setter([&] {
    // The pause lets the wait begin before the event is set. If the setter is quicker, b is
    // already set and the result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b.Set();
  });
  EXPECT_EQ(WaitForEvents(all, 3, kKsInfinite), 1);
  // The thread refers to b by reference, so it must have ended before b goes out of scope.
  setter.join();
  KsEvent* withNull[2] = {&a, nullptr};
  EXPECT_EQ(WaitForEvents(withNull, 2, 0), kKsWaitFailed);
  // A count of zero is an error and not a timeout, even with a valid array.
  EXPECT_EQ(WaitForEvents(all, 0, 0), kKsWaitFailed);
}

}  // namespace
