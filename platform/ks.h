#pragma once
// The kernel-streaming interfaces the client is written against: device
// interfaces of the audio category with render and capture aliases, filters
// opened by path, pins queried through property requests and created with a
// connect request, and packets (stream headers) read from and written to a
// pin, each completed by setting the event of its overlapped record.
//
// The structures keep the layout and meaning the client's text gives them;
// property requests are byte buffers, answered as a driver would answer them
// (a multiple-item reply asked with an output size of 0 yields its size and
// kKsErrorMoreData).
//
// Windows' own calls (ks_win.cpp), and two implementations on KsDeviceApi
// (ksdevice.h): AlsaKsApi (ALSA hw: devices, ksalsa.cpp) and SimKsApi (tests/support/kssim.h, filters a test describes).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ksevent.h"

namespace platform {

struct KsGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const KsGuid& o) const;
};

// The GUID a wave format tag stands for: tag-0000-0010-8000-00AA00389B71.
KsGuid KsGuidFromFormatTag(uint16_t tag);

extern const KsGuid KSCATEGORY_AUDIO, KSCATEGORY_RENDER, KSCATEGORY_CAPTURE;
extern const KsGuid KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_TYPE_WILDCARD;
extern const KsGuid KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, KSDATAFORMAT_SUBTYPE_WILDCARD;
extern const KsGuid KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, KSDATAFORMAT_SPECIFIER_WILDCARD;
extern const KsGuid KSINTERFACESETID_Standard, KSMEDIUMSETID_Standard;
extern const KsGuid KSPROPSETID_Pin, KSPROPSETID_Connection, KSPROPSETID_Topology;

// Results: 0 or a system error number.
enum KsResult : int {
  kKsOk = 0,
  kKsErrorFileNotFound = 2,
  kKsErrorInvalidHandle = 6,
  kKsErrorGenFailure = 31,
  kKsErrorSharingViolation = 32,  // the device is held by another program
  kKsErrorNotSupported = 50,
  kKsErrorInvalidParameter = 87,
  kKsErrorInsufficientBuffer = 122,
  kKsErrorMoreData = 234,
  kKsErrorOperationAborted = 995,  // a packet cancelled by a stop or close
  kKsErrorIoPending = 997,
  kKsErrorNoMatch = 1169,  // the pin does not take that data format
};

enum : uint32_t {
  IOCTL_KS_PROPERTY = 0x002F0003,
  IOCTL_KS_WRITE_STREAM = 0x002F8007,
  IOCTL_KS_READ_STREAM = 0x002F400B,
};
enum : uint32_t { KSPROPERTY_TYPE_GET = 1, KSPROPERTY_TYPE_SET = 2 };
enum : uint32_t {
  KSPROPERTY_PIN_CINSTANCES = 0,
  KSPROPERTY_PIN_CTYPES = 1,
  KSPROPERTY_PIN_DATAFLOW = 2,
  KSPROPERTY_PIN_DATARANGES = 3,
  KSPROPERTY_PIN_INTERFACES = 5,
  KSPROPERTY_PIN_MEDIUMS = 6,
  KSPROPERTY_PIN_COMMUNICATION = 7,
  KSPROPERTY_PIN_GLOBALCINSTANCES = 8,
  KSPROPERTY_PIN_CATEGORY = 11,
  KSPROPERTY_PIN_NAME = 12,
  KSPROPERTY_CONNECTION_STATE = 0,
  KSPROPERTY_TOPOLOGY_NODES = 1,
};
enum : uint32_t {
  KSPIN_COMMUNICATION_NONE = 0,
  KSPIN_COMMUNICATION_SINK = 1,
  KSPIN_COMMUNICATION_SOURCE = 2,
  KSPIN_COMMUNICATION_BOTH = 3,
  KSPIN_COMMUNICATION_BRIDGE = 4,
};
enum : uint32_t { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT = 2 };
enum : uint32_t { KSINTERFACE_STANDARD_STREAMING = 0, KSMEDIUM_TYPE_ANYINSTANCE = 0 };
enum KsState : uint32_t { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };
// Device-interface alias flags; an alias with none of them, or removed, is disabled.
enum : uint32_t { SPINT_ACTIVE = 1, SPINT_DEFAULT = 2, SPINT_REMOVED = 4 };
enum : uint32_t { GENERIC_READ = 0x80000000u, GENERIC_WRITE = 0x40000000u };
enum : uint16_t { WAVE_FORMAT_PCM = 1, WAVE_FORMAT_IEEE_FLOAT = 3, WAVE_FORMAT_EXTENSIBLE = 0xFFFE };

// KSIDENTIFIER: also a property request (KSPROPERTY), a pin interface and a medium.
struct KsIdentifier {
  KsGuid Set;
  uint32_t Id = 0;
  uint32_t Flags = 0;
};
// KSP_PIN: a property request about one pin of a filter.
struct KsPPin {
  KsIdentifier Property;
  uint32_t PinId = 0;
  uint32_t Reserved = 0;
};
struct KsMultipleItem {
  uint32_t Size = 0;  // bytes, this header included
  uint32_t Count = 0;
};
struct KsPinCInstances {
  uint32_t PossibleCount = 0, CurrentCount = 0;
};
// KSDATAFORMAT, which is also KSDATARANGE.
struct KsDataFormat {
  uint32_t FormatSize = 0, Flags = 0, SampleSize = 0, Reserved = 0;
  KsGuid MajorFormat, SubFormat, Specifier;
};
struct KsDataRangeAudio {
  KsDataFormat DataRange;
  uint32_t MaximumChannels = 0;
  uint32_t MinimumBitsPerSample = 0, MaximumBitsPerSample = 0;
  uint32_t MinimumSampleFrequency = 0, MaximumSampleFrequency = 0;
};

#pragma pack(push, 1)
struct WaveFormatEx {
  uint16_t wFormatTag = 0, nChannels = 0;
  uint32_t nSamplesPerSec = 0, nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0, wBitsPerSample = 0, cbSize = 0;
};
struct WaveFormatExtensible {
  WaveFormatEx Format;
  uint16_t wValidBitsPerSample = 0;
  uint32_t dwChannelMask = 0;
  KsGuid SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18 && sizeof(WaveFormatExtensible) == 40);

// KSDATAFORMAT_WAVEFORMATEX; with cbSize 22 the extensible part follows.
struct KsDataFormatWaveFormatEx {
  KsDataFormat DataFormat;
  platform::WaveFormatEx WaveFormatEx;
};

class KsFile;

// KSPIN_CONNECT; the data format follows it in the same buffer.
struct KsPinConnect {
  KsIdentifier Interface;
  KsIdentifier Medium;
  uint32_t PinId = 0;
  KsFile* PinToHandle = nullptr;
  uint32_t PriorityClass = 1, PrioritySubClass = 1;
};

struct KsTime {
  int64_t Time = 0;
  uint32_t Numerator = 0, Denominator = 0;
};
// KSSTREAM_HEADER. Size is this structure's size, which with 64-bit data
// pointers is 56 bytes.
struct KsStreamHeader {
  uint32_t Size = 0, TypeSpecificFlags = 0;
  KsTime PresentationTime;
  int64_t Duration = 0;
  uint32_t FrameExtent = 0, DataUsed = 0;
  void* Data = nullptr;
  uint32_t OptionsFlags = 0, Reserved = 0;
};

// OVERLAPPED: the request's event, set when the request completes; status
// and bytes are written before the event is set.
struct KsOverlapped {
  KsEvent* hEvent = nullptr;
  int Internal = 0;          // final result
  uint32_t InternalHigh = 0;  // bytes moved
};

// An open filter or pin (a file handle). Deleting it closes it; a pin's
// queued packets are then completed as aborted.
class KsFile {
 public:
  virtual ~KsFile() = default;
  // DeviceIoControl. With an overlapped record a stream request may return
  // kKsErrorIoPending and complete later; property requests complete at once
  // and set the event too.
  virtual int DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                              uint32_t* returned, KsOverlapped* overlapped) = 0;
};

class KsApi {
 public:
  virtual ~KsApi() = default;
  // The device paths of the present interfaces of category.
  virtual int EnumerateDeviceInterfaces(const KsGuid& category, std::vector<std::string>* paths) = 0;
  // The alias of path in aliasCategory: kKsOk and its flags, or
  // kKsErrorFileNotFound when the interface has none there.
  virtual int GetDeviceInterfaceAlias(const std::string& path, const KsGuid& aliasCategory, uint32_t* flags) = 0;
  // CreateFile of a device path: read and write access, not shared.
  virtual int CreateFile(const std::string& path, KsFile** filter) = 0;
  // KsCreatePin: connect points at a KsPinConnect followed by its data format.
  virtual int CreatePin(KsFile* filter, const KsPinConnect* connect, uint32_t access, KsFile** pin) = 0;
};

// The system's own: the kernel-streaming calls on Windows (ks_win.cpp),
// AlsaKsApi elsewhere.
KsApi& SystemKsApi();

// The ALSA implementation over every hw: PCM device the control interface
// lists (a filter per card device, a pin per stream direction).
KsApi& AlsaKsApi();
// The same over the named PCMs instead ("null", "plug:jack"): for machines
// without a card.
std::unique_ptr<KsApi> NewAlsaKsApi(const std::vector<std::string>& pcmNames);

}  // namespace platform
