#pragma once
// What the audio configuration dialog shows and stores, without the windows:
// the window layer mirrors these fields into its controls and back, and
// calls Select and Ok as the user acts.
#include <string>
#include <vector>

#include "audio/audiosettings.h"
#include "platform/dsound.h"
#include "platform/wave.h"

// "(latency: %d ms)" for the bytes of a block and the block count, or ""
// when the width and rate give no bytes per second.
std::string AudioLatencyText(int bitsPerSample, int sampleRate, int blockSize, int blockCount);

// The fields of a device page (kernel streaming, DirectSound, WaveOut).
struct DevicePageFields {
  int mode = 0;
  std::vector<std::string> inputDevices, outputDevices;
  int inputSelection = -1, outputSelection = -1;  // -1: nothing selected
  std::vector<platform::DeviceGuid> guids;         // DirectSound: the id of list entry i
  int width = 16;                                  // the checked radio button: 16, 24 or 32
  std::string sampleRate, blockCount, blockSize;   // the three edits as typed

  // The latency text for the controls as they stand (an edit holding no
  // number counts as 0).
  std::string LatencyText() const;
};

// The page of mode 0, 1 or 2 filled from the stored settings.
DevicePageFields OpenDevicePage(int mode, const AudioSettings& settings, platform::WaveApi& wave,
                                platform::DSoundApi& dsound);
// What the page's OK stores: the width, each number whose edit holds a valid
// unsigned number, and the selected devices.
void StoreDevicePage(const DevicePageFields& page, AudioSettings& settings);

class AudioConfigDialogModel {
 public:
  // Selects the stored mode (index 0 when it is not 0 to 3) and opens its page.
  AudioConfigDialogModel(const AudioSettings& settings, platform::WaveApi& wave, platform::DSoundApi& dsound);

  int Selection() const { return m_selection; }
  // Drops the current page without storing anything and opens the page of index.
  void Select(int index);
  // The built-in page open now; null for the ASIO entry.
  DevicePageFields* Page() { return m_hasPage ? &m_page : nullptr; }
  // The five ASIO settings handed to the module's page (driver, input0,
  // input1, output0, output1); the window layer says whether the module gave
  // a page, which then writes its choices here before Ok.
  int* AsioPageSettings() { return m_asio; }
  void SetAsioModulePage(bool fromModule) { m_asioFromModule = fromModule; }

  // OK: the open page stores its fields, then the mode becomes the selection.
  void Ok(AudioSettings& settings);

 private:
  const AudioSettings& m_settings;
  platform::WaveApi& m_wave;
  platform::DSoundApi& m_dsound;
  int m_selection = 0;
  bool m_hasPage = false;
  DevicePageFields m_page;
  int m_asio[5] = {};
  bool m_asioFromModule = false;
};
