#pragma once

#include <QString>

namespace ExeName {

// The lower-case file name at the end of a Windows image path ("C:\Apps\Game.EXE" → "game.exe"); a path
// without any backslash is taken whole.
QString fromImagePath(const QString& path);

} // namespace ExeName
