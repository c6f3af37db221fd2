#pragma once
// The back ends under SystemMidiApi, one file pair each. A back end lists the
// ports one can send to and opens one by the name it listed; it is created
// per look, so a sequencer or server that comes or goes later is seen.
#include <memory>
#include <string>
#include <vector>

#include "platform/midi.h"

namespace platform {

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;
  // Appends the names of the ports a message can be sent to.
  virtual void ListOutputs(std::vector<std::string>& names) = 0;
  // Null when no port has that name or it cannot be reached.
  virtual MidiOutDevice* Open(const std::string& name) = 0;
};

// Null when the kernel offers no sequencer.
std::unique_ptr<MidiBackend> CreateAlsaSeqBackend();
// Null when no JACK server is running.
std::unique_ptr<MidiBackend> CreateJackMidiBackend();

}  // namespace platform
