#pragma once

#include <optional>

// Whether Windows' own tools ("reg", "powershell") exist here. Elsewhere the operations built on them
// start no process and give their failure results.
namespace SystemTools {

bool windowsToolsAvailable();
// Lets tests drive the Windows code paths with a fake process runner; nullopt restores the platform's answer.
void setWindowsToolsAvailable(std::optional<bool> available);

} // namespace SystemTools
