// Pane titles that elide instead of being cut off.
#include "ui/TitleLabel.h"

#include <QPainter>
#include <QStyle>

namespace kit {

TitleLabel::TitleLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent), m_mode(mode) {
    setTextFormat(Qt::PlainText);
}

void TitleLabel::setRightClearance(int pixels) {
    pixels = std::max(0, pixels);
    if (pixels == m_clearance) return;
    m_clearance = pixels;
    update();
}

QRect TitleLabel::textArea() const { return contentsRect().adjusted(0, 0, -m_clearance, 0); }

QString TitleLabel::shownText() const {
    return fontMetrics().elidedText(text(), m_mode, std::max(0, textArea().width()));
}

void TitleLabel::paintEvent(QPaintEvent*) {
    // The background comes from autoFillBackground; only the text is drawn here.
    QPainter p(this);
    style()->drawItemText(&p, textArea(), static_cast<int>(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

}  // namespace kit
