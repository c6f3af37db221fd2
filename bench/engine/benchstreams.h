#pragma once
// The remote musicians' side of the benchmark: each remote channel plays its
// own music, encoded as that musician's client encodes one interval, and a
// server relays the stream in pieces spread over the interval in which it is
// recorded, to be heard in the next one.
#include <cstddef>
#include <string>
#include <vector>

#include "benchclock.h"
#include "net/channelguid.h"

namespace enginebench {

// One relayed piece of a stream: bytes [from, from + size), arriving at
// `frame` of the interval (counted from its start, in device frames).
struct Piece {
  size_t from = 0;
  size_t size = 0;
  int frame = 0;
  bool last = false;
};

struct ChannelStream {
  std::vector<unsigned char> bytes;  // one whole interval's Ogg Vorbis stream
  std::vector<Piece> pieces;         // in order of arrival
};

// The interval frame at which the server announces the next interval of
// every channel, before its first piece.
constexpr int kBeginFrame = kIntervalFrames / 20;

// A second user's pieces come a little after the first user's, as their
// uploads do not meet at the server.
constexpr int kUserStagger = kIntervalFrames / 40;
inline int ArrivalFrame(const Piece& piece, int channel) {
  return piece.frame + channel / kChannelsPerUser * kUserStagger;
}
inline int BeginFrame(int channel) { return kBeginFrame + channel / kChannelsPerUser * kUserStagger; }

// Distinct streams for channels 0 .. count-1: each its own tune and noise.
std::vector<ChannelStream> MakeStreams(int count);

// Remote channel c belongs to user c / kChannelsPerUser, as its channel
// c % kChannelsPerUser.
std::string UserOfChannel(int channel);
inline int IndexOfChannel(int channel) { return channel % kChannelsPerUser; }

// A new name for every interval of every channel; `run` keeps two engine
// runs of one process apart.
net::ChannelGuid IntervalGuid(int run, int channel, int interval);

}  // namespace enginebench
