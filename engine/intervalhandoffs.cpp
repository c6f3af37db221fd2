// Where the download, upload and recording work plugs into the run loop and
// the session lifecycle. Each function here is the single place that work is
// done; those for downloads and uploads do nothing until that work lands (no
// download starts, nothing is uploaded).
#include "engine/intervalclient.h"
#include "engine/wavfilewriter.h"

namespace engine {

// Run, step 1: every mixed block waiting in m_outputQueue goes to the
// continuous OGG and WAV recordings and back to the queue's free pool.
void IntervalClient::RunOutputRecording() {
  DrainOutputQueue(m_outputQueue, m_outputOggRecording, m_outputWav.load(std::memory_order_relaxed));
}

// Run, step 3: each local channel's upload queue is drained into
// ClientIntervalBegin/ClientIntervalWrite messages; every item taken clears
// *didWork. Channels from m_maxLocalChannels on send nothing.
void IntervalClient::RunUploads(int* didWork) {}

// ServerIntervalBegin with a format code: a new IntervalDownload, appended
// to m_downloads with m_downloadPrebuffer as its start threshold.
void IntervalClient::StartDownload(RemoteUser* user, int channel, const net::ChannelGuid& guid, uint32_t format) {}

// ServerIntervalBegin with format 0: the interval is already on disk; its
// IntervalPlayback goes to the channel's pending slot (PlaceInPendingSlot).
void IntervalClient::PlaceStoredInterval(RemoteUser* user, int channel, const net::ChannelGuid& guid) {}

// ServerIntervalWrite: walks m_downloads from the front, abandoning downloads
// silent for more than 8 s, and feeds the one with this ChannelGuid.
void IntervalClient::WriteDownload(const net::ChannelGuid& guid, int flags, const unsigned char* data, int length) {}

// Disconnect and destruction: every download is destroyed without handing
// anything to a channel.
void IntervalClient::DestroyDownloads() {}

// Disconnect and destruction: each local channel's per-interval state goes
// (interval WAV finalised, interval file closed, encoder destroyed, waiting
// blocks freed); the prepared announcement is dropped here already.
void IntervalClient::ClearLocalIntervals() {
  platform::LockGuard lock(m_localLock);
  for (LocalChannel* channel : m_localChannels) channel->DropPendingBegin();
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
