#pragma once
// A kernel-streaming object reached through its handle: synchronous
// I/O controls and the property requests built on them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ks.h"

class CKsIrpTarget {
 public:
  explicit CKsIrpTarget(platform::KsFile* handle = nullptr) : m_handle(handle) {}
  virtual ~CKsIrpTarget() { Close(); }
  CKsIrpTarget(const CKsIrpTarget&) = delete;
  CKsIrpTarget& operator=(const CKsIrpTarget&) = delete;

  platform::KsFile* GetHandle() const { return m_handle; }
  bool IsValid() const { return m_handle != nullptr; }
  void Close();

  // One overlapped I/O control with its own event, waited for when it is
  // pending. Returns the platform's result (kKsOk, kKsErrorMoreData, ...).
  static int SyncIoctl(platform::KsFile* handle, uint32_t code, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize, uint32_t* returned);

  // A property of this object: request is a KSPROPERTY (or a longer request
  // that starts with one, such as KSP_PIN) whose Flags are filled in here.
  int GetProperty(void* request, uint32_t requestSize, void* value, uint32_t valueSize);
  int SetProperty(void* request, uint32_t requestSize, void* value, uint32_t valueSize);
  // A multiple-item property, asked for its size first: the whole reply,
  // KSMULTIPLE_ITEM header included.
  int GetPropertyMulti(void* request, uint32_t requestSize, std::vector<unsigned char>* reply);

 protected:
  platform::KsFile* m_handle;
};

// The items of a KSMULTIPLE_ITEM reply whose items are all T (each padded
// to 8 bytes); items past the end of the reply are left out.
template <typename T>
std::vector<T> MultipleItems(const std::vector<unsigned char>& reply) {
  std::vector<T> items;
  platform::KsMultipleItem head;
  if (reply.size() < sizeof head) return items;
  memcpy(&head, reply.data(), sizeof head);
  const size_t step = (sizeof(T) + 7) & ~size_t{7};
  for (size_t i = 0; i < head.Count && sizeof head + i * step + sizeof(T) <= reply.size(); ++i) {
    T item;
    memcpy(&item, &reply[sizeof head + i * step], sizeof item);
    items.push_back(item);
  }
  return items;
}
