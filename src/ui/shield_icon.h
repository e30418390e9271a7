#pragma once

#include <QIcon>
#include <QImage>

// The program's mark: a shield with a tick, drawn from shapes so that it is sharp at every size and no image
// file has to be found at run time.
namespace ShieldIcon {

QImage image(int size);
// The mark at the sizes a tray and a title bar ask for.
QIcon icon();

} // namespace ShieldIcon
