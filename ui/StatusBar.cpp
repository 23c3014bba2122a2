// Status bar panels placed side by side without a layout manager, so that their minimum
// widths never force a minimum window width.
#include "ui/StatusBar.h"

#include <QLabel>
#include <QResizeEvent>

#include <algorithm>

#include "ui/Control.h"
#include "ui/Twips.h"
#include "runtime/RuntimeError.h"

namespace kit {

StatusBar::StatusBar(const std::vector<PanelSpec>& panels, QWidget* parent) : QWidget(parent) {
    setFont(designFont());
    for (const auto& spec : panels) {
        auto* label = new QLabel(spec.text, this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        label->setIndent(2);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // A panel is never narrower than the text it starts with (the labels of the
        // counters), whatever the font.
        const int width = std::max(Twips::toPixelsX(spec.minWidthTwips), label->sizeHint().width());
        m_panels.push_back(Panel{label, width});
    }
    layoutPanels();
}

StatusBar::Panel& StatusBar::at(int panel) {
    if (panel < 1 || panel > panelCount())
        throw runtime::RuntimeError(runtime::ErrorNumber::OutOfRange, "Index out of bounds");
    return m_panels[static_cast<std::size_t>(panel - 1)];
}

const StatusBar::Panel& StatusBar::at(int panel) const { return const_cast<StatusBar*>(this)->at(panel); }

void StatusBar::setPanelText(int panel, const QString& text) { at(panel).label->setText(text); }
QString StatusBar::panelText(int panel) const { return at(panel).label->text(); }
double StatusBar::panelLeft(int panel) const { return Twips::fromPixelsX(at(panel).label->x()); }
double StatusBar::panelWidth(int panel) const { return Twips::fromPixelsX(at(panel).label->width()); }

void StatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPanels();
}

void StatusBar::layoutPanels() {
    int total = 0;
    for (const auto& p : m_panels) total += p.minWidth;
    const int extra = std::max(0, width() - total);
    int x = 0;
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        const int w = m_panels[i].minWidth + (i == 0 ? extra : 0);
        m_panels[i].label->setGeometry(x, 0, w, height());
        x += w;
    }
    emit panelsMoved();
}

}  // namespace kit
