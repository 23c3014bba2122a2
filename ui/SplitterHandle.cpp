// Mouse events of the splitter handle, in twips.
#include "ui/SplitterHandle.h"

#include <QMouseEvent>

#include "ui/Twips.h"

namespace kit {
namespace {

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

SplitterHandle::SplitterHandle(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SplitterHandle::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit mouseDown(buttonOf(event->button()), shiftOf(event->modifiers()), Twips::fromPixelsX(p.x()),
                   Twips::fromPixelsY(p.y()));
}

void SplitterHandle::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit mouseMove(buttonOf(event->buttons()), shiftOf(event->modifiers()), Twips::fromPixelsX(p.x()),
                   Twips::fromPixelsY(p.y()));
}

void SplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit mouseUp(buttonOf(event->button()), shiftOf(event->modifiers()), Twips::fromPixelsX(p.x()),
                 Twips::fromPixelsY(p.y()));
}

}  // namespace kit
