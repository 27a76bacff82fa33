// Draws a QrCode: black modules on white, `pixelsPerModule` pixels per module, with a quiet zone of
// `quietZone` modules (the scanner needs at least 4). A pure function; any thread.
#pragma once

#include <QImage>

#include "Quorl/Controller/QrCode.h"

namespace quorl::app {

// A null image for a null code.
QImage renderQrCode(const QrCode& code, int pixelsPerModule = 10, int quietZone = 4);

}  // namespace quorl::app
