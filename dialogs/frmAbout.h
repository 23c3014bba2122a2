// The About dialog: the program's picture, title, version and a few lines of text, and a
// button that starts a system information tool. The tool is the program named by the
// setting "SystemInfoTool" when there is one, otherwise the first of the usual desktop
// tools found on PATH; it is started detached, without a shell.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

#include "runtime/Services.h"

class QLabel;
class QPushButton;

namespace dialogs {

// The desktop tools looked for on PATH, in this order.
extern const QStringList SystemInfoTools;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(runtime::Services& services, QWidget* parent = nullptr);

    // How a program is started (default: QProcess::startDetached without arguments) and
    // where tools are looked for (default: PATH). Tests replace them.
    using Starter = std::function<bool(const QString& program)>;
    void setStarter(Starter starter) { m_start = std::move(starter); }
    void setSearchPaths(QStringList paths) { m_searchPaths = std::move(paths); }

    QPushButton& cmdOK() { return *m_cmdOK; }
    QPushButton& cmdSysInfo() { return *m_cmdSysInfo; }
    QLabel& picIcon() { return *m_picIcon; }

    void cmdOK_Click();
    void cmdSysInfo_Click();
    void StartSysInfo();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    runtime::Services& m_services;
    Starter m_start;
    QStringList m_searchPaths;
    QLabel* m_picIcon;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdSysInfo;
};

}  // namespace dialogs
