/*
 * Drives an interval client by hand for the engine tests: server messages are built here and
 * passed to Deliver, and audio goes through m_client block by block. StartClock logs in and sends
 * the tempo. Intervals then arrive by two routes: PlaceStored writes a whole stream to disk and
 * announces it, while BeginDownload and Piece send one in parts. Play collects the output in
 * m_left and m_right and advances m_played, so later calls carry on the same signal.
 */
#include "audiosession.h"

#include <cstdio>

#include "codec/vorbisdecoder.h"
#include "codec/vorbisencoder.h"
#include "engine/sessionfiles.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace enginetest {

std::vector<unsigned char> EncodeStream(int rate, int channels, int frames,
                                        const std::function<float(int, int)>& sample, int kbps) {
  codec::VorbisStreamEncoder encoder(rate, channels, kbps, 77);
  // Room for two planes, so channels must be 1 or 2. The sample function sees every frame of
  // channel 0 before the first of channel 1.
  std::vector<float> planes[2];
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) planes[c].push_back(sample(c, i));
  const float* ch[2] = {planes[0].data(), channels > 1 ? planes[1].data() : nullptr};
  encoder.Encode(ch, frames);
  encoder.Finish();
  return std::vector<unsigned char>(encoder.Output(), encoder.Output() + encoder.OutputAvailable());
}

std::vector<float> DecodeStream(const std::vector<unsigned char>& bytes, int* rate, int* channels) {
  codec::VorbisStreamDecoder decoder;
  decoder.Feed(bytes.data(), static_cast<int>(bytes.size()));
  if (rate) *rate = decoder.Rate();
  if (channels) *channels = decoder.Channels();
  return std::vector<float>(decoder.Samples(), decoder.Samples() + decoder.SampleCount());
}

net::ChannelGuid MakeGuid(unsigned char first) {
  net::ChannelGuid guid;
  // Bytes wrap modulo 256: first 0x20 gives 0x20, 0x31 and so on to 0x1F. Different first values
  // never share a guid.
  for (int i = 0; i < 16; ++i) guid.bytes[i] = static_cast<unsigned char>(first + 17 * i);
  return guid;
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes, const char* mode) {
  FILE* f = std::fopen(path.c_str(), mode);
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write, and a failed flush
  // counts as failure too.
  return std::fclose(f) == 0 && ok;
}

AudioSession::AudioSession() { m_client.SetWorkDir(m_dir.Path().c_str()); }

void AudioSession::StartClock(int bpm, int bpi) {
  LogIn();
  Deliver(net::ServerConfigChange::Build(bpm, bpi));
  ASSERT_TRUE(m_client.IsClockRunning());
}

void AudioSession::Play(int frames, int block, int rate) {
  std::vector<float> in(static_cast<size_t>(block)), left(static_cast<size_t>(block)),
      right(static_cast<size_t>(block));
  for (int done = 0; done < frames;) {
    // The last block may be short: 1000 frames in blocks of 256 run as 256, 256, 256 and 232. A
    // block of 0 would never end the loop.
    const int n = std::min(block, frames - done);
    for (int i = 0; i < n; ++i) in[static_cast<size_t>(i)] = m_input(m_played + i);
    float* inputs[1] = {in.data()};
    float* outputs[2] = {left.data(), right.data()};
    // Each block finds the rings as full as the bytes delivered so far
    // allow: the real decoding thread is given time to finish its work, it
    // is not done here in its place.
    IntervalClientTestPeer::Decoding(m_client).WaitIdle();
    m_client.ProcessAudioBlock(inputs, 1, outputs, 2, n, rate);
    // Only n frames are taken, since a short block leaves the previous block's samples behind
    // them.
    m_left.insert(m_left.end(), left.begin(), left.begin() + n);
    m_right.insert(m_right.end(), right.begin(), right.begin() + n);
    m_played += n;
    done += n;
  }
}

void AudioSession::AddRemoteChannel(const char* user, int channel, const char* name) {
  net::ServerUserInfoChange::Builder add;
  add.Add(1, channel, 0, 0, 0, user, name);
  Deliver(add.Take());
}

std::string AudioSession::IntervalPath(const net::ChannelGuid& guid, const char* extension) const {
  return engine::IntervalFilePath(m_client.GetWorkDir(), guid, extension);
}

void AudioSession::PlaceStored(const char* user, int channel, const net::ChannelGuid& guid,
                               const std::vector<unsigned char>& stream) {
  // The file has to be complete before the announcement that makes the client look for it.
  ASSERT_TRUE(WriteBytes(IntervalPath(guid), stream));
  Deliver(net::ServerIntervalBegin::Build(guid, 0, 0, channel, user));
}

void AudioSession::BeginDownload(const net::ChannelGuid& guid, uint32_t format, int channel) {
  Deliver(net::ServerIntervalBegin::Build(guid, 0, format, channel, "bob"));
}

void AudioSession::Piece(const net::ChannelGuid& guid, const std::vector<unsigned char>& bytes, size_t from, size_t n,
                         bool last) {
  Deliver(net::ServerIntervalWrite::Build(guid, last ? net::kIntervalWriteLast : 0, bytes.data() + from,
                                          static_cast<int>(n)));
}

}  // namespace enginetest
