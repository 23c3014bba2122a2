// The connection security badge.
#include "ui/SecurityBadge.h"

#include <QPainter>

#include "ui/Control.h"
#include "resources/Art.h"

namespace kit {
namespace {
// Keeps the last state given to setState and paints it as padlock and text on a filled grey strip;
// each new state also makes the layout ask sizeHint again, as the width follows the text.
constexpr int IconSize = 14;
constexpr int Gap = 3;
}  // namespace

SecurityBadge::SecurityBadge(QWidget* parent)
    : QWidget(parent), m_closed(art::lockIcon(true)), m_open(art::lockIcon(false)) {
    setFont(designFont());
    // Qt then clears nothing behind the badge, so paintEvent must fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SecurityBadge::setState(bool encrypted, const QString& text, const QString& details) {
    m_encrypted = encrypted;
    m_text = text;
    setToolTip(details);
    setAccessibleName(text);
    setAccessibleDescription(details);
    updateGeometry();
    update();
}

QSize SecurityBadge::sizeHint() const {
    // A text 80 pixels wide gives 3 + 14 + 3 + 80 + 6 = 106.
    return QSize(Gap + IconSize + Gap + fontMetrics().horizontalAdvance(m_text) + Gap * 2,
                 std::max(IconSize, fontMetrics().height()));
}

void SecurityBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(128, 128, 128));
    const QRect icon(Gap, (height() - IconSize) / 2, IconSize, IconSize);
    (m_encrypted ? m_closed : m_open).paint(&p, icon);
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(icon.right() + Gap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

}  // namespace kit
