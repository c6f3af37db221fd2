// Where the recording work plugs into the run loop and the session
// lifecycle. The download hand-offs live in downloads.cpp, the upload ones in
// localchannels.cpp.
#include "engine/intervalclient.h"
#include "engine/wavfilewriter.h"

namespace engine {

// Run, step 1: every mixed block waiting in m_outputQueue goes to the
// continuous OGG and WAV recordings and back to the queue's free pool.
void IntervalClient::RunOutputRecording() {
  DrainOutputQueue(m_outputQueue, m_outputOggRecording, m_outputWav.load(std::memory_order_relaxed));
}

// Disconnect and destruction: every block waiting in m_outputQueue is freed.
void IntervalClient::ClearOutputQueue() { m_outputQueue.Clear(); }

// Destruction: m_outputWav finalised and destroyed, the OGG recording stopped.
void IntervalClient::CloseRecordings() {
  delete m_outputWav.exchange(nullptr);
  m_outputOggActive.store(false, std::memory_order_relaxed);
  m_outputOggRecording.SetOutput(nullptr, 0, 0, 0, 0);
}

}  // namespace engine
