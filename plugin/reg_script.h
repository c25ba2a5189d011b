// The control's registration script: a small text of nested registry keys and values
// (the module's REGISTRY resource) read into a tree, and the tree written to or removed
// from a registry. Portable: the registry itself is behind RegistryTarget.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kor {

// One value: the key's default value (empty name) or a named one ("val name = ...").
struct RegScriptValue {
  enum class Kind { kString, kDword, kBinary };
  std::string name;
  Kind kind = Kind::kString;
  std::string text;            // kString
  uint32_t number = 0;         // kDword
  std::vector<uint8_t> bytes;  // kBinary
};

// One key and what lies under it. The removal word decides what each direction does:
// kKeep (no word): written on registration; on removal its children and named values go,
// then the key itself when no subkey is left. kNoRemove: the key itself always stays.
// kForceRemove: replaced whole on registration, removed whole on removal. kDelete:
// removed whole on registration, left alone on removal.
struct RegScriptKey {
  enum class Removal { kKeep, kNoRemove, kForceRemove, kDelete };
  std::string name;
  Removal removal = Removal::kKeep;
  bool has_default = false;
  RegScriptValue default_value;
  std::vector<RegScriptValue> values;
  std::vector<RegScriptKey> keys;
};

// A root ("HKCR" and "HKEY_CLASSES_ROOT" both give "HKEY_CLASSES_ROOT") with its keys.
struct RegScriptRoot {
  std::string root;
  std::vector<RegScriptKey> keys;
};

// The syntax, token by token (white space between tokens; names and values either bare
// words or quoted with ', a doubled '' standing for one quote; a bare word may be a braced
// class id, "{...}" with no space inside):
//   script := { root "{" { key } "}" }
//   key    := [ "NoRemove" | "ForceRemove" | "Delete" ] name [ "=" value ] [ "{" { "val" name "=" value | key } "}" ]
//   value  := ( "s" | "d" | "b" ) word        (string; 32-bit number, decimal or 0x hex; hex bytes)
// %NAME% anywhere in a word is replaced from replacements (names compare ignoring case),
// %% gives one %. Keywords and type letters ignore case; a quoted word is never a keyword.
// Throws ErrorX("Registration", what) for a syntax error, an unknown root or
// replacement, a bad number or hex text, or keys nested deeper than 32; nothing of a
// failed script is returned.
std::vector<RegScriptRoot> ParseRegScript(std::string_view text,
                                          const std::map<std::string, std::string>& replacements);

// The registry as the script sees it. Paths are key names below root joined with '\'.
// Each operation answers false when the registry refused it.
class RegistryTarget {
 public:
  virtual bool KeyExists(const std::string& root, const std::string& path) = 0;
  // Creates the key and the keys above it, or opens it when it exists.
  virtual bool CreateKey(const std::string& root, const std::string& path) = 0;
  // Sets a value of an existing key; an empty name is the default value.
  virtual bool SetValue(const std::string& root, const std::string& path, const RegScriptValue& value) = 0;
  // Removes a named value; a value that is not there counts as removed.
  virtual bool DeleteValue(const std::string& root, const std::string& path, const std::string& name) = 0;
  // Removes the key with everything under it; a key that is not there counts as removed.
  virtual bool DeleteTree(const std::string& root, const std::string& path) = 0;
  virtual bool HasSubkeys(const std::string& root, const std::string& path) = 0;

 protected:
  ~RegistryTarget() = default;
};

// Writes the script (do_register) or removes what it wrote. Registration stops at the
// first refused operation and answers false; removal goes on past refusals (as much as
// can go goes) and answers false when any was refused.
bool ApplyRegScript(const std::vector<RegScriptRoot>& script, RegistryTarget& registry, bool do_register);

}  // namespace kor
