#pragma once
// Named settings. A setting remembers its default and reads and writes its
// current value in the configuration store under "public data/" and its name;
// a setting made with an empty name is private to its object and never
// persisted. Setting a value tells every dependent (bound controls) at once.
//
// The store may be used from any thread; a setting's own fields (default,
// private value, dependents) belong to the thread that uses the setting, the
// GUI thread in the client.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace toolkit {

class ConfigStore;

class ConfigAttribute {
 public:
  using Dependent = std::function<void(ConfigAttribute&)>;

  virtual ~ConfigAttribute() = default;
  ConfigAttribute(const ConfigAttribute&) = delete;
  ConfigAttribute& operator=(const ConfigAttribute&) = delete;

  virtual uint32_t GetTypeCode() const = 0;
  virtual const char* GetGroupName() const = 0;

  const std::string& GetName() const { return m_name; }
  bool IsPersisted() const { return !m_unnamed; }

  // Replaces the remembered default (and an unnamed setting's value); the
  // store is not touched and nobody is told.
  void SetDefault(const char* text);

  // The stored value, or the default when the store has no entry.
  std::string GetText() const;
  // The text's leading decimal number, 0 when there is none.
  int GetInt() const;
  // Stores text and then tells every dependent. Returns false, telling nobody,
  // when the store refuses the name.
  bool SetText(const char* text);
  // Length of the text GetText would return, plus one.
  int GetDataLength() const;

  // Returns an id for RemoveDependent. A dependent may remove itself or others
  // while being told; those removed are not told any more.
  int AddDependent(Dependent dependent);
  void RemoveDependent(int id);

 protected:
  // An empty name makes an unnamed setting ("#attribute%d").
  ConfigAttribute(const char* name, const char* def, ConfigStore* store);

 private:
  void Notify();

  ConfigStore& m_store;
  std::string m_name;
  std::string m_default;
  std::string m_key;  // "public data/" and the name, the owner path in front of the name when there is one
  std::string m_privateValue;
  bool m_unnamed;
  std::vector<std::pair<int, Dependent>> m_dependents;
  int m_nextDependentId = 1;
};

class BoolAttribute : public ConfigAttribute {
 public:
  static constexpr uint32_t kTypeCode = 0x626F6F6C;  // 'bool'
  BoolAttribute(const char* name, bool def, ConfigStore* store = nullptr);
  uint32_t GetTypeCode() const override { return kTypeCode; }
  const char* GetGroupName() const override { return "studio.configgroup.bool"; }
  bool Get() const { return GetInt() != 0; }
  bool Set(bool value) { return SetText(value ? "1" : "0"); }
  void SetDefault(bool value) { ConfigAttribute::SetDefault(value ? "1" : "0"); }
};

class IntAttribute : public ConfigAttribute {
 public:
  static constexpr uint32_t kTypeCode = 0x00696E74;  // 'int'
  IntAttribute(const char* name, int def, ConfigStore* store = nullptr);
  uint32_t GetTypeCode() const override { return kTypeCode; }
  const char* GetGroupName() const override { return "studio.configgroup.int"; }
  int Get() const { return GetInt(); }
  bool Set(int value);
  void SetDefault(int value);
};

class StringAttribute : public ConfigAttribute {
 public:
  static constexpr uint32_t kTypeCode = 0x00737472;  // 'str'
  StringAttribute(const char* name, const char* def, ConfigStore* store = nullptr);
  uint32_t GetTypeCode() const override { return kTypeCode; }
  const char* GetGroupName() const override { return "studio.configgroup.string"; }
  std::string Get() const { return GetText(); }
  bool Set(const char* value) { return SetText(value); }
};

}  // namespace toolkit
