/*
 * Checks how the audio settings dialog turns stored settings into page fields and back, and how
 * the latency text is worked out. Each dialog test fills an AudioSettings, hands it to the model
 * with simulated WaveOut and DirectSound devices, reads or edits the page shown, and lets Ok write
 * the result back. The mode number picks the page: 1 shows the DirectSound fields, 2 the WaveOut
 * ones, and 3 has no field page.
 */
#include "audio/audioconfigdialog.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/dsoundsim.h"
#include "support/wavesim.h"

namespace {

struct Latency {
  int bits, rate, size, count;
  const char* text;
};

TEST(AudioLatencyText, FromWidthRateAndBuffers) {
  // The time is the buffers' bytes over the bytes per second, and the figures fit two channels:
  // 4096 * 8 = 32768 bytes at 44100 * 2 * 2 = 176400 per second is 185.8 ms, cut to 185. A rate of
  // zero gives no text, while an empty buffer still gives 0 ms.
  const Latency cases[] = {
      {16, 44100, 4096, 8, "(latency: 185 ms)"}, {24, 44100, 4096, 8, "(latency: 123 ms)"},
      {16, 48000, 512, 8, "(latency: 21 ms)"},   {16, 0, 4096, 8, ""},
      {8, 44100, 4096, 8, "(latency: 371 ms)"},  {4, 44100, 4096, 8, ""},  // under a byte per sample: nothing per second
      {32, 48000, 0, 8, "(latency: 0 ms)"},
  };
  for (const Latency& c : cases) EXPECT_EQ(AudioLatencyText(c.bits, c.rate, c.size, c.count), c.text) << c.size;
  // Absurd entries wrap as 32-bit numbers would, and never trap.
  EXPECT_FALSE(AudioLatencyText(32, INT32_MAX, INT32_MAX, INT32_MAX).empty());
  EXPECT_FALSE(AudioLatencyText(16, -1, INT32_MIN, 1).empty());
}

class AudioConfigDialogTest : public ::testing::Test {
 protected:
  AudioConfigDialogTest() {
    // The empty name is listed as an error text but keeps its row, so the rows after it still
    // match their ids.
    wave.m_names = {"first", "", "third"};
    platform::DeviceGuid a, b;
    a.bytes[0] = 0xaa;
    b.bytes[15] = 0xbb;
    dsound.m_devices = {{platform::DeviceGuid{}, "primary"}, {a, "card a"}, {b, "card b"}};
  }
  platform::SimWaveApi wave;
  platform::SimDSoundApi dsound;
};

TEST_F(AudioConfigDialogTest, AnUnknownStoredModeShowsKernelStreamingAndOkStoresIt) {
  AudioSettings s;
  s.mode = 7;
  AudioConfigDialogModel dialog(s, wave, dsound);
  EXPECT_EQ(dialog.Selection(), 0);
  ASSERT_NE(dialog.Page(), nullptr);
  EXPECT_EQ(dialog.Page()->inputDevices, std::vector<std::string>{"(default device (todo))"});
  EXPECT_EQ(dialog.Page()->inputSelection, 0);  // stored -1, plus one
  dialog.Ok(s);
  EXPECT_EQ(s.mode, 0);
}

TEST_F(AudioConfigDialogTest, SwitchingPagesLosesTheEditsOfTheFirst) {
  AudioSettings s;
  s.mode = 2;
  // Row 0 is the mapper, so stored device 1 shows as row 2.
  s.waveout_deviceout = 1;
  AudioConfigDialogModel dialog(s, wave, dsound);
  DevicePageFields* page = dialog.Page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->outputDevices, (std::vector<std::string>{"sim mapper", "first", "(error getting info)", "third"}));
  EXPECT_EQ(page->inputDevices, page->outputDevices);
  EXPECT_EQ(page->outputSelection, 2);
  EXPECT_EQ(page->LatencyText(), "(latency: 185 ms)");
  page->blockSize = "999";
  page->width = 24;
  dialog.Select(1);
  // Select puts another page in place, so the fields must be fetched anew.
  page = dialog.Page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->blockSize, "1024");
  EXPECT_EQ(page->blockCount, "16");
  page->sampleRate = "48000";
  page->blockCount = "";      // no number: the stored count stays
  page->blockSize = "12x";    // likewise
  page->outputSelection = 2;  // "card b"
  const AudioSettings before = s;
  dialog.Ok(s);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.dsound_srate, 48000);
  EXPECT_EQ(s.dsound_numblocks, 16);
  EXPECT_EQ(s.dsound_blocksize, 1024);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(s.dsound_deviceout)[15], 0xbb);
  EXPECT_EQ(s.waveout_blocksize, before.waveout_blocksize);
  EXPECT_EQ(s.waveout_bps, 16);
}

TEST_F(AudioConfigDialogTest, DirectSoundListsSelectTheStoredIds) {
  AudioSettings s;
  s.mode = 1;
  memcpy(s.dsound_devicein, dsound.m_devices[1].guid.bytes, 16);
  s.dsound_deviceout[2] = 12345;  // no such device
  AudioConfigDialogModel dialog(s, wave, dsound);
  ASSERT_NE(dialog.Page(), nullptr);
  EXPECT_EQ(dialog.Page()->inputSelection, 1);
  EXPECT_EQ(dialog.Page()->outputSelection, 0);
  dialog.Ok(s);
  // The unknown id showed as row 0, the primary device, and Ok stores that row's id over it.
  EXPECT_TRUE(std::all_of(s.dsound_deviceout, s.dsound_deviceout + 4, [](int32_t w) { return w == 0; }));
  EXPECT_EQ(0, memcmp(s.dsound_devicein, dsound.m_devices[1].guid.bytes, 16));
}

TEST_F(AudioConfigDialogTest, TheAsioPlaceholderStoresOnlyTheMode) {
  AudioSettings s;
  AudioConfigDialogModel dialog(s, wave, dsound);
  dialog.Select(3);
  EXPECT_EQ(dialog.Page(), nullptr);
  dialog.AsioPageSettings()[0] = 9;  // written, but no module page took them
  dialog.Ok(s);
  EXPECT_EQ(s.mode, 3);
  EXPECT_EQ(s.asio_driver, 0);
  // With a module page Ok takes the page's settings too, and the 9 written earlier is still among
  // them.
  dialog.SetAsioModulePage(true);
  dialog.AsioPageSettings()[2] = 4;
  dialog.Ok(s);
  EXPECT_EQ(s.asio_driver, 9);
  EXPECT_EQ(s.asio_input1, 4);
}

}  // namespace
