// Twips placement of child controls on top of QWidget::setGeometry.
#include "ui/Control.h"

#include <QWidget>

#include "ui/Twips.h"
#include "runtime/RuntimeError.h"

namespace kit {

void moveControl(QWidget& control, double left, double top, double width, double height) {
    if (width < 0 || height < 0)
        throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    control.setGeometry(Twips::rect(left, top, width, height));
}

double leftOf(const QWidget& control) { return Twips::fromPixelsX(control.x()); }
double topOf(const QWidget& control) { return Twips::fromPixelsY(control.y()); }
double widthOf(const QWidget& control) { return Twips::fromPixelsX(control.width()); }
double heightOf(const QWidget& control) { return Twips::fromPixelsY(control.height()); }

}  // namespace kit

namespace kit {

QFont designFont() {
    QFont font;
    // Faces of about Tahoma's width first, so designed sizes hold their captions.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    font.setPointSizeF(8.25);
    return font;
}

}  // namespace kit
