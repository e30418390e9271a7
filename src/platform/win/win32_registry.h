#pragma once

#include <optional>
#include <string>

// String values under HKEY_LOCAL_MACHINE\SOFTWARE\<subkey>, without Qt. Writing needs administrator rights.
namespace Win32Registry {

// Creates the subkey when needed and sets a REG_SZ value. Returns the system's error text, or an empty text
// on success.
std::wstring writeSoftwareString(const std::wstring& subkey, const std::wstring& name,
                                 const std::wstring& value);
// The REG_SZ value, or nullopt when the key or value is missing or anything else fails.
std::optional<std::wstring> readSoftwareString(const std::wstring& subkey, const std::wstring& name);
// Deletes the subkey with everything below it; errors are ignored.
void deleteSoftwareTree(const std::wstring& subkey);

} // namespace Win32Registry
