// The registration script's registry: the Win32 registry under the script's root keys.
#pragma once

#include "plugin/reg_script.h"

namespace kor {

// Paths and texts are UTF-8 (the script's text), written as UTF-16. Caller's thread.
class Win32Registry final : public RegistryTarget {
 public:
  bool KeyExists(const std::string& root, const std::string& path) override;
  bool CreateKey(const std::string& root, const std::string& path) override;
  bool SetValue(const std::string& root, const std::string& path, const RegScriptValue& value) override;
  bool DeleteValue(const std::string& root, const std::string& path, const std::string& name) override;
  bool DeleteTree(const std::string& root, const std::string& path) override;
  bool HasSubkeys(const std::string& root, const std::string& path) override;
};

}  // namespace kor
