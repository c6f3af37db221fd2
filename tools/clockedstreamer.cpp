/*
 * Stands in for a sound device: a thread of its own fills the input blocks from the sources, hands
 * them to the callback with two output buffers, and sleeps until the next block is due. The output
 * is not played here.
 */
#include "tools/clockedstreamer.h"

#include <chrono>
#include <string>

#include "platform/thread.h"

namespace cli {

ClockedStreamer::ClockedStreamer(int rate, int blockFrames, std::vector<std::unique_ptr<InputSource>> sources,
                                 AudioProcessCallback callback)
    : m_block(blockFrames), m_sources(std::move(sources)), m_callback(callback) {
  m_sampleRate = rate;
  m_inputChannels = static_cast<int32_t>(m_sources.size());
  m_outputChannels = 2;
  m_bitsPerSample = 32;
  m_in.assign(m_sources.size(), std::vector<float>(static_cast<size_t>(blockFrames)));
  m_out.assign(2, std::vector<float>(static_cast<size_t>(blockFrames)));
  for (size_t i = 0; i < m_sources.size(); ++i) m_names.push_back("Input " + std::to_string(i + 1));
  // Started last, since Loop uses the sources and buffers set up above at once.
  m_thread = std::thread(&ClockedStreamer::Loop, this);
}

// The thread sees m_stop only between blocks, so this may wait for a callback and a sleep to
// finish. The join must come before the members Loop uses are destroyed.
ClockedStreamer::~ClockedStreamer() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

const char* ClockedStreamer::InputChannelName(int index) {
  return index >= 0 && index < static_cast<int>(m_names.size()) ? m_names[static_cast<size_t>(index)].c_str() : nullptr;
}

void ClockedStreamer::Loop() {
  platform::RaiseCurrentThreadPriority();
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
      static_cast<double>(m_block) / m_sampleRate));
  std::vector<float*> in(m_in.size()), out(m_out.size());
  for (size_t i = 0; i < m_in.size(); ++i) in[i] = m_in[i].data();
  for (size_t i = 0; i < m_out.size(); ++i) out[i] = m_out[i].data();
  auto deadline = Clock::now();
  while (!m_stop) {
    for (size_t i = 0; i < m_sources.size(); ++i) m_sources[i]->Fill(in[i], m_block);
    m_callback(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()), m_block, m_sampleRate);
    // Counted from the last deadline, not from now, so the time spent in the callback does not add
    // up as drift.
    deadline += period;
    const auto now = Clock::now();
    // A machine that stalled for a long while goes on from now instead of
    // delivering a burst of blocks to catch up.
    if (now - deadline > std::chrono::seconds(1)) deadline = now;
    std::this_thread::sleep_until(deadline);
  }
}

}  // namespace cli
