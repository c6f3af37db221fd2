/*
 * Sends I/O controls to a kernel-streaming handle and lets callers treat the overlapped calls as
 * synchronous. The property methods stamp the get or set flag into the caller's request, then go
 * through one shared path. That path yields both a result and a byte count, and the two-pass
 * multiple-item query uses the count to size its buffer.
 */
#include "ks/irptgt.h"

#include <cstring>

#include "ks/trace.h"

using namespace platform;

void CKsIrpTarget::Close() {
  // The target owns its handle. Nulling it afterwards makes a second Close, such as the
  // destructor's, a no-op.
  delete m_handle;
  m_handle = nullptr;
}

int CKsIrpTarget::SyncIoctl(KsFile* handle, uint32_t code, const void* in, uint32_t inSize, void* out,
                            uint32_t outSize, uint32_t* returned) {
  if (!handle) return kKsErrorInvalidHandle;
  KsEvent event;
  KsOverlapped overlapped;
  overlapped.hEvent = &event;
  uint32_t bytes = 0;
  int r = handle->DeviceIoControl(code, in, inSize, out, outSize, &bytes, &overlapped);
  if (r == kKsErrorIoPending) {
    KsEvent* wait[1] = {&event};
    const int w = WaitForEvents(wait, 1, kKsInfinite);
    if (w != 0) {
      KsTrace(kKsTraceError, "CKsIrpTarget::SyncIoctl WaitForSingleObject failed dwWait:0x%08x", static_cast<unsigned>(w));
      return kKsErrorGenFailure;
    }
    // For a pending call the final result and byte count are found in the overlapped record, not
    // in what DeviceIoControl returned.
    r = overlapped.Internal;
    bytes = overlapped.InternalHigh;
  }
  // The count is stored for failing results too: GetPropertyMulti takes the needed size from a
  // kKsErrorMoreData answer.
  if (returned) *returned = bytes;
  return r;
}

int CKsIrpTarget::GetProperty(void* request, uint32_t requestSize, void* value, uint32_t valueSize) {
  static_cast<KsIdentifier*>(request)->Flags = KSPROPERTY_TYPE_GET;
  return SyncIoctl(m_handle, IOCTL_KS_PROPERTY, request, requestSize, value, valueSize, nullptr);
}

int CKsIrpTarget::SetProperty(void* request, uint32_t requestSize, void* value, uint32_t valueSize) {
  static_cast<KsIdentifier*>(request)->Flags = KSPROPERTY_TYPE_SET;
  return SyncIoctl(m_handle, IOCTL_KS_PROPERTY, request, requestSize, value, valueSize, nullptr);
}

int CKsIrpTarget::GetPropertyMulti(void* request, uint32_t requestSize, std::vector<unsigned char>* reply) {
  static_cast<KsIdentifier*>(request)->Flags = KSPROPERTY_TYPE_GET;
  uint32_t size = 0;
  int r = SyncIoctl(m_handle, IOCTL_KS_PROPERTY, request, requestSize, nullptr, 0, &size);
  if (r != kKsErrorMoreData && r != kKsOk) return r;
  // Anything shorter than the header would make the memcpy below read past the buffer.
  if (size < sizeof(KsMultipleItem)) return kKsErrorInvalidParameter;
  reply->assign(size, 0);
  r = SyncIoctl(m_handle, IOCTL_KS_PROPERTY, request, requestSize, reply->data(), size, &size);
  if (r != kKsOk) return r;
  KsMultipleItem head;
  memcpy(&head, reply->data(), sizeof head);
  // A reply that claims more than it holds is not to be walked.
  if (head.Size > reply->size()) return kKsErrorInvalidParameter;
  return kKsOk;
}
