// The per-user settings over the registry of the test's Wine prefix, in a product key of
// the test's own so that the viewer's settings stay untouched.
#include "plugin/settings_store.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Runs a settings store against the real registry in a key tree that the fixture deletes before
// and after each of its tests, so a test starts without keys even if an earlier run was cut short.
// Values are written through the store, or planted by Put when the test needs a type or size of
// its own choosing. The paths spelled out below repeat these two names and must change with them.
constexpr const char* kCompany = "CorvantaTest";
constexpr const char* kProduct = "TrellumSettingsTest";

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }
  static void Forget() {
    // RegDeleteKeyA won't delete a key that still has subkeys, so the deepest goes first. Results
    // are ignored because the keys may not exist.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\CorvantaTest\\TrellumSettingsTest\\Settings");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\CorvantaTest\\TrellumSettingsTest");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\CorvantaTest");
  }
  static bool KeyExists(const char* path) {
    HKEY key = nullptr;
    // Opens and never creates, so that the question doesn't make the key it asks about.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  // A failed ASSERT returns only from this function; the calling test carries on.
  static void Put(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\CorvantaTest\\TrellumSettingsTest\\Settings", 0, nullptr,
                              0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  kor::SettingsStore store_{kCompany, kProduct, kor::SettingsStore::kCurrentUser};
};

TEST_F(SettingsStoreTest, MissingValuesGiveDefaultsAndTheKeysAreMadeOnTheWay) {
  EXPECT_FALSE(KeyExists("Software\\CorvantaTest"));
  // These reads alone create the keys; nothing is written before the last check.
  EXPECT_STREQ(store_.GetString("Settings", "DefaultRenderer", "d3d ").CStr(), "d3d ");
  EXPECT_EQ(store_.GetDword("Settings", "BackFaceCulling", 1), 1u);
  EXPECT_TRUE(KeyExists("Software\\CorvantaTest\\TrellumSettingsTest\\Settings"));
}

TEST_F(SettingsStoreTest, ValuesWrittenReadBack) {
  EXPECT_TRUE(store_.SetString("Settings", "DefaultRenderer", "opgl"));
  EXPECT_TRUE(store_.SetDword("Settings", "BackFaceCulling", 0));
  // The defaults differ from the values written, so falling back to them would show.
  EXPECT_STREQ(store_.GetString("Settings", "DefaultRenderer", "d3d ").CStr(), "opgl");
  EXPECT_EQ(store_.GetDword("Settings", "BackFaceCulling", 1), 0u);
}

// Only a value of exactly four bytes is a 32-bit value, whatever its registry type.
TEST_F(SettingsStoreTest, DwordIsReadFromExactlyFourBytesOfAnyType) {
  // The lowest byte comes first, so 78 56 34 12 reads as 0x12345678.
  const uint8_t four[4] = {0x78, 0x56, 0x34, 0x12};
  const uint8_t two[2] = {0x34, 0x12};
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Put("Binary4", REG_BINARY, four, 4);
  Put("Binary2", REG_BINARY, two, 2);
  Put("Binary8", REG_BINARY, eight, 8);
  // Two letters and the terminator make three bytes, so the default 7 comes back.
  Put("Text", REG_SZ, "ab", 3);
  EXPECT_EQ(store_.GetDword("Settings", "Binary4", 7), 0x12345678u);
  EXPECT_EQ(store_.GetDword("Settings", "Binary2", 7), 7u);
  EXPECT_EQ(store_.GetDword("Settings", "Binary8", 7), 7u);
  EXPECT_EQ(store_.GetDword("Settings", "Text", 7), 7u);
}

TEST_F(SettingsStoreTest, StringWithoutItsTerminatorReadsAsItsBytes) {
  // A size of 4 leaves out the literal's terminator, so the reader has to go by the stored size.
  // The binary type is accepted for text as well.
  Put("Raw", REG_BINARY, "lttr", 4);
  EXPECT_STREQ(store_.GetString("Settings", "Raw", "d3d ").CStr(), "lttr");
}

TEST_F(SettingsStoreTest, NullTextDeletesTheValueAndNullNameTheSection) {
  ASSERT_TRUE(store_.SetString("Settings", "DefaultRenderer", "lttr"));
  ASSERT_TRUE(store_.SetDword("Settings", "BackFaceCulling", 0));
  EXPECT_TRUE(store_.SetString("Settings", "DefaultRenderer", nullptr));
  EXPECT_STREQ(store_.GetString("Settings", "DefaultRenderer", "d3d ").CStr(), "d3d ");
  // Still the written 0 and not the default 1, so deleting one value left its neighbour alone.
  EXPECT_EQ(store_.GetDword("Settings", "BackFaceCulling", 1), 0u);
  // A null name removes the section's key with the remaining value, but the product key above it
  // stays.
  EXPECT_TRUE(store_.SetString("Settings", nullptr, nullptr));
  EXPECT_FALSE(KeyExists("Software\\CorvantaTest\\TrellumSettingsTest\\Settings"));
  EXPECT_TRUE(KeyExists("Software\\CorvantaTest\\TrellumSettingsTest"));
}

// Uses no fixture because it only reads the names and doesn't touch the registry keys of the tests
// above.
TEST(SettingsStore, TheViewersStoreIsTheProductsUnderTheUser) {
  EXPECT_STREQ(kor::g_Settings.Company().CStr(), "Corvanta");
  EXPECT_STREQ(kor::g_Settings.Product().CStr(), "Trellum");
}

}  // namespace
