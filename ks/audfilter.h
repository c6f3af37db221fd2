#pragma once
// A filter whose pins are audio pins.
#include "ks/audpin.h"
#include "ks/filter.h"

class CKsAudioFilter : public CKsFilter {
 public:
  using CKsFilter::CKsFilter;
  // The first pin of list whose ranges take the format, or null.
  static CKsAudioPin* FindViablePin(const std::vector<CKsPin*>& list, const platform::WaveFormatEx* wfx);

 protected:
  std::unique_ptr<CKsPin> NewPin(uint32_t pinId) override;
};
