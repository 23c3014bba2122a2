// The "Server Name Encoding" submenu, filled each time it opens, so that it lists what the
// commands offer and checks the current server's code page.
#include "mainwindow/NameEncodingMenu.h"

#include <QActionGroup>
#include <QMenu>

#include "mainwindow/FormCommands.h"

namespace mainwindow {

void addNameEncodingMenu(QMenu* menu, std::function<FormCommands*()> commands)
{
    QMenu* sub = menu->addMenu(QStringLiteral("Server Name &Encoding"));
    sub->setObjectName(QStringLiteral("mnuNameEncoding"));
    sub->menuAction()->setObjectName(QStringLiteral("mnuNameEncoding"));
    QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, commands] {
        sub->clear();
        FormCommands* c = commands();
        if (!c)
            return;
        const std::string current = c->NameEncoding();
        auto* group = new QActionGroup(sub);
        for (const std::string& charset : c->NameEncodings()) {
            QAction* action = sub->addAction(QString::fromStdString(charset));
            action->setObjectName(QStringLiteral("mnuNameEncoding(%1)").arg(QString::fromStdString(charset)));
            action->setCheckable(true);
            action->setChecked(charset == current);
            group->addAction(action);
            QObject::connect(action, &QAction::triggered, sub, [commands, charset] {
                if (FormCommands* now = commands())
                    now->ChangeNameEncoding(charset);
            });
        }
    });
}

}  // namespace mainwindow
