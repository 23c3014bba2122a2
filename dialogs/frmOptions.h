// The Options dialog, a placeholder for settings: four tabs, each with a page holding a
// sample frame, and the buttons OK, Cancel and Apply, which change nothing. Ctrl+Tab and
// Ctrl+Shift+Tab step through the tabs, wrapping at either end, wherever the focus is.
#pragma once

#include <QDialog>

#include <array>

#include "runtime/Services.h"

class QFrame;
class QPushButton;
class QTabBar;

namespace dialogs {

class frmOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmOptions(runtime::Services& services, QWidget* parent = nullptr);

    QTabBar& tbsOptions() { return *m_tabs; }
    QWidget& picOptions(int index) { return *m_pages.at(static_cast<std::size_t>(index)); }
    QPushButton& cmdOK() { return *m_cmdOK; }
    QPushButton& cmdCancel() { return *m_cmdCancel; }
    QPushButton& cmdApply() { return *m_cmdApply; }

    void tbsOptions_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdApply_Click();

protected:
    // Enter: the focused button, if any.
    void keyPressEvent(QKeyEvent* event) override;
    // Sees every key press before the control with the focus does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    runtime::Services& m_services;
    QTabBar* m_tabs;
    QFrame* m_tabPane;
    std::array<QWidget*, 4> m_pages{};
    QPushButton* m_cmdOK;
    QPushButton* m_cmdCancel;
    QPushButton* m_cmdApply;
    const QEvent* m_previewed = nullptr;
};

}  // namespace dialogs
