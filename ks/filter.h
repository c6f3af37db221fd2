#pragma once
// One kernel-streaming filter device: opened by its path, with its pins
// sorted by role and its topology nodes.
#include <memory>
#include <vector>

#include "ks/irptgt.h"
#include "ks/node.h"
#include "ks/pin.h"

class CKsFilter : public CKsIrpTarget {
 public:
  CKsFilter(platform::KsApi& api, const char* path);
  ~CKsFilter() override;

  // Opens the device: S_OK, or E_FAIL with the platform's error in m_openError.
  int Instantiate();
  int EnumerateNodes();
  // Builds the pin lists; E_FAIL when no pin has a role.
  int EnumeratePins();

  int GetPinProperty(uint32_t pinId, uint32_t id, void* value, uint32_t size);
  int GetPinPropertyMulti(uint32_t pinId, uint32_t id, std::vector<unsigned char>* reply);

  platform::KsApi& m_api;
  char m_szFilterName[260];
  int m_openError = 0;
  std::vector<std::unique_ptr<CKsPin>> m_listPins;
  std::vector<CKsPin*> m_listRenderPins;   // sinks with data flowing in
  std::vector<CKsPin*> m_listCapturePins;  // sinks with data flowing out
  std::vector<CKsPin*> m_listOtherPins;    // sources, both-way and other pins
  std::vector<std::unique_ptr<CKsTopologyNode>> m_listNodes;

 protected:
  virtual std::unique_ptr<CKsPin> NewPin(uint32_t pinId);
};
