#pragma once
// One pin of a filter: its properties as the filter reports them, and,
// once created, the pin object with its state and its packets.
#include <cstdint>
#include <string>
#include <vector>

#include "ks/irptgt.h"

class CKsFilter;

// One packet: its stream header and the overlapped record whose event the
// pin sets when the packet completes.
struct KsPacket {
  platform::KsStreamHeader header;
  platform::KsOverlapped overlapped;
};

class CKsPin : public CKsIrpTarget {
 public:
  CKsPin(CKsFilter* filter, uint32_t pinId);
  // Reads the pin's properties from the filter; S_OK or E_FAIL.
  virtual int Init();

  int SetState(platform::KsState state);
  // Submits a packet for reading (capture) or writing (render): the
  // platform's result, kKsErrorIoPending while it is under way.
  int ReadData(KsPacket* packet);
  int WriteData(KsPacket* packet);

  CKsFilter* m_filter;
  const uint32_t m_pinId;
  uint32_t m_communication = 0;
  uint32_t m_dataFlow = 0;
  std::vector<platform::KsIdentifier> m_interfaces, m_mediums;
  std::vector<unsigned char> m_dataRanges;  // the KSMULTIPLE_ITEM reply as it came
  platform::KsPinCInstances m_instances, m_globalInstances;
  platform::KsGuid m_category;
  std::string m_name;
  platform::KsState m_state = platform::KSSTATE_STOP;

 protected:
  // Creates the pin object from a connect request followed by its format.
  int Instantiate(const platform::KsPinConnect* connect);

 private:
  int Submit(uint32_t code, KsPacket* packet, const char* name);
};
