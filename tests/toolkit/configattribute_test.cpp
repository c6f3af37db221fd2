/*
 * Exercises the typed settings as views onto a ConfigStore: what text they store, when the default
 * shows through, and when dependents are told. Named settings keep their value in the store under
 * their key, while unnamed ones hold it themselves and leave the store empty. Counters and lists
 * captured by the dependents record each notification, so the tests can check its order and its
 * absence.
 */
#include "toolkit/configattribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/configstore.h"

using namespace toolkit;

TEST(ConfigAttribute, KindsReportTheirCodeAndGroupAndStoreTheirText) {
  ConfigStore store;
  BoolAttribute b("flag", false, &store);
  IntAttribute i("count", 3, &store);
  StringAttribute s("text", "d", &store);
  b.Set(true);
  i.Set(-5);
  s.Set("hello world");
  struct Row {
    // A reference to the base type makes the checks below go through the common interface for all
    // three kinds.
    const ConfigAttribute& attribute;
    uint32_t code;
    const char* group;
    const char* key;
    const char* stored;
  };
  const Row rows[] = {
      {b, 0x626F6F6C, "studio.configgroup.bool", "public data/flag", "1"},
      {i, 0x00696E74, "studio.configgroup.int", "public data/count", "-5"},
      {s, 0x00737472, "studio.configgroup.string", "public data/text", "hello world"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.attribute.GetTypeCode(), r.code) << r.key;
    EXPECT_STREQ(r.attribute.GetGroupName(), r.group);
    std::string value;
    ASSERT_TRUE(store.Get(r.key, value)) << r.key;
    EXPECT_EQ(value, r.stored);
  }
  b.Set(false);
  EXPECT_FALSE(b.Get());
  EXPECT_EQ(i.Get(), -5);
}

TEST(ConfigAttribute, ReadsTheDefaultUntilSetAndNewDefaultsTouchNothing) {
  ConfigStore store;
  IntAttribute volume("Master/volume", 39, &store);
  int told = 0;
  volume.AddDependent([&](ConfigAttribute&) { ++told; });
  EXPECT_EQ(volume.Get(), 39);
  // The length counts the terminator: "39" takes 3 bytes, and "1000" below takes 5.
  EXPECT_EQ(volume.GetDataLength(), 3);
  volume.SetDefault(12);
  EXPECT_EQ(volume.Get(), 12);
  EXPECT_TRUE(store.Entries().empty());
  EXPECT_EQ(told, 0);
  volume.Set(1000);
  EXPECT_EQ(volume.GetDataLength(), 5);
  // A stored value wins over the default, so this change no longer shows in Get.
  volume.SetDefault(7);
  EXPECT_EQ(volume.Get(), 1000);
  StringAttribute missing("x", nullptr, &store);
  EXPECT_EQ(missing.GetText(), "");
  EXPECT_EQ(missing.GetDataLength(), 1);
}

TEST(ConfigAttribute, GetIntReadsFromAtMost1023Bytes) {
  ConfigStore store;
  StringAttribute s("n", "", &store);
  // The 5 is byte 1023, the last one read. One more zero, as in the next Set, moves it to byte
  // 1024 and the number becomes 0.
  s.Set((std::string(1022, '0') + "5").c_str());
  EXPECT_EQ(s.GetInt(), 5);
  s.Set((std::string(1023, '0') + "5").c_str());
  EXPECT_EQ(s.GetInt(), 0);
  EXPECT_EQ(s.GetText().size(), 1024u);  // the text itself is whole
}

TEST(ConfigAttribute, SetTellsEveryDependentAfterStoring) {
  ConfigStore store;
  StringAttribute s("Last server", "", &store);
  std::vector<std::string> seen;
  int second = 0;
  // The lambda captures second by reference because its id is only assigned afterwards. On the
  // first Set, dependent 1 removes 2 before its turn, then 3 is told and removes 1; the second Set
  // therefore reaches 3 alone.
  const int first = s.AddDependent([&](ConfigAttribute& a) {
    seen.push_back("1:" + a.GetText());
    s.RemoveDependent(second);  // removed while being told: not told any more
  });
  second = s.AddDependent([&](ConfigAttribute& a) { seen.push_back("2:" + a.GetText()); });
  s.AddDependent([&](ConfigAttribute& a) {
    seen.push_back("3:" + a.GetText());
    s.RemoveDependent(first);
  });
  ASSERT_TRUE(s.Set("host:2049"));
  ASSERT_TRUE(s.Set("other"));
  EXPECT_EQ(seen, (std::vector<std::string>{"1:host:2049", "3:host:2049", "3:other"}));
}

TEST(ConfigAttribute, RefusedNameStoresNothingAndTellsNobody) {
  ConfigStore store;
  // The accented letters are bytes above 0x7f, which the store refuses in a name; Set then returns
  // false before any dependent is told.
  StringAttribute s("remote user settings/\xc3\xa9t\xc3\xa9/channel 00/subscribe", "", &store);
  int told = 0;
  s.AddDependent([&](ConfigAttribute&) { ++told; });
  EXPECT_FALSE(s.Set("1"));
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(store.Entries().empty());
}

TEST(ConfigAttribute, UnnamedSettingsKeepAPrivateValue) {
  ConfigStore store;
  BoolAttribute agree("", false, &store);
  BoolAttribute other(nullptr, true, &store);
  // Empty and null names both get a generated name, different for each object.
  EXPECT_EQ(agree.GetName().rfind("#attribute", 0), 0u) << agree.GetName();
  EXPECT_NE(agree.GetName(), other.GetName());
  EXPECT_FALSE(agree.IsPersisted());
  int told = 0;
  agree.AddDependent([&](ConfigAttribute&) { ++told; });
  EXPECT_FALSE(agree.Get());
  EXPECT_TRUE(agree.Set(true));
  EXPECT_TRUE(agree.Get());
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(other.Get());
  // With no store entry to take precedence, the new default overwrites the true set above, unlike
  // for a named setting.
  agree.SetDefault(false);  // replaces the private value as well
  EXPECT_FALSE(agree.Get());
  EXPECT_EQ(agree.GetDataLength(), 2);
  EXPECT_TRUE(store.Entries().empty());
}
