#pragma once
// A streamer without a sound card: its own thread calls the callback in real
// time at the chosen rate and block size, with the local sources on the input
// side, and keeps the output it is handed (the engine's mix) for nobody but
// the recordings the engine makes of it.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "streamer/audiostreamer.h"
#include "tools/clisources.h"

namespace cli {

class ClockedStreamer : public AudioStreamer {
 public:
  ClockedStreamer(int rate, int blockFrames, std::vector<std::unique_ptr<InputSource>> sources,
                  AudioProcessCallback callback);
  ~ClockedStreamer() override;
  const char* InputChannelName(int index) override;

 private:
  void Loop();

  int m_block;
  std::vector<std::unique_ptr<InputSource>> m_sources;
  AudioProcessCallback m_callback;
  std::vector<std::vector<float>> m_in;
  std::vector<std::vector<float>> m_out;
  std::vector<std::string> m_names;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace cli
