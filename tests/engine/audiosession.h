#pragma once
// What the audio-side engine tests share: a logged-in client with a running
// clock and a work directory of its own, device blocks played through
// ProcessAudioBlock with their output kept, Ogg streams made to order, and
// remote users and intervals delivered by the scripted peer.
#include <functional>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "session.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace enginetest {

// An Ogg Vorbis stream as a remote musician's client would upload it.
// sample(channel, frame) gives the input.
std::vector<unsigned char> EncodeStream(int rate, int channels, int frames,
                                        const std::function<float(int, int)>& sample, int kbps = 64);
// All of a stream decoded (interleaved); *rate and *channels as it says.
std::vector<float> DecodeStream(const std::vector<unsigned char>& bytes, int* rate = nullptr,
                                int* channels = nullptr);
net::ChannelGuid MakeGuid(unsigned char first);
bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes, const char* mode = "wb");

class AudioSession : public SessionTest {
 protected:
  AudioSession();
  // Logs in; the server's tempo starts the clock (applied at the first block).
  void StartClock(int bpm, int bpi);
  // Plays `frames` frames in device blocks of `block` at `rate` with two
  // outputs; input channel 0 comes from m_input (by absolute frame number).
  // The outputs are appended to m_left and m_right.
  void Play(int frames, int block, int rate = 48000);
  // A remote user's channels appear (active user-info items).
  void AddRemoteChannel(const char* user, int channel, const char* name = "ch");
  // The interval file of guid in the work directory.
  std::string IntervalPath(const net::ChannelGuid& guid, const char* extension = "OGG") const;
  // Stores a stream as the interval file of guid and announces it with
  // format 0, as for an interval already on disk.
  void PlaceStored(const char* user, int channel, const net::ChannelGuid& guid,
                   const std::vector<unsigned char>& stream);
  // A download announced for bob's channel, and one piece of it (bytes
  // [from, from + n) of the stream).
  void BeginDownload(const net::ChannelGuid& guid, uint32_t format = net::kFormatOggVorbis, int channel = 0);
  void Piece(const net::ChannelGuid& guid, const std::vector<unsigned char>& bytes, size_t from, size_t n,
             bool last);
  engine::RemoteChannel& Remote(int user, int channel) {
    return IntervalClientTestPeer::RemoteUsers(m_client)[user]->m_channels[channel];
  }

  audiocheck::ScratchDir m_dir;
  std::function<float(long)> m_input = [](long) { return 0.0f; };
  long m_played = 0;
  std::vector<float> m_left, m_right;
};

}  // namespace enginetest
