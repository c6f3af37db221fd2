// Kernel streaming on Windows' own calls: SetupDi device interfaces, filters
// opened with CreateFile, property and stream requests through
// DeviceIoControl, pins through ksuser.dll's KsCreatePin.
//
// The structures of ks.h have the system's layout, so requests pass through
// as they are. Only the overlapped record differs: the client's carries one
// of its own events, so each pin has a completion port whose thread writes
// a finished stream request's result into the client's record and sets its
// event. Property requests are waited for here and complete at once.
//
// ks.h comes before the system headers: some of its names are macros there.
#include "platform/ks.h"

#include <windows.h>
#include <setupapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#undef CreateFile

namespace platform {
namespace {

static_assert(sizeof(KsGuid) == sizeof(GUID));
static_assert(sizeof(KsIdentifier) == 24 && sizeof(KsPinConnect) == 72 && sizeof(KsStreamHeader) == 56,
              "the requests pass to the system unchanged");

constexpr ULONG_PTR kQuitKey = 1;

GUID SystemGuid(const KsGuid& g) {
  GUID out;
  memcpy(&out, &g, sizeof out);
  return out;
}

int LastError() {
  const DWORD e = GetLastError();
  return e ? static_cast<int>(e) : kKsErrorGenFailure;
}

// A request the system has not finished yet waits in an event that wakes no
// completion port (the low bit of the handle says so).
int WaitedIoctl(HANDLE handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                uint32_t* returned) {
  OVERLAPPED ov{};
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) return LastError();
  ov.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
  DWORD bytes = 0;
  int r = kKsOk;
  if (!::DeviceIoControl(handle, code, const_cast<void*>(in), inSize, out, outSize, &bytes, &ov)) {
    r = LastError();
    if (r == kKsErrorIoPending) r = GetOverlappedResult(handle, &ov, &bytes, TRUE) ? kKsOk : LastError();
    // A size question ends with more-data and the size in the record.
    if (r == kKsErrorMoreData) bytes = static_cast<DWORD>(ov.InternalHigh);
  }
  CloseHandle(event);
  if (returned) *returned = bytes;
  return r;
}

class WinKsFile final : public KsFile {
 public:
  explicit WinKsFile(HANDLE handle) : m_handle(handle) {}
  ~WinKsFile() override {
    if (m_port) {
      // Queued packets come back aborted through the port; the thread
      // passes them on before it ends.
      CancelIoEx(m_handle, nullptr);
      for (int i = 0; i < 2000 && m_pending.load() > 0; ++i) Sleep(1);
      PostQueuedCompletionStatus(m_port, 0, kQuitKey, nullptr);
      if (m_thread.joinable()) m_thread.join();
      CloseHandle(m_port);
    }
    CloseHandle(m_handle);
  }

  HANDLE Handle() const { return m_handle; }

  // A pin moves packets: its stream requests complete through a port.
  bool StartPort() {
    m_port = CreateIoCompletionPort(m_handle, nullptr, 0, 1);
    if (!m_port) return false;
    try {
      m_thread = std::thread([this] { Complete(); });
    } catch (...) {
      CloseHandle(m_port);
      m_port = nullptr;
      return false;
    }
    return true;
  }

  int DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                      uint32_t* returned, KsOverlapped* overlapped) override {
    const bool stream = code == IOCTL_KS_READ_STREAM || code == IOCTL_KS_WRITE_STREAM;
    if (!stream || !overlapped || !m_port) {
      uint32_t bytes = 0;
      const int r = WaitedIoctl(m_handle, code, in, inSize, out, outSize, &bytes);
      if (returned) *returned = bytes;
      if (overlapped) {
        overlapped->Internal = r;
        overlapped->InternalHigh = bytes;
        if (overlapped->hEvent) overlapped->hEvent->Set();
      }
      return r;
    }
    Slot* slot = SlotFor(overlapped);
    if (!slot) return kKsErrorGenFailure;
    slot->ov = OVERLAPPED{};
    m_pending.fetch_add(1);
    if (::DeviceIoControl(m_handle, code, const_cast<void*>(in), inSize, out, outSize, nullptr, &slot->ov))
      return kKsErrorIoPending;  // the port hears of it all the same
    const int r = LastError();
    if (r != kKsErrorIoPending) m_pending.fetch_sub(1);
    return r;
  }

 private:
  struct Slot {
    OVERLAPPED ov{};  // first, so the port's record is the slot
    KsOverlapped* client = nullptr;
  };

  // One slot per packet, made at its first submission and reused after.
  Slot* SlotFor(KsOverlapped* client) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::unique_ptr<Slot>& s : m_slots)
      if (s->client == client) return s.get();
    auto slot = std::make_unique<Slot>();
    slot->client = client;
    m_slots.push_back(std::move(slot));
    return m_slots.back().get();
  }

  void Complete() {
    for (;;) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* ov = nullptr;
      const BOOL ok = GetQueuedCompletionStatus(m_port, &bytes, &key, &ov, INFINITE);
      if (key == kQuitKey) return;
      if (!ov) {
        if (!ok) return;  // the port itself is gone
        continue;
      }
      Slot* slot = reinterpret_cast<Slot*>(ov);
      KsOverlapped* client = slot->client;
      client->Internal = ok ? kKsOk : LastError();
      client->InternalHigh = bytes;
      m_pending.fetch_sub(1);
      if (client->hEvent) client->hEvent->Set();
    }
  }

  HANDLE m_handle;
  HANDLE m_port = nullptr;
  std::thread m_thread;
  std::atomic<int> m_pending{0};
  std::mutex m_lock;
  std::vector<std::unique_ptr<Slot>> m_slots;
};

using KsCreatePinFn = DWORD(WINAPI*)(HANDLE, void*, ACCESS_MASK, HANDLE*);

// Looked up on first use and kept for the process.
KsCreatePinFn CreatePinEntry() {
  static const KsCreatePinFn entry = [] {
    HMODULE ksuser = LoadLibraryExW(L"ksuser.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return ksuser ? reinterpret_cast<KsCreatePinFn>(reinterpret_cast<void*>(GetProcAddress(ksuser, "KsCreatePin")))
                  : nullptr;
  }();
  return entry;
}

class WinKs final : public KsApi {
 public:
  int EnumerateDeviceInterfaces(const KsGuid& category, std::vector<std::string>* paths) override {
    paths->clear();
    const GUID guid = SystemGuid(category);
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return LastError();
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data); ++i) {
      DWORD size = 0;
      SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
      if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
      std::vector<unsigned char> buffer(size);
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
      detail->cbSize = sizeof *detail;
      if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr))
        paths->emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return kKsOk;
  }

  int GetDeviceInterfaceAlias(const std::string& path, const KsGuid& aliasCategory, uint32_t* flags) override {
    *flags = 0;
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return LastError();
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    SP_DEVICE_INTERFACE_DATA alias{};
    alias.cbSize = sizeof alias;
    const GUID guid = SystemGuid(aliasCategory);
    int r = kKsErrorFileNotFound;
    if (SetupDiOpenDeviceInterfaceA(set, path.c_str(), 0, &data) &&
        SetupDiGetDeviceInterfaceAlias(set, &data, &guid, &alias)) {
      *flags = alias.Flags;
      r = kKsOk;
    }
    SetupDiDestroyDeviceInfoList(set);
    return r;
  }

  int CreateFile(const std::string& path, KsFile** filter) override {
    *filter = nullptr;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    *filter = new WinKsFile(h);
    return kKsOk;
  }

  int CreatePin(KsFile* filter, const KsPinConnect* connect, uint32_t access, KsFile** pin) override {
    *pin = nullptr;
    auto* owner = dynamic_cast<WinKsFile*>(filter);
    if (!owner || !connect) return kKsErrorInvalidHandle;
    const KsCreatePinFn create = CreatePinEntry();
    if (!create) return kKsErrorNotSupported;
    // The data format follows the request; a pin to connect to is named by
    // its handle there.
    KsDataFormat format;
    memcpy(&format, reinterpret_cast<const unsigned char*>(connect + 1), sizeof format);
    std::vector<unsigned char> request(sizeof *connect + format.FormatSize);
    memcpy(request.data(), connect, request.size());
    if (connect->PinToHandle) {
      auto* to = dynamic_cast<WinKsFile*>(connect->PinToHandle);
      if (!to) return kKsErrorInvalidHandle;
      HANDLE h = to->Handle();
      memcpy(request.data() + offsetof(KsPinConnect, PinToHandle), &h, sizeof h);
    }
    HANDLE handle = nullptr;
    const DWORD r = create(owner->Handle(), request.data(), access, &handle);
    if (r != ERROR_SUCCESS) return static_cast<int>(r);
    auto created = std::make_unique<WinKsFile>(handle);
    if (!created->StartPort()) return LastError();
    *pin = created.release();
    return kKsOk;
  }
};

}  // namespace

KsApi& SystemKsApi() {
  static WinKs api;
  return api;
}

}  // namespace platform
