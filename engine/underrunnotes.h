#pragma once
// What the audio thread leaves of an underrun for the debugger output: it
// must not wait on that output, so it notes the underrun in a fixed ring and
// a run entry prints it.
#include "net/channelguid.h"

namespace engine {

// Audio thread: notes one underrun (position in the stream, floats held and
// needed). A note that finds the ring full is dropped, the underrun still
// counted.
void NoteUnderrun(const net::ChannelGuid& guid, int position, int held, int need);
// Prints the underruns noted since the last call. Run entry only.
void PrintUnderrunNotes();

}  // namespace engine
