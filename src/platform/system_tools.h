#pragma once

#include <QString>
#include <optional>

// Whether Windows' own tools ("reg", "powershell") exist here. Elsewhere the operations built on them
// start no process and give their failure results.
namespace SystemTools {

bool windowsToolsAvailable();
// Lets tests drive the Windows code paths with a fake process runner; nullopt restores the platform's answer.
void setWindowsToolsAvailable(std::optional<bool> available);

// The text for the inside of a single-quoted PowerShell string: a quote is written twice, so that a folder
// such as "O'Brien" cannot end the string early.
QString psSingleQuoted(const QString& text);

} // namespace SystemTools
