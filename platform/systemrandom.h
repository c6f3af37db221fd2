#pragma once
// Random bytes from the operating system.
#include <cstddef>

namespace platform {

// Fills all count bytes; false when the system could not supply them.
bool SystemRandomBytes(void* bytes, size_t count);

}  // namespace platform
