/*
 * Opens a device by its path and asks it for its topology nodes and pins. Instantiate has to
 * succeed first, since the queries go to the device it opens. EnumeratePins then asks for the
 * communication and data flow of each pin number, has the pin read its own properties and files it
 * by role.
 */
#include "ks/filter.h"

#include <cstdio>
#include <cstring>

#include "ks/trace.h"

using namespace platform;

CKsFilter::CKsFilter(KsApi& api, const char* path) : m_api(api) {
  // A null path gives an empty name, and a path over 259 characters is cut.
  snprintf(m_szFilterName, sizeof m_szFilterName, "%s", path ? path : "");
}

CKsFilter::~CKsFilter() {
  // The pins' objects close before the filter's own handle.
  m_listRenderPins.clear();
  m_listCapturePins.clear();
  m_listOtherPins.clear();
  // This list owns the pins; the three above hold plain pointers to them, so it is cleared last.
  m_listPins.clear();
}

int CKsFilter::Instantiate() {
  Close();
  KsFile* handle = nullptr;
  m_openError = m_api.CreateFile(m_szFilterName, &handle);
  if (m_openError != kKsOk) {
    KsTrace(kKsTraceError, "CKsFilter::Instantiate: CreateFile failed for device %s.  ErrorCode = 0x%08x",
            m_szFilterName, static_cast<unsigned>(m_openError));
    return E_FAIL;
  }
  m_handle = handle;
  return S_OK;
}

int CKsFilter::EnumerateNodes() {
  KsIdentifier p;
  p.Set = KSPROPSETID_Topology;
  p.Id = KSPROPERTY_TOPOLOGY_NODES;
  std::vector<unsigned char> reply;
  m_listNodes.clear();
  if (GetPropertyMulti(&p, sizeof p, &reply) != kKsOk) return E_FAIL;
  const std::vector<KsGuid> types = MultipleItems<KsGuid>(reply);
  // A type's position in the reply serves as its node's number.
  for (size_t i = 0; i < types.size(); ++i)
    m_listNodes.push_back(std::make_unique<CKsTopologyNode>(static_cast<uint32_t>(i), types[i]));
  return S_OK;
}

std::unique_ptr<CKsPin> CKsFilter::NewPin(uint32_t pinId) { return std::make_unique<CKsPin>(this, pinId); }

int CKsFilter::EnumeratePins() {
  KsIdentifier p;
  p.Set = KSPROPSETID_Pin;
  p.Id = KSPROPERTY_PIN_CTYPES;
  uint32_t count = 0;
  if (GetProperty(&p, sizeof p, &count, sizeof count) != kKsOk) return E_FAIL;
  for (uint32_t id = 0; id < count; ++id) {
    uint32_t communication = 0, dataFlow = 0;
    if (GetPinProperty(id, KSPROPERTY_PIN_COMMUNICATION, &communication, 4) != kKsOk) continue;
    if (communication < KSPIN_COMMUNICATION_SINK || communication > KSPIN_COMMUNICATION_BOTH) continue;
    if (GetPinProperty(id, KSPROPERTY_PIN_DATAFLOW, &dataFlow, 4) != kKsOk) continue;
    std::unique_ptr<CKsPin> pin = NewPin(id);
    // A pin that fails Init is left out of every list without failing the filter. With CKsAudioPin
    // this drops, for example, a pin that lacks the standard streaming interface.
    if (!pin || pin->Init() != S_OK) continue;
    const bool sink = communication == KSPIN_COMMUNICATION_SINK;
    if (sink && dataFlow == KSPIN_DATAFLOW_IN) {
      m_listRenderPins.push_back(pin.get());
    } else if (sink && dataFlow == KSPIN_DATAFLOW_OUT) {
      m_listCapturePins.push_back(pin.get());
    } else {
      m_listOtherPins.push_back(pin.get());
    }
    // Moving the unique_ptr leaves the pin where it is, so the pointer filed above stays valid.
    m_listPins.push_back(std::move(pin));
  }
  return m_listPins.empty() ? E_FAIL : S_OK;
}

int CKsFilter::GetPinProperty(uint32_t pinId, uint32_t id, void* value, uint32_t size) {
  KsPPin p;
  p.Property.Set = KSPROPSETID_Pin;
  p.Property.Id = id;
  p.PinId = pinId;
  return GetProperty(&p, sizeof p, value, size);
}

int CKsFilter::GetPinPropertyMulti(uint32_t pinId, uint32_t id, std::vector<unsigned char>* reply) {
  KsPPin p;
  p.Property.Set = KSPROPSETID_Pin;
  p.Property.Id = id;
  p.PinId = pinId;
  return GetPropertyMulti(&p, sizeof p, reply);
}
