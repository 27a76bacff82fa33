// Screenshots of widgets on Qt's offscreen platform, the same on every machine: two screens (pixel
// ratio 1 and 2), the Fusion style, the application's own palette and DejaVu Sans as the only text
// font. Pictures go to the build folder's screenshots/ for a person to look at; tests check pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

namespace quorl::test {

// Before the QApplication exists: the offscreen platform with the two screens.
void prepareOffscreenPlatform();
// After it exists: style, palette (light), fonts.
void prepareApplication();

// Light or dark palette for the whole application, as the program installs it, delivered to the
// widgets that exist.
void setAppearance(bool dark);

// Shows the widget as a window on the screen with this pixel ratio (1 or 2) and waits until it is
// exposed; false (and a test failure) when that does not happen.
bool showOnScreen(QWidget& widget, int ratio);

// Shows the widget as above, grabs it, saves "screenshots/<name>@<ratio>x.png" and returns the
// picture. The picture's device pixel ratio is set, so pixelAt reads logical coordinates.
QImage screenshot(QWidget& widget, const QString& name, int ratio);

// The colour of the pixel under a logical point of a screenshot.
QColor pixelAt(const QImage& image, double x, double y);

}  // namespace quorl::test
