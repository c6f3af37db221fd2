// The underrun notes between the audio thread and the run entry.
#include "engine/underrunnotes.h"

#include <atomic>
#include <mutex>

#include "platform/debug.h"

namespace engine {

namespace {

// Counts underrun messages over the whole process, so that one debugger log
// tells them apart across channels and sessions.
std::atomic<int> g_underrunCount{0};

// The audio thread must not wait on the debugger output, so it only notes an
// underrun here and a run entry prints it. One writer (the audio thread), one
// reader at a time (under g_noteReader); a note that finds the ring full is
// dropped, the underrun itself is still counted.
struct UnderrunNote {
  int number, position, held, need;
  char guid[33];
};
constexpr unsigned kUnderrunNotes = 64;
UnderrunNote g_notes[kUnderrunNotes];
std::atomic<unsigned> g_notesWritten{0}, g_notesRead{0};
std::mutex g_noteReader;

}  // namespace

void NoteUnderrun(const net::ChannelGuid& guid, int position, int held, int need) {
  const unsigned w = g_notesWritten.load(std::memory_order_relaxed);
  if (w - g_notesRead.load(std::memory_order_acquire) >= kUnderrunNotes) return;
  UnderrunNote& note = g_notes[w % kUnderrunNotes];
  note.number = g_underrunCount.fetch_add(1, std::memory_order_relaxed);
  note.position = position;
  note.held = held;
  note.need = need;
  guid.ToText(note.guid);
  g_notesWritten.store(w + 1, std::memory_order_release);
}

void PrintUnderrunNotes() {
  std::lock_guard<std::mutex> reader(g_noteReader);
  unsigned r = g_notesRead.load(std::memory_order_relaxed);
  const unsigned w = g_notesWritten.load(std::memory_order_acquire);
  for (; r != w; ++r) {
    const UnderrunNote& note = g_notes[r % kUnderrunNotes];
    platform::DebugOutput("underrun %d at %d on %s, %d/%d samples\n", note.number, note.position, note.guid,
                          note.held, note.need);
  }
  g_notesRead.store(r, std::memory_order_release);
}

}  // namespace engine
