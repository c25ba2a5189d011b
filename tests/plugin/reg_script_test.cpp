/*
 * Checks that registry scripts are parsed into the right tree and that applying the tree writes
 * and takes back the right keys, all without a real registry. ParseRegScript turns script text and
 * a replacement table into roots, keys and values. ApplyRegScript carries that result out on a
 * RegistryTarget, with true to register and false to remove. The target here is an in-memory map,
 * which the tests seed with foreign keys or refusals beforehand and inspect afterwards. Malformed
 * text has to end in ErrorX, while a refused registry operation shows up as a false result.
 */
#include "plugin/reg_script.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/base/error.h"

namespace kor {
namespace {

// A registry of "ROOT\path" keys, each with its values as text ("s:...", "d:...", "b:...").
class FakeRegistry : public RegistryTarget {
 public:
  // The map is flat: the hierarchy exists only in the backslashes of the full paths, so subtree
  // operations work on prefixes. A key without values is an entry with an empty inner map, and a
  // default value is stored under the empty name.
  std::map<std::string, std::map<std::string, std::string>> keys;
  // Two forms are understood: a full path refuses CreateKey and DeleteTree for that key, and
  // "path|name" refuses SetValue for one value.
  std::set<std::string> refused;  // paths whose writes fail

  static std::string Full(const std::string& root, const std::string& path) { return root + "\\" + path; }

  bool KeyExists(const std::string& root, const std::string& path) override { return keys.count(Full(root, path)); }
  bool CreateKey(const std::string& root, const std::string& path) override {
    std::string full = Full(root, path);
    // Checked before anything is inserted, so a refused creation leaves no parent keys behind.
    if (refused.count(full)) return false;
    // The keys above come into being too.
    for (size_t slash = full.find('\\', root.size() + 1); slash != std::string::npos; slash = full.find('\\', slash + 1)) {
      // Indexing inserts a missing parent and leaves an existing one with its values. For
      // "CLSID\{other}" this adds the root's CLSID key; the search starts behind the root's own
      // separator, so the bare root is not entered.
      keys[full.substr(0, slash)];
    }
    keys[full];
    return true;
  }
  bool SetValue(const std::string& root, const std::string& path, const RegScriptValue& value) override {
    std::string full = Full(root, path);
    // A value needs its key to exist already, so code that sets values before creating the key
    // fails here.
    if (!keys.count(full) || refused.count(full + "|" + value.name)) return false;
    std::string text;
    switch (value.kind) {
      case RegScriptValue::Kind::kString: text = "s:" + value.text; break;
      case RegScriptValue::Kind::kDword: text = "d:" + std::to_string(value.number); break;
      case RegScriptValue::Kind::kBinary:
        text = "b:";
        // Bytes are written in decimal, each with a trailing comma: 00 FF 7A becomes
        // "b:0,255,122,".
        for (uint8_t b : value.bytes) text += std::to_string(b) + ",";
        break;
    }
    keys[full][value.name] = text;
    return true;
  }
  bool DeleteValue(const std::string& root, const std::string& path, const std::string& name) override {
    auto key = keys.find(Full(root, path));
    // A missing key or value still counts as success, and looking up with find instead of indexing
    // keeps the deletion from creating the key.
    if (key != keys.end()) key->second.erase(name);
    return true;
  }
  bool DeleteTree(const std::string& root, const std::string& path) override {
    std::string full = Full(root, path);
    if (refused.count(full)) return false;
    for (auto it = keys.begin(); it != keys.end();) {
      // Matches the key itself or a path that continues with a backslash; without that separator,
      // deleting "a" would also take a sibling such as "ab".
      if (it->first == full || it->first.compare(0, full.size() + 1, full + "\\") == 0) {
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        it = keys.erase(it);
      } else {
        ++it;
      }
    }
    return true;
  }
  bool HasSubkeys(const std::string& root, const std::string& path) override {
    // The trailing separator excludes the key itself and siblings that merely begin with the same
    // letters.
    std::string prefix = Full(root, path) + "\\";
    for (const auto& key : keys) {
      if (key.first.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  // Stored texts begin with "s:", "d:" or "b:", so the two markers for a missing key and a missing
  // value cannot be mistaken for data.
  std::string Value(const std::string& key, const std::string& name = "") const {
    auto k = keys.find(key);
    if (k == keys.end()) return "<no key>";
    auto v = k->second.find(name);
    return v == k->second.end() ? "<no value>" : v->second;
  }
};

// Shared by the parsing test and the registration test. It mixes plain, NoRemove and ForceRemove
// keys, quoted and bare names, a replacement and all three value kinds.
const char kControlScript[] = R"(
HKCR
{
  Ctl.Ctl.1 = s 'Ctl Class'
  {
    CLSID = s '{1234}'
    'Insertable'
  }
  NoRemove CLSID
  {
    ForceRemove {1234} = s 'Ctl Class'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
      'MiscStatus' = s '0'
      {
        '1' = s '131473'
      }
    }
  }
  NoRemove '.ctl' = s 'Ctl.Ctl'
  {
    val 'Content Type' = s 'application/ctl'
  }
  NoRemove MIME
  {
    NoRemove Database
    {
      NoRemove 'Content Type'
      {
        ForceRemove 'application/ctl'
        {
          val Extension = s '.ctl'
          val Flags = d '0x10'
          val Blob = b '00FF7a'
        }
      }
    }
  }
}
)";

TEST(RegScript, ParsesKeysValuesModifiersAndReplacements) {
  auto script = ParseRegScript(kControlScript, {{"MODULE", "C:\\x\\npkor.dll"}});
  ASSERT_EQ(script.size(), 1u);
  EXPECT_EQ(script[0].root, "HKEY_CLASSES_ROOT");
  ASSERT_EQ(script[0].keys.size(), 4u);
  const RegScriptKey& progid = script[0].keys[0];
  EXPECT_EQ(progid.name, "Ctl.Ctl.1");
  EXPECT_EQ(progid.removal, RegScriptKey::Removal::kKeep);
  EXPECT_EQ(progid.default_value.text, "Ctl Class");
  ASSERT_EQ(progid.keys.size(), 2u);
  EXPECT_EQ(progid.keys[1].name, "Insertable");
  // A key written without "=" has no default value, which is different from an empty one.
  EXPECT_FALSE(progid.keys[1].has_default);
  const RegScriptKey& clsid = script[0].keys[1].keys[0];
  EXPECT_EQ(script[0].keys[1].removal, RegScriptKey::Removal::kNoRemove);
  EXPECT_EQ(clsid.removal, RegScriptKey::Removal::kForceRemove);
  EXPECT_EQ(clsid.keys[0].default_value.text, "C:\\x\\npkor.dll");
  ASSERT_EQ(clsid.keys[0].values.size(), 1u);
  EXPECT_EQ(clsid.keys[0].values[0].name, "ThreadingModel");
  // Follows MIME, Database, Content Type and application/ctl, one index per level.
  const RegScriptKey& mime = script[0].keys[3].keys[0].keys[0].keys[0];
  ASSERT_EQ(mime.values.size(), 3u);
  EXPECT_EQ(mime.values[1].kind, RegScriptValue::Kind::kDword);
  EXPECT_EQ(mime.values[1].number, 16u);
  EXPECT_EQ(mime.values[2].bytes, (std::vector<uint8_t>{0x00, 0xFF, 0x7A}));
}

TEST(RegScript, TextRulesQuotesPercentsAndCase) {
  // Covers the long root name, keywords in mixed case, a doubled quote for one quote, "%%" for one
  // percent sign, and a replacement name that matches whatever its case.
  auto script = ParseRegScript("hkey_current_user { nOrEmOvE 'it''s' = S '100%% %name%' { 'val' } }",
                               {{"Name", "done"}});
  ASSERT_EQ(script.size(), 1u);
  EXPECT_EQ(script[0].root, "HKEY_CURRENT_USER");
  const RegScriptKey& key = script[0].keys[0];
  EXPECT_EQ(key.removal, RegScriptKey::Removal::kNoRemove);
  EXPECT_EQ(key.name, "it's");
  EXPECT_EQ(key.default_value.text, "100% done");
  // A quoted word is a key name, never the value keyword.
  ASSERT_EQ(key.keys.size(), 1u);
  EXPECT_EQ(key.keys[0].name, "val");
  EXPECT_TRUE(ParseRegScript("", {}).empty());
}

TEST(RegScript, MalformedScriptsAreRefused) {
  const char* const bad[] = {
      "HKCR",                                  // no body
      "HKXX { a }",                            // unknown root
      "HKCR { a = s 'x' ",                     // unterminated body
      "HKCR { a = s 'x }",                     // unterminated quote
      "HKCR { a = q 'x' }",                    // unknown type
      "HKCR { a = s }",                        // missing value
      "HKCR { a = d '12x' }",                  // bad number
      "HKCR { a = d '4294967296' }",           // number out of range
      "HKCR { a = b 'ABC' }",                  // odd hex
      "HKCR { a = b 'zz' }",                   // bad hex
      "HKCR { a = s '%NOPE%' }",               // unknown replacement
      "HKCR { a = s '%OPEN' }",                // unterminated replacement
      "HKCR { a { val = s 'x' } }",            // value without a name
      "HKCR { a { val b s 'x' } }",            // value without =
      "HKCR { '' }",                           // empty key name
      "HKCR { { } }",                          // key name missing
      "} HKCR { }",                            // stray brace
      "HKCR { {1234 }",                        // braced name cut by a space
  };
  for (const char* text : bad) {
    // The replacement table is empty, which is what makes %NOPE% unknown. The script text is
    // streamed so that a failure names its entry.
    EXPECT_THROW(ParseRegScript(text, {}), ErrorX) << text;
  }
  // The braces balance, so the nesting of 40 keys is the only thing left to refuse.
  std::string deep = "HKCR { ";
  for (int i = 0; i < 40; ++i) deep += "k { ";
  for (int i = 0; i < 40; ++i) deep += "} ";
  deep += "}";
  EXPECT_THROW(ParseRegScript(deep, {}), ErrorX);
}

TEST(RegScript, RegistrationWritesAndRemovalTakesBackWhatTheModifiersSay) {
  auto script = ParseRegScript(kControlScript, {{"MODULE", "m.dll"}});
  FakeRegistry registry;
  // Keys of others under the kept keys, and an old value in the replaced key.
  registry.CreateKey("HKEY_CLASSES_ROOT", "CLSID\\{other}");
  // Stale lies under a ForceRemove key and has to vanish when that key is replaced on
  // registration.
  registry.CreateKey("HKEY_CLASSES_ROOT", "CLSID\\{1234}\\Stale");
  registry.CreateKey("HKEY_CLASSES_ROOT", "MIME\\Database\\Content Type\\text/html");

  ASSERT_TRUE(ApplyRegScript(script, registry, true));
  EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\Ctl.Ctl.1"), "s:Ctl Class");
  EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\Ctl.Ctl.1\\CLSID"), "s:{1234}");
  EXPECT_TRUE(registry.KeyExists("HKEY_CLASSES_ROOT", "Ctl.Ctl.1\\Insertable"));
  EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\CLSID\\{1234}\\InprocServer32"), "s:m.dll");
  EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\CLSID\\{1234}\\InprocServer32", "ThreadingModel"), "s:Both");
  EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\CLSID\\{1234}\\MiscStatus\\1"), "s:131473");
  EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT", "CLSID\\{1234}\\Stale"));  // replaced whole
  EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\.ctl", "Content Type"), "s:application/ctl");
  EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\MIME\\Database\\Content Type\\application/ctl", "Flags"), "d:16");
  EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\MIME\\Database\\Content Type\\application/ctl", "Blob"), "b:0,255,122,");

  // Registering again changes nothing.
  auto before = registry.keys;
  ASSERT_TRUE(ApplyRegScript(script, registry, true));
  EXPECT_EQ(registry.keys, before);

  ASSERT_TRUE(ApplyRegScript(script, registry, false));
  // A plain key goes here because its only subkeys, CLSID and Insertable, came from the script and
  // were removed as well.
  EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT", "Ctl.Ctl.1"));
  EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT", "CLSID\\{1234}"));
  EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT", "MIME\\Database\\Content Type\\application/ctl"));
  EXPECT_TRUE(registry.KeyExists("HKEY_CLASSES_ROOT", "CLSID\\{other}"));
  EXPECT_TRUE(registry.KeyExists("HKEY_CLASSES_ROOT", "MIME\\Database\\Content Type\\text/html"));
  // A kept key stays with its default value; its named values go.
  EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\.ctl"), "s:Ctl.Ctl");
  EXPECT_EQ(registry.Value("HKEY_CLASSES_ROOT\\.ctl", "Content Type"), "<no value>");

  // Removing what is not there succeeds and creates nothing.
  FakeRegistry empty;
  EXPECT_TRUE(ApplyRegScript(script, empty, false));
  EXPECT_TRUE(empty.keys.empty());
}

TEST(RegScript, PlainKeyGoesOnRemovalOnlyWhenNoSubkeyIsLeftAndDeleteRemovesOnRegistration) {
  auto script = ParseRegScript("HKCR { a { b = s 'x' } Delete old }", {});
  FakeRegistry registry;
  // Creates both old and old\child, so Delete has to take a whole subtree and not just an empty
  // key.
  registry.CreateKey("HKEY_CLASSES_ROOT", "old\\child");
  ASSERT_TRUE(ApplyRegScript(script, registry, true));
  EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT", "old"));
  registry.CreateKey("HKEY_CLASSES_ROOT", "a\\foreign");
  // The foreign subkey keeps "a" alive, yet the result is still true: a key left for that reason
  // is not a failure.
  ASSERT_TRUE(ApplyRegScript(script, registry, false));
  EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT", "a\\b"));
  EXPECT_TRUE(registry.KeyExists("HKEY_CLASSES_ROOT", "a\\foreign"));
  registry.DeleteTree("HKEY_CLASSES_ROOT", "a\\foreign");
  // The second removal finds "b" already gone, which does no harm, and "a" can now go because
  // nothing is left below it.
  ASSERT_TRUE(ApplyRegScript(script, registry, false));
  EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT", "a"));
}

TEST(RegScript, RefusedWriteStopsRegistrationButRemovalGoesOn) {
  auto script = ParseRegScript("HKCR { a = s 'x' b = s 'y' c = s 'z' }", {});
  FakeRegistry registry;
  registry.refused.insert("HKEY_CLASSES_ROOT\\b");
  // Keys are written in script order: "a" is created, "b" is refused and "c" is not reached. What
  // was already written is not rolled back.
  EXPECT_FALSE(ApplyRegScript(script, registry, true));
  EXPECT_TRUE(registry.KeyExists("HKEY_CLASSES_ROOT", "a"));
  EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT", "c"));
  // Registration never got as far as "c", so it is added by hand to give the removal a key on each
  // side of the refused one.
  registry.CreateKey("HKEY_CLASSES_ROOT", "c");
  // Inserted straight into the map because CreateKey would refuse this path.
  registry.keys["HKEY_CLASSES_ROOT\\b"];
  // The refusal of "b" is still reported as false although both of its neighbours are removed.
  EXPECT_FALSE(ApplyRegScript(script, registry, false));
  EXPECT_TRUE(registry.KeyExists("HKEY_CLASSES_ROOT", "b"));
  EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT", "a"));
  EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT", "c"));
}

}  // namespace
}  // namespace kor
