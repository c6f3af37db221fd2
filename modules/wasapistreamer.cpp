// The streamer of mode 3 on Windows: the system's low-latency audio
// interface (WASAPI) in shared mode, event-driven, on the default capture
// and render endpoints. The client gives it "%d:%d,%d:%d,%d": the driver (0,
// the default endpoints; no other is known), the first and last input
// channel of the capture endpoint, and the render endpoint's channels for
// the left and right output. One device thread waits for the render
// endpoint's event; each time it takes what capture has delivered, calls the
// callback for as many frames as the render buffer has room for, and plays
// them. Capture is taken one render buffer behind, so that the two
// endpoints' uneven wake-ups meet in the middle; when it runs dry the inputs
// are silence until a buffer's worth has gathered again, and capture running
// ahead is dropped beyond two buffers.
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <propidl.h>
#include <propsys.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "modules/asioconfig.h"
#include "modules/asiopage.h"
#include "streamer/audiostreamer.h"

namespace {

constexpr int kMaxInputs = kAsioMaxInputs;
// 10 ms in the 100-ns units the interface counts in.
constexpr REFERENCE_TIME kBufferDuration = 100000;

const CLSID kMMDeviceEnumerator = __uuidof(MMDeviceEnumerator);
const IID kIMMDeviceEnumerator = __uuidof(IMMDeviceEnumerator);
const IID kIAudioClient = __uuidof(IAudioClient);
const IID kIAudioRenderClient = __uuidof(IAudioRenderClient);
const IID kIAudioCaptureClient = __uuidof(IAudioCaptureClient);

template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The mix formats this streamer converts: 32-bit float and 16-bit integer.
struct Format {
  int channels = 0, rate = 0, bits = 0;
  bool isFloat = false;
};

bool ReadFormat(const WAVEFORMATEX* w, Format* f) {
  f->channels = w->nChannels;
  f->rate = static_cast<int>(w->nSamplesPerSec);
  f->bits = w->wBitsPerSample;
  bool isFloat = w->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  if (w->wFormatTag == WAVE_FORMAT_EXTENSIBLE && w->cbSize >= 22) {
    const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w);
    static const GUID kFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    static const GUID kPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    if (IsEqualGUID(x->SubFormat, kFloat)) isFloat = true;
    else if (!IsEqualGUID(x->SubFormat, kPcm)) return false;
  } else if (w->wFormatTag != WAVE_FORMAT_PCM && !isFloat) {
    return false;
  }
  f->isFloat = isFloat;
  return f->channels >= 1 && f->rate > 0 && ((isFloat && f->bits == 32) || (!isFloat && f->bits == 16));
}

float SampleAt(const unsigned char* frame, const Format& f, int channel) {
  if (f.isFloat) {
    float v;
    memcpy(&v, frame + 4 * channel, 4);
    return v;
  }
  int16_t v;
  memcpy(&v, frame + 2 * channel, 2);
  return static_cast<float>(v) / 32768.0f;
}

void PutSample(unsigned char* frame, const Format& f, int channel, float v) {
  if (f.isFloat) {
    memcpy(frame + 4 * channel, &v, 4);
    return;
  }
  const float c = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
  const int16_t s = static_cast<int16_t>(c < 0 ? c * 32768.0f - 0.5f : c * 32767.0f + 0.5f);
  memcpy(frame + 2 * channel, &s, 2);
}

class WasapiStreamer final : public AudioStreamer {
 public:
  ~WasapiStreamer() override {
    m_stop.store(true);
    if (m_stopEvent) SetEvent(m_stopEvent);
    if (m_thread.joinable()) m_thread.join();
    if (m_stopEvent) CloseHandle(m_stopEvent);
  }

  const char* InputChannelName(int index) override {
    if (index < 0 || index >= static_cast<int>(m_inputNames.size())) return nullptr;
    return m_inputNames[static_cast<size_t>(index)].c_str();
  }

  // Opens both endpoints on the device thread, which owns every interface
  // from then on; false when either refuses.
  bool Open(int firstInput, int lastInput, int left, int right, AudioProcessCallback callback) {
    m_firstInput = firstInput;
    m_left = left;
    m_right = right;
    m_callback = callback;
    m_inputChannels = lastInput - firstInput + 1;
    m_outputChannels = 2;
    m_bitsPerSample = 32;
    for (int c = firstInput; c <= lastInput; ++c) m_inputNames.push_back("WASAPI In " + std::to_string(c + 1));
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_stopEvent) return false;
    std::atomic<int> opened{0};
    try {
      m_thread = std::thread([this, &opened] { Run(opened); });
    } catch (...) {
      return false;
    }
    while (opened.load() == 0) Sleep(1);
    if (opened.load() < 0) {
      m_thread.join();
      return false;
    }
    return true;
  }

 private:
  struct Endpoints {
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* renderDevice = nullptr;
    IMMDevice* captureDevice = nullptr;
    IAudioClient* render = nullptr;
    IAudioClient* capture = nullptr;
    IAudioRenderClient* renderClient = nullptr;
    IAudioCaptureClient* captureClient = nullptr;
    HANDLE renderEvent = nullptr;
    ~Endpoints() {
      if (render) render->Stop();
      if (capture) capture->Stop();
      Release(renderClient);
      Release(captureClient);
      Release(render);
      Release(capture);
      Release(renderDevice);
      Release(captureDevice);
      Release(enumerator);
      if (renderEvent) CloseHandle(renderEvent);
    }
  };

  static bool Initialize(IAudioClient* client, Format* format, HANDLE event) {
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(client->GetMixFormat(&mix))) return false;
    const bool known = ReadFormat(mix, format);
    const DWORD flags = event ? AUDCLNT_STREAMFLAGS_EVENTCALLBACK : 0;
    const bool ok = known && SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, mix, nullptr));
    CoTaskMemFree(mix);
    return ok && (!event || SUCCEEDED(client->SetEventHandle(event)));
  }

  bool OpenEndpoints(Endpoints& e) {
    if (FAILED(CoCreateInstance(kMMDeviceEnumerator, nullptr, CLSCTX_ALL, kIMMDeviceEnumerator,
                                reinterpret_cast<void**>(&e.enumerator))))
      return false;
    if (FAILED(e.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &e.renderDevice)) ||
        FAILED(e.enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &e.captureDevice)))
      return false;
    if (FAILED(e.renderDevice->Activate(kIAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&e.render))) ||
        FAILED(e.captureDevice->Activate(kIAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&e.capture))))
      return false;
    e.renderEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!e.renderEvent || !Initialize(e.render, &m_out, e.renderEvent) || !Initialize(e.capture, &m_in, nullptr))
      return false;
    // One rate for both sides: the callback knows one.
    if (m_in.rate != m_out.rate || m_left >= m_out.channels || m_right >= m_out.channels ||
        m_firstInput + m_inputChannels > m_in.channels)
      return false;
    UINT32 frames = 0;
    if (FAILED(e.render->GetBufferSize(&frames)) || frames == 0) return false;
    if (FAILED(e.render->GetService(kIAudioRenderClient, reinterpret_cast<void**>(&e.renderClient))) ||
        FAILED(e.capture->GetService(kIAudioCaptureClient, reinterpret_cast<void**>(&e.captureClient))))
      return false;
    m_sampleRate = m_out.rate;
    m_bufferFrames = static_cast<int>(frames);
    // Everything the cycle uses, once.
    m_planar.assign(static_cast<size_t>(m_inputChannels + 2) * frames, 0.0f);
    m_fifo.assign(static_cast<size_t>(m_inputChannels) * frames * 2, 0.0f);
    return SUCCEEDED(e.capture->Start()) && SUCCEEDED(e.render->Start());
  }

  void Run(std::atomic<int>& opened) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
      Endpoints e;
      if (!OpenEndpoints(e)) {
        opened.store(-1);
      } else {
        opened.store(1);
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        Cycle(e);
      }
    }
    if (SUCCEEDED(com)) CoUninitialize();
  }

  // Captured frames go into a FIFO of planar channels (frame-major here:
  // m_inputChannels floats a frame), at most two render buffers deep.
  void TakeCaptured(Endpoints& e) {
    const size_t capacity = m_fifo.size() / static_cast<size_t>(m_inputChannels);
    UINT32 packet = 0;
    while (SUCCEEDED(e.captureClient->GetNextPacketSize(&packet)) && packet > 0) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      if (FAILED(e.captureClient->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) return;
      const int frameBytes = m_in.channels * m_in.bits / 8;
      for (UINT32 i = 0; i < frames; ++i) {
        if (m_fifoFrames == capacity) {  // running ahead: drop the oldest
          m_fifoStart = (m_fifoStart + 1) % capacity;
          --m_fifoFrames;
        }
        float* slot = &m_fifo[((m_fifoStart + m_fifoFrames) % capacity) * static_cast<size_t>(m_inputChannels)];
        for (int c = 0; c < m_inputChannels; ++c)
          slot[c] = (flags & AUDCLNT_BUFFERFLAGS_SILENT) ? 0.0f : SampleAt(data + i * frameBytes, m_in, m_firstInput + c);
        ++m_fifoFrames;
      }
      e.captureClient->ReleaseBuffer(frames);
    }
  }

  void Cycle(Endpoints& e) {
    const size_t capacity = m_fifo.size() / static_cast<size_t>(m_inputChannels);
    float* in[kMaxInputs];
    for (int c = 0; c < m_inputChannels; ++c) in[c] = &m_planar[static_cast<size_t>(c) * m_bufferFrames];
    float* out[2] = {&m_planar[static_cast<size_t>(m_inputChannels) * m_bufferFrames],
                     &m_planar[static_cast<size_t>(m_inputChannels + 1) * m_bufferFrames]};
    const HANDLE waits[2] = {m_stopEvent, e.renderEvent};
    while (!m_stop.load()) {
      const DWORD w = WaitForMultipleObjects(2, waits, FALSE, 200);
      if (w == WAIT_OBJECT_0 || m_stop.load()) break;
      TakeCaptured(e);
      UINT32 padding = 0;
      if (FAILED(e.render->GetCurrentPadding(&padding))) continue;
      const int frames = m_bufferFrames - static_cast<int>(padding);
      if (frames <= 0) continue;
      if (!m_primed && m_fifoFrames >= static_cast<size_t>(m_bufferFrames)) m_primed = true;
      for (int i = 0; i < frames; ++i) {
        if (m_fifoFrames == 0) m_primed = false;
        const bool have = m_primed;
        const float* slot = have ? &m_fifo[m_fifoStart * static_cast<size_t>(m_inputChannels)] : nullptr;
        for (int c = 0; c < m_inputChannels; ++c) in[c][i] = have ? slot[c] : 0.0f;
        if (have) {
          m_fifoStart = (m_fifoStart + 1) % capacity;
          --m_fifoFrames;
        }
      }
      if (m_callback) m_callback(in, m_inputChannels, out, 2, frames, m_sampleRate);
      BYTE* data = nullptr;
      if (FAILED(e.renderClient->GetBuffer(static_cast<UINT32>(frames), &data))) continue;
      const int frameBytes = m_out.channels * m_out.bits / 8;
      memset(data, 0, static_cast<size_t>(frames) * frameBytes);
      for (int i = 0; i < frames; ++i) {
        PutSample(data + i * frameBytes, m_out, m_left, out[0][i]);
        PutSample(data + i * frameBytes, m_out, m_right, out[1][i]);
      }
      e.renderClient->ReleaseBuffer(static_cast<UINT32>(frames), 0);
    }
  }

  int m_firstInput = 0, m_left = 0, m_right = 1;
  AudioProcessCallback m_callback = nullptr;
  std::vector<std::string> m_inputNames;
  Format m_in, m_out;
  int m_bufferFrames = 0;
  std::vector<float> m_planar;
  std::vector<float> m_fifo;
  size_t m_fifoStart = 0, m_fifoFrames = 0;
  bool m_primed = false;  // a buffer's worth gathered: capture is being taken
  HANDLE m_stopEvent = nullptr;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace

extern "C" __declspec(dllexport) AudioStreamer* create_asio_streamer(char** configuration,
                                                                      AudioProcessCallback callback) {
  int firstInput = 0, lastInput = 0, left = 0, right = 0;
  if (!ParseAsioConfiguration(configuration, &firstInput, &lastInput, &left, &right)) return nullptr;
  WasapiStreamer* s = new WasapiStreamer;
  if (!s->Open(firstInput, lastInput, left, right, callback)) {
    delete s;
    return nullptr;
  }
  return s;
}

namespace {

// {a45c254e-df1c-4efd-8020-67d146a850e0}, 14: the endpoint's name as the
// system's sound settings show it.
const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

std::string Utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

// The default endpoint of one direction, which the streamer opens: its
// name and the channels of its mix format; none when there is no endpoint.
struct Endpoint {
  std::string name;
  int channels = 0;
};

Endpoint DefaultEndpoint(IMMDeviceEnumerator* enumerator, EDataFlow flow) {
  Endpoint found;
  IMMDevice* device = nullptr;
  if (FAILED(enumerator->GetDefaultAudioEndpoint(flow, eConsole, &device))) return found;
  IPropertyStore* store = nullptr;
  if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
      found.name = Utf8(value.pwszVal);
    PropVariantClear(&value);
    Release(store);
  }
  IAudioClient* client = nullptr;
  if (SUCCEEDED(device->Activate(kIAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)))) {
    WAVEFORMATEX* mix = nullptr;
    Format format;
    if (SUCCEEDED(client->GetMixFormat(&mix)) && ReadFormat(mix, &format)) found.channels = format.channels;
    CoTaskMemFree(mix);
    Release(client);
  }
  Release(device);
  if (found.name.empty() && found.channels > 0) found.name = flow == eRender ? "default playback" : "default capture";
  return found;
}

// What a list offers: each channel the streamer can take, by the
// endpoint's name and its number there.
std::vector<std::string> ChannelItems(const Endpoint& e) {
  std::vector<std::string> items;
  for (int c = 0; c < e.channels; ++c) items.push_back(e.name + ", channel " + std::to_string(c + 1));
  return items;
}

// The page of mode 3: the default endpoints (the only driver the streamer
// knows) by their names, and their channels for the first and last input
// and the two outputs, as the system lists them now.
QWidget* CreateWasapiConfigPage(QWidget* parent, int* settings) {
  // The client's GUI thread has its apartment already; a thread without one
  // gets one for the look-up only.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Endpoint render, capture;
  IMMDeviceEnumerator* enumerator = nullptr;
  if (SUCCEEDED(CoCreateInstance(kMMDeviceEnumerator, nullptr, CLSCTX_ALL, kIMMDeviceEnumerator,
                                 reinterpret_cast<void**>(&enumerator)))) {
    render = DefaultEndpoint(enumerator, eRender);
    capture = DefaultEndpoint(enumerator, eCapture);
    Release(enumerator);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  const std::string driver = "default endpoints: " + (render.name.empty() ? "(no playback)" : render.name) + " / " +
                             (capture.name.empty() ? "(no capture)" : capture.name);
  const std::vector<std::string> inputs = ChannelItems(capture), outputs = ChannelItems(render);
  const char* noCapture = "(no capture endpoint)";
  const char* noPlayback = "(no playback endpoint)";
  return new AsioConfigPage(parent, settings,
                            {{"&Endpoints:", "wasapiEndpoints", {driver}, nullptr},
                             {"&First input:", "wasapiInput0", inputs, noCapture},
                             {"&Last input:", "wasapiInput1", inputs, noCapture},
                             {"L&eft output:", "wasapiOutput0", outputs, noPlayback},
                             {"R&ight output:", "wasapiOutput1", outputs, noPlayback}});
}

}  // namespace

extern "C" __declspec(dllexport) void* create_asio_configdlg(void* parent, int* settings) {
  if (!settings) return nullptr;
  return CreateWasapiConfigPage(static_cast<QWidget*>(parent), settings);
}
