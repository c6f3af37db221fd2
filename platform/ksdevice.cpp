/*
 * Answers a kernel-streaming client's requests from plain filter descriptions. Opening a path
 * gives a filter object with its own copy of the description, and property requests are answered
 * from that copy. Creating a pin checks interface, medium, wave format and data ranges before the
 * derived class is asked for a stream. Read and write requests then queue packets on the pin, and
 * the stream takes the oldest and completes it, which sets the client's event. The pin state
 * decides when the stream runs; stopping or closing the pin completes the remaining packets as
 * aborted.
 */
#include "platform/ksdevice.h"

#include <chrono>
#include <cstring>

namespace platform {
namespace {

constexpr size_t kPacketRoom = 256;  // twice the client's packet limit

// Property replies are copied only into a buffer large enough; asked with
// no buffer, the reply's size comes back with kKsErrorMoreData.
int Reply(const void* value, uint32_t size, void* out, uint32_t outSize, uint32_t* returned) {
  // Written before the size checks, so a call that fails for lack of room still reports the size
  // needed.
  if (returned) *returned = size;
  if (outSize == 0 && size > 0) return kKsErrorMoreData;
  if (outSize < size || !out) return kKsErrorInsufficientBuffer;
  memcpy(out, value, size);
  return kKsOk;
}

// Rounds up to a multiple of 8: 20 becomes 27 and then 24 once the low three bits are cleared,
// while 16 stays 16.
uint32_t Align8(uint32_t n) { return (n + 7) & ~7u; }

// Builds a header followed by the items, each in a slot padded to 8 bytes. The header's size
// counts itself and the padding: with an 8-byte header, three 20-byte items give 8 + 3 * 24 = 80.
// The vector starts zeroed, so padding bytes are zero. An empty list is answered with the header
// alone.
template <typename T>
int ReplyMultiple(const std::vector<T>& items, void* out, uint32_t outSize, uint32_t* returned) {
  const uint32_t itemSize = Align8(sizeof(T));
  std::vector<unsigned char> bytes(sizeof(KsMultipleItem) + itemSize * items.size());
  const KsMultipleItem head{static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(items.size())};
  memcpy(bytes.data(), &head, sizeof head);
  for (size_t i = 0; i < items.size(); ++i) memcpy(&bytes[sizeof head + i * itemSize], &items[i], sizeof(T));
  return Reply(bytes.data(), static_cast<uint32_t>(bytes.size()), out, outSize, returned);
}

// Used both to report a pin's interfaces and mediums and to check a connect request, so an empty
// list is advertised and accepted as the same single entry.
std::vector<KsIdentifier> OrStandard(const std::vector<KsIdentifier>& ids, const KsGuid& set) {
  if (!ids.empty()) return ids;
  KsIdentifier standard;
  standard.Set = set;
  return {standard};
}

class KsPinFile final : public KsFile {
 public:
  explicit KsPinFile(bool capture) : m_capture(capture) {}
  ~KsPinFile() override {
    // Halt comes first because the stream may touch packets until it returns. The stream is null
    // when the pin is discarded after a failed OpenStream.
    if (m_stream) m_stream->Halt();
    m_queue.CancelAll();
  }

  int DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                      uint32_t* returned, KsOverlapped* overlapped) override {
    if (returned) *returned = 0;
    // Stream requests bypass Done: a queued packet is still pending, and its event must wait until
    // the queue completes it.
    if (code == IOCTL_KS_READ_STREAM || code == IOCTL_KS_WRITE_STREAM) return Stream(code, out, outSize, overlapped);
    if (code != IOCTL_KS_PROPERTY || !in || inSize < sizeof(KsIdentifier)) return Done(kKsErrorInvalidParameter, overlapped);
    KsIdentifier p;
    memcpy(&p, in, sizeof p);
    if (!(p.Set == KSPROPSETID_Connection) || p.Id != KSPROPERTY_CONNECTION_STATE)
      return Done(kKsErrorNotSupported, overlapped);
    // A request carrying both the get and set flags is treated as a get.
    if (p.Flags & KSPROPERTY_TYPE_GET) {
      const uint32_t state = m_state;
      return Done(Reply(&state, sizeof state, out, outSize, returned), overlapped);
    }
    uint32_t state = 0;
    // For a set, the out buffer carries the new state in.
    if (!(p.Flags & KSPROPERTY_TYPE_SET) || !out || outSize < sizeof state) return Done(kKsErrorInvalidParameter, overlapped);
    memcpy(&state, out, sizeof state);
    return Done(SetState(state), overlapped);
  }

  // Declared before m_stream so that it is destroyed after it; the stream is given a reference to
  // this queue.
  KsPacketQueue m_queue;
  std::unique_ptr<KsStream> m_stream;

 private:
  static int Done(int status, KsOverlapped* overlapped) {
    if (overlapped) {
      // The status is stored before the event is set, so a woken waiter reads the final result.
      overlapped->Internal = status;
      if (overlapped->hEvent) overlapped->hEvent->Set();
    }
    return status;
  }

  // Only entering or leaving KSSTATE_RUN reaches the stream; other changes are just recorded, and
  // asking for RUN twice starts it once. If Start fails, the old state stands. On a move from RUN
  // to STOP, Halt runs before CancelAll so that no packet is returned while still in use.
  int SetState(uint32_t state) {
    if (state > KSSTATE_RUN) return kKsErrorInvalidParameter;
    if (state == KSSTATE_RUN && m_state != KSSTATE_RUN) {
      const int r = m_stream->Start();
      if (r != kKsOk) return r;
    } else if (state != KSSTATE_RUN && m_state == KSSTATE_RUN) {
      m_stream->Halt();
    }
    // Stopping returns every packet the pin still holds.
    if (state == KSSTATE_STOP) m_queue.CancelAll();
    m_state = state;
    return kKsOk;
  }

  int Stream(uint32_t code, void* out, uint32_t outSize, KsOverlapped* overlapped) {
    KsStreamHeader* h = static_cast<KsStreamHeader*>(out);
    // The request's direction must match the pin: a read on a render pin is refused. DataUsed may
    // equal FrameExtent but not exceed it. The queue keeps bare pointers, so header, data and
    // overlapped must stay valid until the packet completes.
    if ((code == IOCTL_KS_READ_STREAM) != m_capture || !h || outSize < sizeof *h || h->Size != sizeof *h ||
        !h->Data || !overlapped || h->DataUsed > h->FrameExtent)
      return kKsErrorInvalidParameter;
    // A running stream may complete the packet before this call returns, so the event can already
    // be set when the client sees the pending status.
    m_queue.Push(h, overlapped);
    return kKsErrorIoPending;
  }

  const bool m_capture;
  uint32_t m_state = KSSTATE_STOP;
};

class KsFilterFile final : public KsFile {
 public:
  explicit KsFilterFile(const KsFilterDescription& d) : m_desc(d) {}

  int DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                      uint32_t* returned, KsOverlapped* overlapped) override {
    if (returned) *returned = 0;
    const int status = Property(code, in, inSize, out, outSize, returned);
    if (overlapped) {
      overlapped->Internal = status;
      if (overlapped->hEvent) overlapped->hEvent->Set();
    }
    return status;
  }

  // A copy, because each enumeration replaces the api's list while this filter may still be open.
  const KsFilterDescription m_desc;

 private:
  int Property(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t* returned) {
    if (code != IOCTL_KS_PROPERTY || !in || inSize < sizeof(KsIdentifier)) return kKsErrorInvalidParameter;
    KsIdentifier p;
    memcpy(&p, in, sizeof p);
    if (!(p.Flags & KSPROPERTY_TYPE_GET)) return kKsErrorNotSupported;
    if (p.Set == KSPROPSETID_Topology && p.Id == KSPROPERTY_TOPOLOGY_NODES)
      return ReplyMultiple(m_desc.nodes, out, outSize, returned);
    if (!(p.Set == KSPROPSETID_Pin)) return kKsErrorNotSupported;
    if (p.Id == KSPROPERTY_PIN_CTYPES) {
      const uint32_t count = static_cast<uint32_t>(m_desc.pins.size());
      return Reply(&count, sizeof count, out, outSize, returned);
    }
    // The requests below name a pin and need the longer KsPPin input; the node list and pin count
    // above need only the identifier.
    if (inSize < sizeof(KsPPin)) return kKsErrorInvalidParameter;
    KsPPin pp;
    memcpy(&pp, in, sizeof pp);
    if (pp.PinId >= m_desc.pins.size()) return kKsErrorInvalidParameter;
    const KsPinDescription& pin = m_desc.pins[pp.PinId];
    switch (p.Id) {
      case KSPROPERTY_PIN_COMMUNICATION: return Reply(&pin.communication, 4, out, outSize, returned);
      case KSPROPERTY_PIN_DATAFLOW: return Reply(&pin.dataFlow, 4, out, outSize, returned);
      case KSPROPERTY_PIN_CINSTANCES: return Reply(&pin.instances, sizeof pin.instances, out, outSize, returned);
      case KSPROPERTY_PIN_GLOBALCINSTANCES:
        return Reply(&pin.globalInstances, sizeof pin.globalInstances, out, outSize, returned);
      case KSPROPERTY_PIN_CATEGORY: return Reply(&pin.category, sizeof pin.category, out, outSize, returned);
      case KSPROPERTY_PIN_NAME:
        // The size includes the terminating zero, so "Playback" takes 9 bytes.
        return Reply(pin.name.c_str(), static_cast<uint32_t>(pin.name.size() + 1), out, outSize, returned);
      case KSPROPERTY_PIN_DATARANGES: return ReplyMultiple(pin.dataRanges, out, outSize, returned);
      case KSPROPERTY_PIN_INTERFACES:
        return ReplyMultiple(OrStandard(pin.interfaces, KSINTERFACESETID_Standard), out, outSize, returned);
      case KSPROPERTY_PIN_MEDIUMS:
        return ReplyMultiple(OrStandard(pin.mediums, KSMEDIUMSETID_Standard), out, outSize, returned);
      default: return kKsErrorNotSupported;
    }
  }
};

// Compares set and id only; the flags play no part.
bool IsStandard(const KsIdentifier& id, const std::vector<KsIdentifier>& offered, const KsGuid& set) {
  for (const KsIdentifier& o : OrStandard(offered, set))
    if (o.Set == id.Set && o.Id == id.Id) return true;
  return false;
}

}  // namespace

// The ring is never empty, which keeps the modulo valid and lets doubling make room.
KsPacketQueue::KsPacketQueue() : m_ring(kPacketRoom) {}

void KsPacketQueue::Push(KsStreamHeader* header, KsOverlapped* overlapped) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_count == m_ring.size()) {  // only when a client queues past the packet limit
      // Growing unrolls the ring so the oldest packet lands at index 0. With 256 entries and the
      // head at 250, old slots 250..255 move to 0..5 and 0..249 to 6..255; the new packet then
      // goes to 256.
      std::vector<Entry> ring(m_ring.size() * 2);
      for (size_t i = 0; i < m_count; ++i) ring[i] = m_ring[(m_head + i) % m_ring.size()];
      m_ring.swap(ring);
      m_head = 0;
    }
    m_ring[(m_head + m_count) % m_ring.size()] = Entry{header, overlapped};
    ++m_count;
  }
  m_wake.notify_all();
}

// Leaves the packet in the queue; CompleteFront or CancelAll removes it. The header pointer is
// written only on success.
bool KsPacketQueue::WaitFront(int timeoutMs, KsStreamHeader** header) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_count > 0; })) return false;
  *header = m_ring[m_head].header;
  return true;
}

bool KsPacketQueue::Front(KsStreamHeader** header) { return WaitFront(0, header); }

void KsPacketQueue::CompleteFront(KsStreamHeader* header, uint32_t dataUsed, int status) {
  Entry e{};
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // CancelAll may have taken the packet since the caller looked at the front. The mismatch then
    // makes this a no-op, so the packet is not completed twice.
    if (m_count == 0 || m_ring[m_head].header != header) return;
    e = m_ring[m_head];
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
  }
  Complete(e, dataUsed, status);
}

// Takes one packet at a time and completes it outside the lock. Packets pushed meanwhile are
// aborted too, as the loop ends only on an empty queue.
void KsPacketQueue::CancelAll() {
  for (;;) {
    Entry e{};
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_count == 0) return;
      e = m_ring[m_head];
      m_head = (m_head + 1) % m_ring.size();
      --m_count;
    }
    Complete(e, 0, kKsErrorOperationAborted);
  }
}

size_t KsPacketQueue::Size() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_count;
}

void KsPacketQueue::Wake() { m_wake.notify_all(); }

void KsPacketQueue::Complete(const Entry& e, uint32_t dataUsed, int status) {
  e.header->DataUsed = dataUsed;
  e.overlapped->Internal = status;
  e.overlapped->InternalHigh = dataUsed;
  // Set last: from here the client may read the results and reuse the header.
  e.overlapped->hEvent->Set();
}

// The caller must hold m_lock, and the pointer is good only while it does, since an enumeration
// replaces the list. Describe runs under that lock, so an override must not call back into a
// method that takes it.
const KsFilterDescription* KsDeviceApi::Find(const std::string& path) {
  if (!m_described) {
    m_filters = Describe();
    m_described = true;
  }
  for (const KsFilterDescription& f : m_filters)
    if (f.path == path) return &f;
  return nullptr;
}

int KsDeviceApi::EnumerateDeviceInterfaces(const KsGuid& category, std::vector<std::string>* paths) {
  if (!paths) return kKsErrorInvalidParameter;
  std::lock_guard<std::mutex> lock(m_lock);
  m_filters = Describe();
  m_described = true;
  paths->clear();
  // The audio category lists every filter. A category other than audio, render or capture yields
  // an empty list and still succeeds.
  const bool audio = category == KSCATEGORY_AUDIO;
  for (const KsFilterDescription& f : m_filters) {
    const bool member = audio || (category == KSCATEGORY_RENDER && f.renderAlias) ||
                        (category == KSCATEGORY_CAPTURE && f.captureAlias);
    if (member) paths->push_back(f.path);
  }
  return kKsOk;
}

int KsDeviceApi::GetDeviceInterfaceAlias(const std::string& path, const KsGuid& aliasCategory, uint32_t* flags) {
  std::lock_guard<std::mutex> lock(m_lock);
  const KsFilterDescription* f = Find(path);
  if (!f || !flags) return kKsErrorFileNotFound;
  const uint32_t alias = aliasCategory == KSCATEGORY_RENDER ? f->renderAlias
                         : aliasCategory == KSCATEGORY_CAPTURE ? f->captureAlias
                                                               : 0;
  if (!alias) return kKsErrorFileNotFound;
  *flags = alias;
  return kKsOk;
}

int KsDeviceApi::CreateFile(const std::string& path, KsFile** filter) {
  if (!filter) return kKsErrorInvalidParameter;
  *filter = nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  const KsFilterDescription* f = Find(path);
  if (!f) return kKsErrorFileNotFound;
  // Judged from the description as last fetched, not asked afresh.
  if (f->inUse) return kKsErrorSharingViolation;
  *filter = new KsFilterFile(*f);
  return kKsOk;
}

// Works on the filter's own copy of its description, so it needs no lock here. On any failure the
// pin pointer stays null; on success the caller owns the object.
int KsDeviceApi::CreatePin(KsFile* filter, const KsPinConnect* connect, uint32_t access, KsFile** pin) {
  if (!pin) return kKsErrorInvalidParameter;
  *pin = nullptr;
  // The cast also turns away a pin handle passed in place of a filter.
  KsFilterFile* file = dynamic_cast<KsFilterFile*>(filter);
  if (!file || !connect) return kKsErrorInvalidHandle;
  const KsFilterDescription& d = file->m_desc;
  if (connect->PinId >= d.pins.size()) return kKsErrorInvalidParameter;
  const KsPinDescription& p = d.pins[connect->PinId];
  if (!IsStandard(connect->Interface, p.interfaces, KSINTERFACESETID_Standard) ||
      !IsStandard(connect->Medium, p.mediums, KSMEDIUMSETID_Standard))
    return kKsErrorNoMatch;
  KsDataFormat format;
  WaveFormatEx wfx;
  WaveFormatExtensible ext;
  if (!KsConnectWaveFormat(connect, &format, &wfx, &ext)) return kKsErrorNoMatch;
  // Runs before the ranges are tested, so the implementation also sees formats they go on to
  // refuse.
  const int checked = CheckConnect(d, connect->PinId, wfx);
  if (checked != kKsOk) return checked;
  const KsGuid sub = wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? ext.SubFormat : KsGuidFromFormatTag(wfx.wFormatTag);
  bool accepted = false;
  for (const KsDataRangeAudio& r : p.dataRanges) accepted = accepted || KsRangeAccepts(r, format, wfx, sub);
  if (!accepted) return kKsErrorNoMatch;
  // The stream moves plain interleaved PCM; an extensible format reaches it
  // as what it describes.
  WaveFormatEx plain = wfx;
  if (wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // A plain format cannot say that some bits are unused, so 24 valid bits in a 32-bit sample are
    // refused.
    if (!(sub == KSDATAFORMAT_SUBTYPE_PCM) || ext.wValidBitsPerSample != wfx.wBitsPerSample) return kKsErrorNoMatch;
    plain.wFormatTag = WAVE_FORMAT_PCM;
    plain.cbSize = 0;
  }
  // The pin is made first because the stream needs its queue. If OpenStream fails, the unique_ptr
  // frees it.
  auto file2 = std::make_unique<KsPinFile>(p.dataFlow == KSPIN_DATAFLOW_OUT);
  const int r = OpenStream(d, connect->PinId, plain, file2->m_queue, &file2->m_stream);
  if (r != kKsOk) return r;
  *pin = file2.release();
  return kKsOk;
}

}  // namespace platform
