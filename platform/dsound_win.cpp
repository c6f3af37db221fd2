// DirectSound 8 behind the ring-buffer interface: a secondary play buffer or
// a capture buffer, each looping, with the system's own cursors and locks.
#include "platform/dsound.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <cstdio>

#include "platform/waveformat_win.h"
#include "platform/widetext_win.h"

namespace platform {
namespace {

// One text per thread, so a failed open on one thread does not overwrite the reason another is
// about to read.
thread_local std::string t_openFailure;

// SystemGuid and AddDevice copy ids bytewise between the two types, which needs equal sizes.
static_assert(sizeof(GUID) == sizeof(DeviceGuid::bytes));

// Null for the default device: an all-zero id.
const GUID* SystemGuid(const DeviceGuid* id, GUID* storage) {
  // The result points into storage, so the caller keeps storage alive until the create call has
  // returned.
  if (!id || id->IsZero()) return nullptr;
  memcpy(storage, id->bytes, sizeof *storage);
  return storage;
}

// Builds the sentence LastOpenFailure returns, with what as its verb phrase. snprintf cuts an
// overlong text to fit and still terminates it.
void Fail(const char* what, bool capture, const WaveFormat& f, HRESULT hr) {
  char text[512];
  snprintf(text, sizeof text, "the DirectSound %s device %s %d-bit audio, %d channels at %d Hz (error 0x%08lx)",
           capture ? "capture" : "playback", what, f.bitsPerSample, f.channels, f.sampleRate,
           static_cast<unsigned long>(hr));
  t_openFailure = text;
}

// Holds either the playback pair or the capture pair of interfaces, according to the constructor
// used. The methods test m_play to tell which. It owns one reference to each interface it was
// given.
class WinDSoundBuffer final : public DSoundBuffer {
 public:
  WinDSoundBuffer(IDirectSound8* ds, IDirectSoundBuffer* play) : m_ds(ds), m_play(play) {}
  WinDSoundBuffer(IDirectSoundCapture* dsc, IDirectSoundCaptureBuffer* capture) : m_dsc(dsc), m_capture(capture) {}
  ~WinDSoundBuffer() override {
    // The buffer is stopped and released before the device object that made it.
    if (m_play) {
      m_play->Stop();
      m_play->Release();
    }
    if (m_capture) {
      m_capture->Stop();
      m_capture->Release();
    }
    if (m_ds) m_ds->Release();
    if (m_dsc) m_dsc->Release();
  }

  int Start() override {
    // The first Play runs while the arguments are evaluated; the lambda is called only if the
    // buffer was lost and could be restored.
    const HRESULT hr = m_play ? Restored(m_play->Play(0, 0, DSBPLAY_LOOPING),
                                         [&] { return m_play->Play(0, 0, DSBPLAY_LOOPING); })
                              : m_capture->Start(DSCBSTART_LOOPING);
    return SUCCEEDED(hr) ? kDsOk : kDsError;
  }

  int GetCurrentPosition(uint32_t* first, uint32_t* second) override {
    DWORD a = 0, b = 0;
    const HRESULT hr = m_play ? m_play->GetCurrentPosition(&a, &b) : m_capture->GetCurrentPosition(&a, &b);
    if (FAILED(hr)) return kDsError;
    if (first) *first = a;
    if (second) *second = b;
    return kDsOk;
  }

  int Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2) override {
    // Windows declares these sizes as DWORD, a different type from uint32_t, so they pass through
    // locals. q2 likewise lets a caller leave p2 null.
    DWORD s1 = 0, s2 = 0;
    void* q2 = nullptr;
    HRESULT hr;
    if (m_play) {
      hr = Restored(m_play->Lock(offset, bytes, p1, &s1, &q2, &s2, 0),
                    [&] { return m_play->Lock(offset, bytes, p1, &s1, &q2, &s2, 0); });
    } else {
      hr = m_capture->Lock(offset, bytes, p1, &s1, &q2, &s2, 0);
    }
    if (FAILED(hr)) return kDsError;
    *n1 = s1;
    if (p2) *p2 = q2;
    if (n2) *n2 = s2;
    return kDsOk;
  }

  // The parts must be those Lock returned, because DirectSound uses the sizes to learn how much
  // was really accessed.
  int Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override {
    const HRESULT hr = m_play ? m_play->Unlock(p1, n1, p2, n2) : m_capture->Unlock(p1, n1, p2, n2);
    return SUCCEEDED(hr) ? kDsOk : kDsError;
  }

 private:
  // A play buffer whose memory the system took back (another program took
  // the device) is restored once and the call tried again.
  template <typename Again>
  HRESULT Restored(HRESULT hr, Again again) {
    // Any other result, success included, passes through unchanged, and a failed Restore returns
    // the original error. The second attempt's result is final, so this cannot loop.
    if (hr != DSERR_BUFFERLOST || FAILED(m_play->Restore())) return hr;
    return again();
  }

  // The null defaults matter: each constructor sets just its own pair, and the destructor and
  // methods test for the rest.
  IDirectSound8* m_ds = nullptr;
  IDirectSoundBuffer* m_play = nullptr;
  IDirectSoundCapture* m_dsc = nullptr;
  IDirectSoundCaptureBuffer* m_capture = nullptr;
};

BOOL CALLBACK AddDevice(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context) {
  auto* list = static_cast<std::vector<DSoundDeviceInfo>*>(context);
  DSoundDeviceInfo info;
  // DirectSound passes a null guid for the primary device, which leaves the id all zero, the form
  // SystemGuid maps back to null.
  if (guid) memcpy(info.guid.bytes, guid, sizeof info.guid.bytes);
  info.description = description ? Utf8FromWide(description) : std::string();
  list->push_back(std::move(info));
  // TRUE asks for the next device; FALSE would end the enumeration here.
  return TRUE;
}

class WinDSound final : public DSoundApi {
 public:
  int CreatePlaybackBuffer(const DeviceGuid* id, const WaveFormat& f, uint32_t bytes, DSoundBuffer** b) override {
    *b = nullptr;
    t_openFailure.clear();
    if (!Valid(f, bytes)) return kDsBadArgument;
    GUID storage;
    IDirectSound8* ds = nullptr;
    HRESULT hr = DirectSoundCreate8(SystemGuid(id, &storage), &ds, nullptr);
    if (FAILED(hr)) {
      Fail("is not there for", false, f, hr);
      return kDsNoDevice;
    }
    // SetCooperativeLevel needs a window, and there may be none in the foreground, so the desktop
    // window stands in.
    HWND window = GetForegroundWindow();
    if (!window) window = GetDesktopWindow();
    // A failure here is kept in hr, skips CreateSoundBuffer and ends in the shared error branch
    // below.
    hr = ds->SetCooperativeLevel(window, DSSCL_PRIORITY);
    WAVEFORMATEX wfx = SystemPcmFormat(f);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // Global focus keeps the sound audible when another program's window is active. The second
    // flag asks for the more accurate play cursor.
    desc.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &wfx;
    IDirectSoundBuffer* buffer = nullptr;
    if (SUCCEEDED(hr)) hr = ds->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (FAILED(hr)) {
      Fail("makes no buffer of", false, f, hr);
      // On success the new WinDSoundBuffer takes over ds; on this path nobody has, so it is
      // released here.
      ds->Release();
      return kDsBadFormat;
    }
    *b = new WinDSoundBuffer(ds, buffer);
    return kDsOk;
  }

  // Runs like the playback version, but capture has no cooperative level to set and so needs no
  // window.
  int CreateCaptureBuffer(const DeviceGuid* id, const WaveFormat& f, uint32_t bytes, DSoundBuffer** b) override {
    *b = nullptr;
    t_openFailure.clear();
    if (!Valid(f, bytes)) return kDsBadArgument;
    GUID storage;
    IDirectSoundCapture* dsc = nullptr;
    HRESULT hr = DirectSoundCaptureCreate8(SystemGuid(id, &storage), &dsc, nullptr);
    if (FAILED(hr)) {
      Fail("is not there for", true, f, hr);
      return kDsNoDevice;
    }
    WAVEFORMATEX wfx = SystemPcmFormat(f);
    DSCBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &wfx;
    IDirectSoundCaptureBuffer* buffer = nullptr;
    hr = dsc->CreateCaptureBuffer(&desc, &buffer, nullptr);
    if (FAILED(hr)) {
      Fail("makes no buffer of", true, f, hr);
      dsc->Release();
      return kDsBadFormat;
    }
    *b = new WinDSoundBuffer(dsc, buffer);
    return kDsOk;
  }

  std::vector<DSoundDeviceInfo> EnumeratePlayback() override {
    std::vector<DSoundDeviceInfo> list;
    // The callback runs before this call returns, so passing the address of the local list is
    // sound.
    DirectSoundEnumerateW(AddDevice, &list);
    return list;
  }

  std::string LastOpenFailure() override { return t_openFailure; }

 private:
  static bool Valid(const WaveFormat& f, uint32_t bytes) {
    // The frame size is tested first, which keeps the remainder from dividing by zero. With 4-byte
    // frames, 16000 bytes pass and 16002 do not.
    return f.blockAlign > 0 && bytes > 0 && bytes % static_cast<uint32_t>(f.blockAlign) == 0;
  }
};

}  // namespace

DSoundApi& SystemDSoundApi() {
  static WinDSound api;
  return api;
}

}  // namespace platform
