/*
 * Defines the viewer's shared settings store and, for builds without _WIN32, methods that open no
 * key and ignore section and name.
 */
#include "plugin/settings_store.h"

namespace kor {

// Built during static initialization, so static objects in other source files cannot rely on it in
// their constructors.
SettingsStore g_Settings("Corvanta", "Trellum", SettingsStore::kCurrentUser);

SettingsStore::SettingsStore(const char* company, const char* product, uintptr_t root)
    : company_(company), product_(product), root_(root) {}

#if !defined(_WIN32)
// Without a registry nothing is remembered: the viewer runs on its defaults.
void* SettingsStore::OpenProductKey() const { return nullptr; }
void* SettingsStore::OpenSection(const char*) const { return nullptr; }
uint32_t SettingsStore::GetDword(const char*, const char*, uint32_t default_value) const { return default_value; }
String SettingsStore::GetString(const char*, const char*, const char* default_value) const {
  // An exception while building the default text ends here, and the caller gets an empty String
  // instead.
  try {
    return String(default_value);
  } catch (...) {
    return String();
  }
}
bool SettingsStore::SetDword(const char*, const char*, uint32_t) const { return false; }
bool SettingsStore::SetString(const char*, const char*, const char*) const { return false; }
#endif

}  // namespace kor
