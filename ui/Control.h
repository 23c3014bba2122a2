// Placement of controls in twips, as the form runtime offers it: Move with left, top, width
// and height, and each of them read back. A control rejects a negative width or height
// (RuntimeError 380) and then keeps its place and size.
#pragma once

class QWidget;

namespace kit {

void moveControl(QWidget& control, double left, double top, double width, double height);
double leftOf(const QWidget& control);
double topOf(const QWidget& control);
double widthOf(const QWidget& control);
double heightOf(const QWidget& control);

}  // namespace kit

#include <QFont>

namespace kit {

// The font the windows are designed in: Tahoma 8.25 pt, or a sans serif face of about
// its width where Tahoma is not installed.
QFont designFont();

}  // namespace kit
