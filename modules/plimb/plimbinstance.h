#pragma once
// One plimb processor: the chain for one channel, its settings and meters,
// and the editor window if one is open.
//
// The audio thread runs the chain under m_lock but never waits for it: when
// the GUI thread holds it (for a new format or new settings, a few
// microseconds), that one block passes through unprocessed. Everything that
// allocates happens outside the lock.
#include <atomic>
#include <mutex>
#include <string>

#include "modules/plimb/plimbdsp.h"

namespace plimb {

class PlimbEditor;

struct Instance {
  // GUI thread.
  void SetFormat(int rate);
  void SetParams(const Params& p);
  Params GetParams();

  // Audio thread.
  void Measure(const float* samples, int frames, std::atomic<float>& peak);
  void Process(float* samples, int frames);

  std::mutex m_lock;
  Chain m_chain;  // under m_lock
  bool m_active = false;
  std::string m_rootFolder, m_title;
  // Highest level since the editor last looked, before and after processing.
  std::atomic<float> m_inputPeak{0}, m_outputPeak{0};
  // Counts settings changes, so that an open editor notices a loaded preset.
  std::atomic<unsigned> m_paramsVersion{0};
  PlimbEditor* m_editor = nullptr;  // owned by its Qt parent; cleared when it goes
};

}  // namespace plimb
