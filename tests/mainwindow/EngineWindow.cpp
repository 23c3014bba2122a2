// The window over the real engine, for tests against the fake server.
#include "tests/mainwindow/EngineWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "ui/ListControl.h"

#include "dialogs/frmConnect.h"

namespace guitest {

// Puts a real engine behind a shown window and drives it with synthesized clicks. The constructor
// empties the settings before the form exists and installs the dialog runner before loading it;
// the runner holds its own copy of the address because it can run after the constructor returns.
EngineWindow::EngineWindow(const std::string& address) {
    clearSettings();
    form = std::make_unique<mainwindow::frmMain>(nullptr, &services);
    parts = std::make_unique<mainwindow::Composition>(engine, *form);
    form->setModalRunner([address](QDialog& dialog) { confirmConnect(dialog, address); });
    form->Form_Load();
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

EngineWindow::~EngineWindow() {
    if (form->isVisible()) form->close();   // closes the engine's connections
    // The composition was built on the form, so it goes while the form still exists.
    parts.reset();
    form.reset();
}

void EngineWindow::clickItem(int index) {
    QTreeView& report = form->listControl().reportView();
    // index counts source rows from 1, the model from 0; with sorting, the mapped row can sit
    // elsewhere in the view.
    const QModelIndex row = form->listControl().sortModel().mapFromSource(
        form->listControl().model().index(index - 1, 0));
    report.scrollTo(row);
    QTest::mouseClick(report.viewport(), Qt::LeftButton, {}, report.visualRect(row).center());
}

void EngineWindow::clickButton(const char* key) {
    auto* button = qobject_cast<QToolButton*>(form->tbToolBar().widgetForAction(form->toolbarButton(key)));
    ASSERT_NE(button, nullptr) << key;
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace guitest
