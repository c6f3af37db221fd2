/*
 * Fills the configuration dialog's fields from the stored settings and writes them back on OK.
 * AudioConfigDialogModel keeps at most one page open: Select rebuilds it through OpenDevicePage,
 * the window layer edits it, and Ok passes it to StoreDevicePage. Stored device ids become list
 * indices on opening and ids again on storing, so both functions must use the same offsets for a
 * mode. The model holds the settings by reference, so they must outlive it.
 */
#include "audio/audioconfigdialog.h"

#include <cstdio>
#include <cstring>

namespace {

// The edits accept digits only; a number that does not fit a setting is no
// valid number.
bool ParseUnsigned(const std::string& text, int32_t& value) {
  // Ten digits are enough for INT32_MAX and keep v far from overflowing a long long; 2147483648
  // also has ten digits but fails the range check below. On failure value is left untouched, which
  // StoreDevicePage relies on.
  if (text.empty() || text.size() > 10) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int EditNumber(const std::string& text) {
  int32_t v = 0;
  return ParseUnsigned(text, v) ? v : 0;
}

// Keeps the low 32 bits, as wrapping signed arithmetic would: 2147483648 becomes -2147483648.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

std::string AudioLatencyText(int bits, int sampleRate, int blockSize, int blockCount) {
  // 32-bit arithmetic as the numbers are stored, wrapping rather than
  // overflowing for absurd entries.
  const int32_t bytesPerSecond = Wrap32(static_cast<int64_t>(bits / 8) * sampleRate * 2);
  if (bytesPerSecond == 0) return "";
  // With 16 bits, 48000 Hz and 8 blocks of 512 bytes, bytesPerSecond is 2 * 48000 * 2 = 192000 and
  // numerator is 4096 * 1000 = 4096000, which truncates to 21 ms.
  const int32_t numerator = Wrap32(Wrap32(static_cast<int64_t>(blockSize) * blockCount) * int64_t{1000});
  char text[48];
  snprintf(text, sizeof text, "(latency: %d ms)", Wrap32(static_cast<int64_t>(numerator) / bytesPerSecond));
  return text;
}

std::string DevicePageFields::LatencyText() const {
  return AudioLatencyText(width, EditNumber(sampleRate), EditNumber(blockSize), EditNumber(blockCount));
}

DevicePageFields OpenDevicePage(int mode, const AudioSettings& s, platform::WaveApi& wave,
                                platform::DSoundApi& dsound) {
  DevicePageFields p;
  p.mode = mode;
  int bits = 16, rate = 0, count = 0, size = 0;
  if (mode == 0) {
    p.inputDevices = p.outputDevices = {"(default device (todo))"};
    // Entry 0 stands for the stored id -1, so the index is the id plus one; StoreDevicePage
    // subtracts the one again.
    p.inputSelection = s.ks_devin + 1;
    p.outputSelection = s.ks_devout + 1;
    bits = s.ks_bps, rate = s.ks_srate, count = s.ks_numblocks, size = s.ks_blocksize;
  } else if (mode == 2) {
    const int n = wave.NumOutDevices();
    for (int id = platform::kWaveMapper; id < n; ++id) {
      std::string name;
      // A device whose name cannot be read still gets an entry, since skipping it would shift the
      // ids of the later ones.
      if (wave.OutDeviceName(id, name) != platform::kWaveOk) name = "(error getting info)";
      p.outputDevices.push_back(name);
    }
    p.inputDevices = p.outputDevices;  // both lists come from the wave-out devices
    p.inputSelection = s.waveout_devicein + 1;
    p.outputSelection = s.waveout_deviceout + 1;
    bits = s.waveout_bps, rate = s.waveout_srate, count = s.waveout_numblocks, size = s.waveout_blocksize;
  } else {
    for (const platform::DSoundDeviceInfo& d : dsound.EnumeratePlayback()) {
      p.guids.push_back(d.guid);
      p.outputDevices.push_back(d.description);
    }
    p.inputDevices = p.outputDevices;
    platform::DeviceGuid in, out;
    memcpy(in.bytes, s.dsound_devicein, 16);
    memcpy(out.bytes, s.dsound_deviceout, 16);
    p.inputSelection = p.outputSelection = 0;
    // Walking backwards lets the lowest index win when a GUID occurs twice. An id that matches no
    // entry leaves the selection at entry 0.
    for (size_t i = p.guids.size(); i-- > 0;) {
      if (p.guids[i] == in) p.inputSelection = static_cast<int>(i);
      if (p.guids[i] == out) p.outputSelection = static_cast<int>(i);
    }
    bits = s.dsound_bps, rate = s.dsound_srate, count = s.dsound_numblocks, size = s.dsound_blocksize;
  }
  // A list holds as many entries as it has: a stored index past them selects nothing.
  if (p.inputSelection < -1 || p.inputSelection >= static_cast<int>(p.inputDevices.size())) p.inputSelection = -1;
  if (p.outputSelection < -1 || p.outputSelection >= static_cast<int>(p.outputDevices.size())) p.outputSelection = -1;
  p.width = bits == 24 ? 24 : bits == 32 ? 32 : 16;
  p.sampleRate = std::to_string(rate);
  p.blockCount = std::to_string(count);
  p.blockSize = std::to_string(size);
  return p;
}

void StoreDevicePage(const DevicePageFields& p, AudioSettings& s) {
  int32_t *bits, *rate, *count, *size;
  if (p.mode == 0) {
    bits = &s.ks_bps, rate = &s.ks_srate, count = &s.ks_numblocks, size = &s.ks_blocksize;
    // A stored id past the end of the list was opened as -1, and skipping that here keeps the id
    // through an OK.
    if (p.inputSelection >= 0) s.ks_devin = p.inputSelection - 1;
    if (p.outputSelection >= 0) s.ks_devout = p.outputSelection - 1;
  } else if (p.mode == 2) {
    bits = &s.waveout_bps, rate = &s.waveout_srate, count = &s.waveout_numblocks, size = &s.waveout_blocksize;
    if (p.inputSelection >= 0) s.waveout_devicein = p.inputSelection - 1;
    if (p.outputSelection >= 0) s.waveout_deviceout = p.outputSelection - 1;
  } else {
    bits = &s.dsound_bps, rate = &s.dsound_srate, count = &s.dsound_numblocks, size = &s.dsound_blocksize;
    const int n = static_cast<int>(p.guids.size());
    if (p.inputSelection >= 0 && p.inputSelection < n)
      memcpy(s.dsound_devicein, p.guids[static_cast<size_t>(p.inputSelection)].bytes, 16);
    if (p.outputSelection >= 0 && p.outputSelection < n)
      memcpy(s.dsound_deviceout, p.guids[static_cast<size_t>(p.outputSelection)].bytes, 16);
  }
  *bits = p.width == 24 ? 24 : p.width == 32 ? 32 : 16;
  // An edit that does not parse leaves its setting as it was, so the results need no check.
  ParseUnsigned(p.sampleRate, *rate);
  ParseUnsigned(p.blockCount, *count);
  ParseUnsigned(p.blockSize, *size);
}

AudioConfigDialogModel::AudioConfigDialogModel(const AudioSettings& settings, platform::WaveApi& wave,
                                               platform::DSoundApi& dsound)
    : m_settings(settings), m_wave(wave), m_dsound(dsound) {
  Select(settings.mode >= 0 && settings.mode <= 3 ? settings.mode : 0);
}

void AudioConfigDialogModel::Select(int index) {
  if (index < 0 || index > 3) return;
  m_selection = index;
  m_hasPage = index != 3;
  // Cleared on each valid selection, so SetAsioModulePage has to be called after Select, not
  // before.
  m_asioFromModule = false;
  const int asio[5] = {m_settings.asio_driver, m_settings.asio_input0, m_settings.asio_input1,
                       m_settings.asio_output0, m_settings.asio_output1};
  memcpy(m_asio, asio, sizeof m_asio);
  if (m_hasPage) m_page = OpenDevicePage(index, m_settings, m_wave, m_dsound);
}

void AudioConfigDialogModel::Ok(AudioSettings& settings) {
  if (m_hasPage) StoreDevicePage(m_page, settings);
  // Without a module page m_asio holds only what Select copied, so the ASIO settings are left
  // alone while the mode still becomes 3.
  if (m_selection == 3 && m_asioFromModule) {
    settings.asio_driver = m_asio[0];
    settings.asio_input0 = m_asio[1];
    settings.asio_input1 = m_asio[2];
    settings.asio_output0 = m_asio[3];
    settings.asio_output1 = m_asio[4];
  }
  settings.mode = m_selection;
}
