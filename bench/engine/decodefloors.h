#pragma once
// What plain libvorbis costs for the streams the engine plays: the floors the
// engine is measured against. Both run on the calling thread and count its
// CPU time only; both set every interval's stream up anew (three header
// packets and the synthesis set-up), as a plain decoder must.
//
// - Long runs: each stream decoded as its pieces arrive, every packet the
//   bytes so far complete, as a file decoder reads on.
// - Block by block: 256 frames of every stream per device block, a packet
//   decoded only when the frames already decoded run short, as a mixer that
//   decodes on the audio thread has to call it.
//
// Paced, the floor works on the device's schedule and sleeps until each
// block's deadline; unpaced, back to back.
#include <vector>

#include "benchstreams.h"

namespace enginebench {

struct FloorFigures {
  double cpu = 0;       // seconds of thread CPU over the whole span
  double setupCpu = 0;  // of which the streams' header set-up
  long frames = 0;      // decoded, all channels: a floor that decodes less is no floor
};

FloorFigures LongRunFloor(const std::vector<ChannelStream>& streams, int channels, int intervals, bool paced);
FloorFigures BlockFloor(const std::vector<ChannelStream>& streams, int channels, int intervals, bool paced);

}  // namespace enginebench
