/*
 * Reads a pin's description through its filter, then creates the pin object and drives its state
 * and packets through the inherited handle. Init works without a pin handle, since its queries go
 * to the filter. State changes and packets need a successful Instantiate first. State changes are
 * synchronous, while packets are only submitted and complete later through their own event.
 */
#include "ks/pin.h"

#include <cstring>

#include "ks/filter.h"
#include "ks/trace.h"

using namespace platform;

CKsPin::CKsPin(CKsFilter* filter, uint32_t pinId) : m_filter(filter), m_pinId(pinId) {}

int CKsPin::Init() {
  KsTrace(kKsTraceEnter, "CKsPin::Init pin %u", m_pinId);
  std::vector<unsigned char> reply;
  if (m_filter->GetPinProperty(m_pinId, KSPROPERTY_PIN_COMMUNICATION, &m_communication, 4) != kKsOk) return E_FAIL;
  if (m_filter->GetPinPropertyMulti(m_pinId, KSPROPERTY_PIN_INTERFACES, &reply) != kKsOk) return E_FAIL;
  m_interfaces = MultipleItems<KsIdentifier>(reply);
  if (m_filter->GetPinPropertyMulti(m_pinId, KSPROPERTY_PIN_MEDIUMS, &reply) != kKsOk) return E_FAIL;
  m_mediums = MultipleItems<KsIdentifier>(reply);
  // Kept as raw bytes because data ranges vary in length, so the fixed step of MultipleItems does
  // not fit them.
  if (m_filter->GetPinPropertyMulti(m_pinId, KSPROPERTY_PIN_DATARANGES, &m_dataRanges) != kKsOk) return E_FAIL;
  if (m_filter->GetPinProperty(m_pinId, KSPROPERTY_PIN_DATAFLOW, &m_dataFlow, 4) != kKsOk) return E_FAIL;
  // The counts, category and name are informative; a pin without them still streams.
  m_filter->GetPinProperty(m_pinId, KSPROPERTY_PIN_CINSTANCES, &m_instances, sizeof m_instances);
  m_filter->GetPinProperty(m_pinId, KSPROPERTY_PIN_GLOBALCINSTANCES, &m_globalInstances, sizeof m_globalInstances);
  m_filter->GetPinProperty(m_pinId, KSPROPERTY_PIN_CATEGORY, &m_category, sizeof m_category);
  char name[256] = {};
  // At most 255 bytes go into the zeroed 256-byte array, so the name stays terminated even when
  // the reply fills it.
  if (m_filter->GetPinProperty(m_pinId, KSPROPERTY_PIN_NAME, name, sizeof name - 1) == kKsOk) m_name = name;
  KsTrace(kKsTraceReturn, "CKsPin::Init pin %u returns", m_pinId);
  return S_OK;
}

int CKsPin::Instantiate(const KsPinConnect* connect) {
  // The old pin object is closed before the new one is requested, so a failed creation leaves this
  // pin without a handle.
  Close();
  KsFile* handle = nullptr;
  const int r = m_filter->m_api.CreatePin(m_filter->GetHandle(), connect, GENERIC_READ | GENERIC_WRITE, &handle);
  if (r != kKsOk) {
    KsTrace(kKsTraceError, "CKsPin::Instantiate: KsCreatePin failed for pin %u.  ErrorCode = 0x%08x", m_pinId,
            static_cast<unsigned>(r));
    return E_FAIL;
  }
  m_handle = handle;
  m_state = KSSTATE_STOP;
  return S_OK;
}

int CKsPin::SetState(KsState state) {
  KsIdentifier p;
  p.Set = KSPROPSETID_Connection;
  p.Id = KSPROPERTY_CONNECTION_STATE;
  uint32_t value = state;
  if (SetProperty(&p, sizeof p, &value, sizeof value) != kKsOk) return E_FAIL;
  // Recorded only after the driver accepted the change, so a refused request leaves the previous
  // state in place.
  m_state = state;
  return S_OK;
}

// Requires an open handle, which is not checked here. The call returns without waiting, so the
// packet must stay alive and in place until its event is set. The stream header travels in the
// output buffer for reads and writes alike.
int CKsPin::Submit(uint32_t code, KsPacket* packet, const char* name) {
  const int r =
      m_handle->DeviceIoControl(code, nullptr, 0, &packet->header, sizeof packet->header, nullptr, &packet->overlapped);
  // Pending is the normal answer for a queued packet, so it is not traced as an error.
  if (r != kKsOk && r != kKsErrorIoPending)
    KsTrace(kKsTraceError, "CKsPin::%s's DeviceIoControl Failed!  Error=0x%#08x", name, static_cast<unsigned>(r));
  return r;
}

int CKsPin::ReadData(KsPacket* packet) { return Submit(IOCTL_KS_READ_STREAM, packet, "ReadData"); }
int CKsPin::WriteData(KsPacket* packet) { return Submit(IOCTL_KS_WRITE_STREAM, packet, "WriteData"); }
