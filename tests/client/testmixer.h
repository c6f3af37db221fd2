/*
 * Supplies what a MixerList needs in a test: a streamer that answers input names from a vector,
 * and a maker that hands out TestStrips in place of windows. The list asks the maker for a strip
 * by role, and the maker fills in a fixed kind, name and height. Each strip gets the maker's log,
 * where tests later read what happened to it.
 */
#pragma once
// A channel list over a real engine, with plain strips from the test's
// maker and a device that names as many inputs as the test gives it.
#include <memory>
#include <string>
#include <vector>

#include "client/mixerlist.h"
#include "engine/intervalclient.h"
#include "streamer/audiostreamer.h"
#include "teststrips.h"
#include "toolkit/configstore.h"

namespace guiclienttest {

// Stands in for a sound card's inputs, which this machine lacks.
class NamedInputs : public AudioStreamer {
 public:
  explicit NamedInputs(std::vector<std::string> names) : m_names(std::move(names)) {
    // Counts m_names, since names has already been moved from here. The count is taken once, and
    // the vector does not change afterwards.
    m_inputChannels = static_cast<int32_t>(m_names.size());
  }
  const char* InputChannelName(int index) override {
    // An index outside the vector gives null. Otherwise the pointer is into m_names, so it is good
    // only while this object lives.
    return index >= 0 && index < static_cast<int>(m_names.size()) ? m_names[index].c_str() : nullptr;
  }

 private:
  std::vector<std::string> m_names;
};

class TestMaker : public guiclient::StripMaker {
 public:
  explicit TestMaker(StripLog& log) : m_log(log) {}
  std::unique_ptr<guiclient::Strip> MakeMaster() override { return Make(guiclient::kStripMaster, "master", 70); }
  std::unique_ptr<guiclient::Strip> MakeMetronome() override {
    return Make(guiclient::kStripMetronome, "metronome", 50);
  }
  std::unique_ptr<guiclient::Strip> MakeSessionControls() override {
    return Make(guiclient::kStripSessionControls, "session controls", 40);
  }
  std::unique_ptr<guiclient::Strip> MakeIntervalBar() override {
    return Make(guiclient::kStripIntervalBar, "interval bar", 20);
  }
  std::unique_ptr<guiclient::Strip> MakeSectionLabel(bool remote) override {
    return remote ? Make(guiclient::kStripRemoteLabel, "Remote channels", 16)
                  : Make(guiclient::kStripLocalLabel, "Local channels", 16);
  }
  std::unique_ptr<guiclient::Strip> MakeLocal(int channel) override {
    return std::make_unique<TestStrip>(m_log, guiclient::kStripLocal, "local " + std::to_string(channel), 80, channel);
  }
  std::unique_ptr<guiclient::Strip> MakeRemote(const std::string& key, int channel) override {
    return std::make_unique<TestStrip>(m_log, guiclient::kStripRemote, key + "/" + std::to_string(channel), 60,
                                       channel, key);
  }

 private:
  std::unique_ptr<guiclient::Strip> Make(uint32_t kind, const char* name, int height) {
    return std::make_unique<TestStrip>(m_log, kind, name, height);
  }
  // Held by reference and passed on to the strips, so the log has to outlive the maker and all it
  // made.
  StripLog& m_log;
};

}  // namespace guiclienttest
