#pragma once
// The session engine: the one object through which the application runs a jam
// session. It owns the connection to the server, the local channels, the
// remote users with their interval slots, the downloads in progress, the
// interval clock and the hooks of the recordings.
//
// Threads (docs/threads.md has the whole picture):
// - GUI thread: every public operation, and Run() from the application's
//   50 ms timer (called again while it returns 0, never re-entered).
// - audio device thread: ProcessAudioBlock(), which is m_audio's (see
//   engine/audiopath/audiopath.h for what it takes and reads). It reads the
//   settings below without a lock.
// - the decoding thread (m_decodingThread): fills the playbacks' rings. It
//   shares only its job list's lock, with the GUI thread; the audio thread
//   meets it through each ring's positions alone.
// - the host resolver's worker: never enters the engine. The resolver is the
//   engine's for its whole life, so that a reconnect finds the names already
//   looked up; neither Disconnect nor destruction waits for a look-up.
//
// Settings that the GUI thread stores and the audio thread reads without a
// lock, and the clock fields and peaks that go the other way, are relaxed
// atomics: single independent words whose only promise is that a reader sees
// some value that was written. Everything else crosses threads under one of
// the four locks.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/audiopath/audiopath.h"
#include "engine/channelprocess.h"
#include "engine/cliplogstage.h"
#include "engine/decodingthread.h"
#include "engine/ownedfile.h"
#include "engine/remoteusertally.h"
#include "engine/sampleblockqueue.h"
#include "net/channelguid.h"
#include "net/messages.h"
#include "platform/thread.h"

namespace codec {
class VorbisHeaderLibrary;
}  // namespace codec
namespace net {
class HostResolver;
class NetConnection;
class NetMessage;
}  // namespace net
namespace engine {

class IntervalClient;
class IntervalDownload;
class IntervalPlayback;
class IntervalStream;
class OggRecording;
class WavFileWriter;
struct LocalChannel;
struct RemoteChannel;
struct RemoteUser;

// Returns nonzero when the user accepts the server's license text. May block
// for as long as a dialog is open.
using LicenseCallback = int (*)(void* user, const char* licenseText);
// One incoming chat message; absent fields are nullptr. The texts live only
// for the call.
using ChatCallback = void (*)(void* user, IntervalClient* client, const char** fields, int count);
// May fill `out` with a local channel's input instead of the device input;
// nonzero when it did.
using ChannelSourceCallback = int (*)(void* user, float** inputs, int offset, int inputCount, int source, float* out,
                                      int frames);

class IntervalClient {
 public:
  static constexpr int kDefaultPort = 2049;
  static constexpr int kBufferSize = 65536;
  static constexpr int kResolverEntries = 64;

  // m_state codes; GetStatus() maps them for the application.
  enum State {
    kIdle = -1,
    kConnecting = 0,
    kLoggedIn = 2,
    kCouldNotConnect = 1000,
    kLoginRefused = 1001,
    kDisconnected = 1002,
    // The states of a session that was up; a lost connection ends them all
    // as kDisconnected.
    kSessionStateFirst = 1,
    kSessionStateLast = 999,
  };
  // GetStatus() codes, what the application shows.
  enum Status {
    kStatusConnected = 0,
    kStatusNotConnected = 1,    // not connected (yet)
    kStatusCannotConnect = -1,  // cannot connect to the server
    kStatusAuthRefused = -2,    // cannot connect: invalid authorization
    kStatusDisconnected = -3,
  };

  IntervalClient();
  ~IntervalClient();
  IntervalClient(const IntervalClient&) = delete;
  IntervalClient& operator=(const IntervalClient&) = delete;

  // Tears down any previous session and starts connecting to
  // "host[:port]"; the outcome shows later through GetStatus().
  void Connect(const char* host, const char* user, const char* pass);
  void Disconnect();
  // Network run entry: 0 when it did work (call again at once), 1 when idle or
  // the connection has ended.
  int Run();
  // A Status code.
  int GetStatus() const;

  void GetIntervalPosition(int* pos, int* length) const;
  unsigned GetElapsedMs() const;
  void QueueTempoChange(int bpm, int bpi);
  // One ChatMessage of five fields (absent ones go out empty); nothing without
  // a connection.
  void SendChatMessage(const char* f1, const char* f2 = nullptr, const char* f3 = nullptr,
                       const char* f4 = nullptr, const char* f5 = nullptr);
  double GetOutputPeak() const { return m_audio.OutputPeak(); }

  // Remote users: GUI thread, no lock for reading (the GUI thread is the only
  // writer). Indexes are list positions and shift when a user is removed.
  int GetRemoteUserCount() const { return static_cast<int>(m_remoteUsers.size()); }
  const char* GetRemoteUser(int user, float* volume = nullptr, float* pan = nullptr, uint8_t* muted = nullptr) const;
  int EnumRemoteUserChannels(int user, int n) const;
  const char* GetRemoteChannelInfo(int user, int channel, bool* subscribed = nullptr, float* volume = nullptr,
                                   float* pan = nullptr, bool* muted = nullptr, bool* soloed = nullptr) const;
  void SetRemoteChannelInfo(int user, int channel, bool setSubscribe, bool subscribe, bool setVolume, float volume,
                            bool setPan, float pan, bool setMute, bool mute, bool setSolo, bool solo);
  double GetRemoteChannelPeak(int user, int channel) const;

  // Local channels (list and settings under m_localLock).
  void SetLocalChannelInfo(int id, const char* name, bool setSource, int source, bool setBitrate, int bitrate,
                           bool setBroadcast, bool broadcast);
  const char* GetLocalChannelInfo(int id, int* source = nullptr, int* bitrate = nullptr,
                                  bool* broadcast = nullptr) const;
  int EnumLocalChannels(int position) const;
  void DeleteLocalChannel(int id);
  // Tells the server the names of every local channel, in list order.
  void NotifyLocalChannels();
  void SetLocalChannelMonitoring(int id, bool setVolume, float volume, bool setPan, float pan, bool setMute,
                                 bool mute, bool setSolo, bool solo);
  double GetLocalChannelPeak(int id) const;
  void SetLocalChannelProcessor(int id, ChannelProcessCallback callback, void* user);
  void GetLocalChannelProcessor(int id, ChannelProcessCallback* callback, void** user) const;

  // Recording files. SetWorkDir and SetOggOutput run on the GUI thread;
  // WriteLog on any thread (m_logLock keeps lines whole).
  void SetWorkDir(const char* path);
  // Ends any running OGG recording of the mix and, with a file (opened by the
  // caller for appending, binary), starts a new stream on it.
  void SetOggOutput(OwnedFile file, int sampleRate, int channels, int kbps);
  void SetLogFile(const char* name);
  void WriteLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes the staged clip-log lines to the file; the run entry calls it. A
  // failed write ends the log at its last whole line and is reported.
  void FlushLog();
  // Ends both recordings of the mix: the WAV writer finalised and destroyed,
  // the OGG stream finished and its file closed.
  void CloseRecordings();
  // A recording write that failed: the jam goes on without that copy, and the
  // first failure since Connect is kept ("PATH: REASON") and reported once on
  // the debugger output. Run-entry (GUI) thread only.
  void NoteRecordingFailure(const std::string& path, int error);
  const std::string& GetRecordingFailure() const { return m_recordingFailure; }
  // A new session's recording starts with no failure noted.
  void ClearRecordingFailure() { m_recordingFailure.clear(); }
  // Whether the mix is being recorded at all, for the audio thread's
  // decision to queue mixed blocks.
  bool IsRecordingOutput() const {
    return m_outputOggActive.load(std::memory_order_relaxed) || m_outputWavActive.load(std::memory_order_relaxed);
  }

  // Audio entry, audio device thread.
  // Every channel pointer points at `frames` samples; the outputs are
  // overwritten. Allocates nothing once warm (only m_scratch and a queue's
  // block may grow) and touches no file: remote intervals are read from the
  // rings the decoding thread fills, never decoded here.
  void ProcessAudioBlock(float** inputs, int inputCount, float** outputs, int outputCount, int frames,
                         int sampleRate) {
    m_audio.Process(inputs, inputCount, outputs, outputCount, frames, sampleRate);
  }
  // Returns once the decoding thread has decoded what it can of what has
  // arrived. For whoever renders faster than a device plays (a benchmark,
  // an offline mix), between its blocks; a device's audio thread must never
  // call it, since it waits.
  void WaitForDecoding() { m_decodingThread.WaitIdle(); }

  // End-of-session read-outs, GUI thread. Both count from Connect and stay
  // readable after Disconnect, until the next Connect. One entry per remote
  // channel that had an interval queued, in the order they first did.
  std::vector<RemoteChannelSummary> GetRemoteChannelSummaries() const;
  UploadSummary GetUploadSummary() const { return m_uploadSummary; }

  // The connection, for status displays and tests; nullptr outside a session.
  const net::NetConnection* GetNet() const { return m_net.get(); }

  // Read-outs of the session, GUI thread: the address as passed to
  // Connect, the name the server confirmed, the last error for the status
  // line and the session directory (with its separator).
  const std::string& GetHost() const { return m_host; }
  const std::string& GetUser() const { return m_user; }
  const std::string& GetErrorText() const { return m_errorText; }
  const std::string& GetWorkDir() const { return m_workDir; }
  // The number of local channels the server accepts.
  int GetMaxLocalChannels() const { return m_maxLocalChannels.load(std::memory_order_relaxed); }
  // Reads and clears the flag that the remote users or their channels
  // changed, so that the application rebuilds its strips once per change.
  bool TakeUserListChanged();

  // Read-outs of the interval clock, any thread (the MIDI clock workers read
  // them too). The values are the audio thread's, each read on its own.
  void GetActiveTempo(int* bpm, int* bpi) const;
  bool IsClockRunning() const { return m_audio.IsClockRunning(); }
  // Whether an interval has begun since the last reset (GetIntervalPosition
  // reads 0 before that as well).
  bool HasIntervalStarted() const { return m_audio.IntervalPos() >= 0; }
  // Interval boundaries passed since construction.
  int GetIntervalCount() const { return m_audio.IntervalCount(); }
  // Whether a tempo from the server still waits for the next boundary;
  // takes the tempo lock, so not for the audio thread.
  bool IsTempoChangePending() const;

  // Starts the continuous WAV recording of the mix with `writer` (nullptr
  // stops it). A writer recording already is finalised and destroyed first.
  // GUI thread.
  void SetOutputWav(std::unique_ptr<WavFileWriter> writer);

  // ---- Settings written by the application -------------------------------
  int m_autoSubscribe = 1;
  std::atomic<int> m_saveLocalIntervals{0};
  std::atomic<float> m_metronomeVolume{0.5f};
  std::atomic<float> m_metronomePan{0.0f};
  std::atomic<uint8_t> m_metronomeMute{0};
  std::atomic<float> m_masterVolume{1.0f};
  std::atomic<float> m_masterPan{0.0f};
  std::atomic<uint8_t> m_masterMute{0};
  std::atomic<int> m_debugLevel{0};  // the audio thread reads it for underrun messages
  int m_downloadPrebuffer = 8192;
  // "Catch up late users": a remote interval that misses its boundary plays
  // one later and its user stays that far behind; set, a channel found with
  // two intervals waiting at two boundaries running loses the older one, so
  // its user is one interval late again.
  std::atomic<bool> m_catchUpLateUsers{false};
  LicenseCallback m_licenseCallback = nullptr;
  void* m_licenseUser = nullptr;
  ChatCallback m_chatCallback = nullptr;
  void* m_chatUser = nullptr;
  std::atomic<ChannelSourceCallback> m_channelSourceCallback{nullptr};
  std::atomic<void*> m_channelSourceUser{nullptr};

 private:
  // Tests reach the engine's own state through this one peer.
  friend class IntervalClientTestPeer;
  // The audio thread's code: it reads the lists, the locks and the settings
  // as its header says.
  friend class AudioPath;

  // The mix's recordings, run-entry thread only; the audio thread sees only
  // whether each is on.
  std::unique_ptr<WavFileWriter> m_outputWav;
  std::atomic<bool> m_outputWavActive{false};
  // The continuous OGG recording: its file and encoder (m_outputOgg,
  // m_outputOggEncoder).
  std::unique_ptr<OggRecording> m_outputOggRecording;
  std::atomic<bool> m_outputOggActive{false};
  std::string m_workDir;

  // ---- Connection state, GUI thread only ----------------------------------
  std::string m_host;
  std::string m_user;  // replaced by the name the server confirms
  std::string m_pass;
  std::string m_errorText;
  int m_state = kIdle;
  int m_awaitingAuthReply = 0;
  // Read by the audio thread to skip channels beyond the server's limit.
  std::atomic<int> m_maxLocalChannels{net::kMaxUserChannels};
  int m_serverKeepalive = 0;
  // TakeUserListChanged reads and clears it.
  int m_userListChanged = 0;
  // Some user's m_maskToSend is set.
  bool m_usermasksNoted = false;
  // Bit 0: a remote channel is soloed; bit 1: a local channel is soloed.
  std::atomic<int> m_soloActive{0};

  // ---- Collections and locks ------------------------------------------------
  // The host resolver outlives every connection; the connection (declared
  // after it, so destroyed first) uses it.
  std::unique_ptr<net::HostResolver> m_resolver;
  std::unique_ptr<net::NetConnection> m_net;
  std::vector<std::unique_ptr<RemoteUser>> m_remoteUsers;      // m_remoteLock
  std::vector<std::unique_ptr<LocalChannel>> m_localChannels;  // m_localLock
  std::vector<std::unique_ptr<IntervalDownload>> m_downloads;  // GUI thread only
  SampleBlockQueue m_outputQueue;  // mixed blocks for the recorders; its own lock
  // The clip log. Lines are staged in m_logPending under m_logLock; only the
  // GUI thread writes the file (at every run entry), so a thread that logs
  // never waits for the disk.
  FILE* m_logFile = nullptr;    // m_logLock; the file itself GUI thread only
  ClipLogStage m_logPending;    // m_logLock
  ClipLogStage m_logTaken;      // GUI thread only
  std::string m_logWriting;     // GUI thread only

  mutable platform::Mutex m_remoteLock;
  mutable platform::Mutex m_localLock;
  platform::Mutex m_logLock;

  void Reset();
  // Message handling (run loop).
  int HandleMessage(net::NetMessage* msg);
  int HandleAuthChallenge(net::NetMessage* msg);
  void HandleAuthReply(net::NetMessage* msg);
  void HandleConfigChange(net::NetMessage* msg);
  void HandleChat(net::NetMessage* msg);
  void HandleIntervalBegin(net::NetMessage* msg);
  void HandleIntervalWrite(net::NetMessage* msg);
  void OnConnectionLost();
  void SendMessage(net::NetMessage* msg);
  net::NetMessage* BuildChannelInfo() const;

  // Remote users.
  void HandleUserInfoChange(net::NetMessage* msg);
  RemoteUser* FindRemoteUser(const char* name) const;
  // Notes that the user's whole subscribed mask is to go to the server.
  // Masks go out merged, one message per user for everything noted since
  // the last one, and only while the send queue is short, so that the
  // client's own subscriptions can never fill it.
  void NoteUsermask(RemoteUser* user);
  void SendNotedUsermasks();
  static constexpr int kUsermaskQueueShare = 64;
  void RecomputeRemoteSolo();
  // Bit 1 of m_soloActive from the local channels' solo flags; m_localLock held.
  void RecomputeLocalSolo();
  void RemoveAllRemoteUsers();
  // Empties a slot set; the caller destroys the returned playbacks after it
  // has released m_remoteLock.
  static void TakeSlots(RemoteChannel& channel, std::unique_ptr<IntervalPlayback> out[3]);
  static void DestroyPlaybacks(std::unique_ptr<IntervalPlayback> playbacks[3]);
  // Puts a playback (or nothing) into the channel's pending slot, m_next when
  // that is free, else m_afterNext; whatever it displaces is destroyed after
  // the lock is released.
  void PlaceInPendingSlot(RemoteUser* user, int channel, std::unique_ptr<IntervalPlayback> playback);
  // The tally of a user's channel, made at its first interval.
  RemoteChannelTally* TallyFor(const std::string& userName, int channel);

  // Hand-offs to the download, upload and recording work. Each is the one
  // place that work plugs into the run loop and the lifecycle.
  void RunOutputRecording();
  void RunUploads(int* didWork);
  void StartDownload(RemoteUser* user, int channel, const net::ChannelGuid& guid, uint32_t format);
  void PlaceStoredInterval(RemoteUser* user, int channel, const net::ChannelGuid& guid);
  void WriteDownload(const net::ChannelGuid& guid, int flags, const unsigned char* data, int length);
  void DestroyDownloads();
  void ClearLocalIntervals();

  // Downloads and playback.
  friend class IntervalDownload;
  // A playback of the stream; with m_saveLocalIntervals below 0 the interval
  // file, when there is one (stored), goes when the playback does.
  std::unique_ptr<IntervalPlayback> OpenIntervalPlayback(const net::ChannelGuid& guid, std::shared_ptr<IntervalStream> stream,
                                         RemoteChannel& channel, bool stored);
  // A download's playback into user's channel, when the user still exists.
  void QueueDownloadedInterval(const std::string& userName, int channel, const net::ChannelGuid& guid,
                               std::shared_ptr<IntervalStream> stream, bool stored);
  IntervalDownload* FindDownload(const net::ChannelGuid& guid) const;
  // Out of the list; a download that goes may start its playback, which the
  // list must not be in the middle of a change for.
  std::unique_ptr<IntervalDownload> TakeDownload(size_t index);
  // Removes m_downloads[index], deletes its file and drops the playbacks of
  // its stream, so that none of it stays on disk or in memory; the reason
  // goes to the debugger output.
  void AbandonDownload(size_t index, const char* reason);
  // The most one download may bring: kDownloadLimitFactor times the largest
  // stream an interval can hold (kMaxStreamBitsPerChannel per second and
  // channel, two channels) at the longest interval of the tempo in force
  // and the tempo about to apply, and never less than kMinDownloadLimit.
  int64_t DownloadLimit();
  // The most a user's unfinished downloads may hold together: what its
  // channels' slots can play of the largest streams, and never less than
  // one download may bring.
  int64_t UserDownloadLimit(const std::string& userName);
  // The largest stream an interval can hold at the tempo in force or about
  // to apply (kMaxStreamBitsPerChannel, two channels).
  double LargestStreamBytes();
  // The first (oldest) of the user's downloads, on `channel` or on any
  // channel when that is negative, whose interval is not being heard now;
  // m_downloads.size() when there is none.
  size_t OldestUnplayedDownload(const std::string& userName, int channel) const;
  // Makes room for one more download of the user on `channel`: a channel
  // keeps at most kDownloadSlots downloads open, a user that many per
  // channel it has; the oldest one not being heard goes. False when none
  // can go, and the new one is refused.
  bool MakeRoomForDownload(const RemoteUser* user, int channel);
  // The user's unfinished downloads are kept within UserDownloadLimit with
  // `adding` more bytes for m_downloads[*index]: the oldest not being heard
  // go, *index following its download. False when that download went too.
  bool MakeRoomForData(size_t* index, int adding);
  static constexpr int kDownloadSlots = 3;  // playing, next, after next
  static constexpr int64_t kMinDownloadLimit = 16ll << 20;
  static constexpr double kMaxStreamBitsPerChannel = 256000;
  static constexpr int kDownloadLimitFactor = 8;
  // GUI thread: destroys what the slot rotation retired.
  void DestroyRetiredPlaybacks();

  // Local channels and upload (run entry).
  LocalChannel* FindLocalChannel(int id) const;
  // GUI thread; takes m_localLock only to publish a new channel.
  LocalChannel* FindOrAddLocalChannel(int id);
  void UploadBlock(LocalChannel* channel, SampleBlock* block);
  void UploadEndOfInterval(LocalChannel* channel);
  void UploadStop(LocalChannel* channel);
  void StartUploadInterval(LocalChannel* channel);
  // Sends the channel's encoder output in chunks while enough of it waits;
  // with `all`, everything in at least one chunk, the last one flagged.
  void SendUploadChunks(LocalChannel* channel, bool all);

  std::string m_recordingFailure;
  // The WAV writer's file the clip log last named, to note the next one.
  const WavFileWriter* m_wavNoted = nullptr;
  int m_wavFileNoted = 0;
  std::string m_logPath;  // GUI thread only
  // GUI thread; the audio thread counts into the tallies through the
  // playbacks, which never outlive them (they go at Disconnect, these at
  // the next Connect).
  std::vector<std::unique_ptr<RemoteChannelTally>> m_tallies;
  // Every interval this client has announced or begun to download, so that
  // a peer announcing one of them again downloads nothing over it. GUI
  // thread.
  std::set<net::ChannelGuid> m_knownGuids;
  // With m_saveLocalIntervals below 0 a received interval is kept on disk
  // no longer than it is played, so it is not written at all: while a
  // download or playback still holds its stream, a peer announcing it
  // again (format 0) is served from memory, as the file would have served
  // it. GUI thread.
  std::map<net::ChannelGuid, std::weak_ptr<IntervalStream>> m_unstoredStreams;
  UploadSummary m_uploadSummary;
  // The header sets every remote channel's setup cache may share.
  std::shared_ptr<codec::VorbisHeaderLibrary> m_headerLibrary;
  // Decodes the remote intervals ahead of the audio thread. Every playback
  // it serves is destroyed in the destructor's body, before any member goes.
  DecodingThread m_decodingThread;
  // The audio thread's side: the clock, the mix, the slot rotation.
  AudioPath m_audio{*this};
};

}  // namespace engine
