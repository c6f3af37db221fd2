/*
 * Chooses an index and an input for a new local channel, sets it up in the engine, and announces
 * it to the server last, once its info and monitoring are in place.
 */
#include "guiclient/localchannels.h"

#include <algorithm>
#include <vector>

#include "audio/audiostreamer.h"
#include "engine/intervalclient.h"
#include "guiclient/engineview.h"

namespace guiclient {

int AddLocalChannel(engine::IntervalClient& client, int index, int source, AudioStreamer* audio) {
  int count = 0;
  while (client.EnumLocalChannels(count) >= 0) ++count;
  if (count >= engineview::MaxLocalChannels(client)) return -1;
  std::vector<int> used;
  int candidate = 0;
  for (int s = 0; candidate < 32 && client.GetLocalChannelInfo(candidate, &s); ++candidate)
    if (s >= 0) used.push_back(s);
  if (index >= 0) candidate = index;
  if (candidate >= 32) return -1;
  if (source == kAutomaticSource) {
    source = kFxOnlySource;
    // A null name marks the end of the device's inputs. With inputs 0 to 3 and used holding 0 and
    // 1, the loop stops at 2.
    for (int input = 0; audio && audio->InputChannelName(input); ++input) {
      if (std::find(used.begin(), used.end(), input) == used.end()) {
        source = input;
        break;
      }
    }
  }
  client.SetLocalChannelInfo(candidate, "chan", true, source, false, 0, true, true);
  client.SetLocalChannelMonitoring(candidate, true, 1.0f, false, 0.0f, false, false, false, false);
  client.NotifyLocalChannels();
  return candidate;
}

}  // namespace guiclient
