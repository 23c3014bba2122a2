// Window geometry is specified in twips (1440 to the inch). These helpers convert between
// twips and Qt's device-independent pixels with the primary screen's logical DPI, so a
// layout keeps its physical proportions on any screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kit {

inline constexpr double TwipsPerInch = 1440.0;

class Twips {
public:
    // The logical DPI in use (96 when there is no screen, as under some test platforms).
    static double dpiX();
    static double dpiY();

    static int toPixelsX(double twips);
    static int toPixelsY(double twips);
    static double fromPixelsX(int pixels);
    static double fromPixelsY(int pixels);

    static QSize size(double widthTwips, double heightTwips);
    static QPoint point(double leftTwips, double topTwips);
    static QRect rect(double leftTwips, double topTwips, double widthTwips, double heightTwips);
};

}  // namespace kit
