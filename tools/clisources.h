#pragma once
// What a headless client plays into its local channels: a WAV file (looped),
// a sine tone, or silence. Each source fills one block at a time.
#include <memory>
#include <string>

namespace cli {

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Fills frames samples at the device rate.
  virtual void Fill(float* out, int frames) = 0;
};

// "tone:HZ", "silence" or the path of a PCM (8-32 bit) or 32-bit float WAV
// file, its channels mixed to mono; nullptr with *error otherwise. Only a
// regular file is opened (a directory, a device or a pipe is refused before
// anything is read), and it is read a piece at a time while it plays, so a
// long file costs no more memory than a short one.
std::unique_ptr<InputSource> MakeSource(const std::string& source, int rate, std::string* error);

}  // namespace cli
