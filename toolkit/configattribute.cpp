/*
 * Keeps a named setting's value in the store alone and reads it afresh on each call, so two
 * objects with the same name and store see the same value. Dependents belong to the single object,
 * however: SetText tells only those added to the object it was called on. Unnamed settings take
 * the same calls but use a private string instead of the store.
 */
#include "toolkit/configattribute.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "toolkit/configstore.h"

namespace toolkit {
namespace {

// Atomic, so that unnamed settings made on different threads still get different numbers.
std::atomic<int> g_unnamedCounter{0};

std::string DecimalText(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

std::string MakeName(const char* name, bool& unnamed) {
  unnamed = name == nullptr || *name == '\0';
  if (!unnamed) return name;
  char text[32];
  std::snprintf(text, sizeof text, "#attribute%d", g_unnamedCounter.fetch_add(1));
  return text;
}

}  // namespace

// The store is kept by reference and must outlive the setting.
ConfigAttribute::ConfigAttribute(const char* name, const char* def, ConfigStore* store)
    : m_store(store ? *store : GetConfigStore()), m_default(def ? def : "") {
  m_name = MakeName(name, m_unnamed);
  m_key = "public data/" + m_name;
  if (m_unnamed) m_privateValue = m_default;
}

void ConfigAttribute::SetDefault(const char* text) {
  m_default = text ? text : "";
  if (m_unnamed) m_privateValue = m_default;
}

std::string ConfigAttribute::GetText() const {
  if (m_unnamed) return m_privateValue;
  std::string value;
  if (!m_store.Get(m_key.c_str(), value)) value = m_default;
  return value;
}

int ConfigAttribute::GetInt() const {
  // The number is read from at most the first 1023 bytes of the text.
  std::string text = GetText();
  if (text.size() > 1023) text.resize(1023);
  return ParseLeadingInt(text.c_str());
}

bool ConfigAttribute::SetText(const char* text) {
  if (m_unnamed) {
    m_privateValue = text ? text : "";
  } else if (!m_store.SetString(m_key.c_str(), text ? text : "")) {
    return false;
  }
  // Reached even when the new text equals the old one, so dependents must cope with being told of
  // no change.
  Notify();
  return true;
}

int ConfigAttribute::GetDataLength() const {
  if (m_unnamed) return static_cast<int>(m_privateValue.size()) + 1;
  const int stored = m_store.GetDataLength(m_key.c_str());
  // A length of zero or less counts as no entry, and the default is measured instead: "39" gives
  // 3.
  return stored > 0 ? stored : static_cast<int>(m_default.size()) + 1;
}

int ConfigAttribute::AddDependent(Dependent dependent) {
  // Ids are not reused after a removal, so a stale id cannot remove a later dependent.
  const int id = m_nextDependentId++;
  m_dependents.emplace_back(id, std::move(dependent));
  return id;
}

void ConfigAttribute::RemoveDependent(int id) {
  m_dependents.erase(std::remove_if(m_dependents.begin(), m_dependents.end(),
                                    [id](const auto& d) { return d.first == id; }),
                     m_dependents.end());
}

void ConfigAttribute::Notify() {
  // Dependents may add or remove others while running, which can move the vector's elements. The
  // ids are therefore copied first and each is looked up again; one added during the round waits
  // for the next change.
  std::vector<int> ids;
  ids.reserve(m_dependents.size());
  for (const auto& d : m_dependents) ids.push_back(d.first);
  for (int id : ids) {
    auto it = std::find_if(m_dependents.begin(), m_dependents.end(), [id](const auto& d) { return d.first == id; });
    if (it == m_dependents.end()) continue;
    // A copy, so that a dependent that removes itself does not destroy the
    // function it is running in.
    Dependent call = it->second;
    // A dependent that calls SetText starts a full inner round here; those told afterwards in the
    // outer round read the newer value.
    call(*this);
  }
}

BoolAttribute::BoolAttribute(const char* name, bool def, ConfigStore* store)
    : ConfigAttribute(name, def ? "1" : "0", store) {}

IntAttribute::IntAttribute(const char* name, int def, ConfigStore* store)
    : ConfigAttribute(name, DecimalText(def).c_str(), store) {}

bool IntAttribute::Set(int value) { return SetText(DecimalText(value).c_str()); }

void IntAttribute::SetDefault(int value) { ConfigAttribute::SetDefault(DecimalText(value).c_str()); }

StringAttribute::StringAttribute(const char* name, const char* def, ConfigStore* store)
    : ConfigAttribute(name, def, store) {}

}  // namespace toolkit
