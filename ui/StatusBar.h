// A status bar of numbered text panels (from 1), each with a minimum width in twips. Panels
// keep their minimum widths and run off the right edge when the bar is too narrow; when it
// is wider, panel 1 takes the extra room.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;

namespace kit {

class StatusBar : public QWidget {
    Q_OBJECT
public:
    struct PanelSpec {
        QString text;
        double minWidthTwips;
    };
    StatusBar(const std::vector<PanelSpec>& panels, QWidget* parent = nullptr);

    int panelCount() const { return static_cast<int>(m_panels.size()); }
    // Panels(n).Text; n outside 1..Count raises RuntimeError(OutOfRange).
    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;
    // Panels(n).Left and .Width in twips, relative to the status bar.
    double panelLeft(int panel) const;
    double panelWidth(int panel) const;

signals:
    // The panels have new places (the bar was resized).
    void panelsMoved();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Panel {
        QLabel* label;
        int minWidth;   // pixels
    };
    Panel& at(int panel);
    const Panel& at(int panel) const;
    void layoutPanels();

    std::vector<Panel> m_panels;
};

}  // namespace kit
