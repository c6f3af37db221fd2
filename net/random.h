#pragma once
// The process-wide random source: a 32-byte pool, stirred with SHA-1, that
// names every uploaded interval and seeds each encoder's stream serial.
// No lock: every caller runs on the GUI thread.
#include <cstdint>

namespace net {

void AddEntropy(const void* bytes, int count);
void RandomBytes(void* area, int count);
uint32_t RandomInt();

// What the engine adds once at construction: the millisecond tick count, the
// low 32 bits of the calendar time (both 4 bytes little-endian), then 32 bytes
// from the operating system, so that two clients started in the same
// millisecond still draw different interval names.
void AddStartupEntropy();
void AddStartupEntropy(uint32_t tickMs, uint32_t calendarSeconds);

// The pool itself, for tests that check how it advances.
void GetRandomPool(unsigned char pool[32]);
void SetRandomPool(const unsigned char pool[32]);

}  // namespace net
