// Twips <-> device-independent pixels at the screen's logical DPI.
#include "ui/Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace kit {
namespace {

// Converts lengths by reading the primary screen's logical DPI afresh on each call, so results
// follow a DPI change. Composite helpers build on toPixelsX and toPixelsY, which round, while
// fromPixelsX and fromPixelsY keep fractions.
double dpi(bool horizontal) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 96.0;
    const double value = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return value > 0 ? value : 96.0;
}

// Halves round away from zero: at 96 DPI, 7.5 twips is 0.5 and gives 1, and -7.5 gives -1.
int round(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

double Twips::dpiX() { return dpi(true); }
double Twips::dpiY() { return dpi(false); }

int Twips::toPixelsX(double twips) { return round(twips * dpiX() / TwipsPerInch); }
int Twips::toPixelsY(double twips) { return round(twips * dpiY() / TwipsPerInch); }
double Twips::fromPixelsX(int pixels) { return pixels * TwipsPerInch / dpiX(); }
double Twips::fromPixelsY(int pixels) { return pixels * TwipsPerInch / dpiY(); }

QSize Twips::size(double widthTwips, double heightTwips) {
    return QSize(toPixelsX(widthTwips), toPixelsY(heightTwips));
}

QPoint Twips::point(double leftTwips, double topTwips) {
    return QPoint(toPixelsX(leftTwips), toPixelsY(topTwips));
}

QRect Twips::rect(double leftTwips, double topTwips, double widthTwips, double heightTwips) {
    // Position and size round separately: at 96 DPI, left 7 and width 7 both give 0, though their
    // sum, 14, gives 1.
    return QRect(point(leftTwips, topTwips), size(widthTwips, heightTwips));
}

}  // namespace kit
