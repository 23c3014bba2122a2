// Mouse events of the splitter handle and its grab zone, in twips.
#include "ui/SplitterHandle.h"

#include <QMouseEvent>

#include <algorithm>

#include "ui/Twips.h"

namespace kit {
namespace {

// Turns Qt mouse events on the handle or its grab zone into the mouseDown, mouseMove and mouseUp
// signals. Both widgets end in report, which converts the point to twips and the buttons and
// modifiers to bit sums, so a listener cannot tell which one was hit. setGap copies the handle's
// top and height to the zone, so it has to be called after the handle is placed and again when
// that changes.
int buttonOf(Qt::MouseButtons buttons) {
    int result = 0;
    if (buttons & Qt::LeftButton) result |= 1;
    if (buttons & Qt::RightButton) result |= 2;
    if (buttons & Qt::MiddleButton) result |= 4;
    return result;
}

int shiftOf(Qt::KeyboardModifiers modifiers) {
    int result = 0;
    if (modifiers & Qt::ShiftModifier) result |= 1;
    if (modifiers & Qt::ControlModifier) result |= 2;
    if (modifiers & Qt::AltModifier) result |= 4;
    return result;
}

}  // namespace

// Passes its mouse events on to the handle, in the handle's coordinates.
class SplitterGrabZone : public QWidget {
public:
    SplitterGrabZone(SplitterHandle& handle, QWidget* parent) : QWidget(parent), m_handle(handle) {
        setCursor(Qt::SizeHorCursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { forward(SplitterHandle::Phase::Down, event); }
    void mouseMoveEvent(QMouseEvent* event) override { forward(SplitterHandle::Phase::Move, event); }
    void mouseReleaseEvent(QMouseEvent* event) override { forward(SplitterHandle::Phase::Up, event); }

private:
    void forward(SplitterHandle::Phase phase, QMouseEvent* event) {
        // Both widgets have the same parent, so adding the zone's place and taking off the
        // handle's gives handle coordinates: x 1 in a zone at 198, with the handle at 200, becomes
        // -1.
        m_handle.report(phase, event, event->position().toPoint() + pos() - m_handle.pos());
    }
    SplitterHandle& m_handle;
};

SplitterHandle::SplitterHandle(QWidget* parent) : QWidget(parent), m_zone(new SplitterGrabZone(*this, parent)) {
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SplitterHandle::setGap(int left, int width) {
    const int zoneWidth = std::max(width, MinimumGrabPixels);
    // A gap of 2 at 200 gets a zone of 6 starting at 198, two pixels over on each side; a negative
    // width counts as 0.
    const int zoneLeft = left - (zoneWidth - std::max(width, 0)) / 2;
    m_zone->setGeometry(zoneLeft, y(), zoneWidth, height());
    m_zone->show();
    m_zone->raise();
}

void SplitterHandle::report(Phase phase, QMouseEvent* event, QPoint p) {
    const double x = Twips::fromPixelsX(p.x()), y = Twips::fromPixelsY(p.y());
    const int shift = shiftOf(event->modifiers());
    switch (phase) {
    case Phase::Down: emit mouseDown(buttonOf(event->button()), shift, x, y); break;
    // In a move button() is NoButton, so the held buttons are reported instead: left and right
    // together give 3.
    case Phase::Move: emit mouseMove(buttonOf(event->buttons()), shift, x, y); break;
    case Phase::Up: emit mouseUp(buttonOf(event->button()), shift, x, y); break;
    }
}

void SplitterHandle::mousePressEvent(QMouseEvent* event) { report(Phase::Down, event, event->position().toPoint()); }
void SplitterHandle::mouseMoveEvent(QMouseEvent* event) { report(Phase::Move, event, event->position().toPoint()); }
void SplitterHandle::mouseReleaseEvent(QMouseEvent* event) { report(Phase::Up, event, event->position().toPoint()); }

}  // namespace kit
