// tarnwick-screenshots: drives the real window and engine through connecting, browsing,
// the four view modes and the three dialogs, and saves a picture of each state, for
// docs/. An address without a scheme upgrades to TLS: the certificate question is
// pictured too, and answered "Trust Once". Under X11 each picture is taken by ImageMagick's import of the window (what
// the X server shows); elsewhere by rendering the widget.
//
//   tarnwick-screenshots OUT_DIR ADDRESS [DIRECTORY]
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <utime.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "dialogs/frmAbout.h"
#include "dialogs/frmConnect.h"
#include "dialogs/frmOptions.h"
#include "dialogs/PreferencesDialog.h"
#include "dialogs/SiteManager.h"
#include "sites/SiteStore.h"
#include "engine/Engine.h"
#include "mainwindow/Composition.h"
#include "mainwindow/LocalFolder.h"
#include "mainwindow/LocalPane.h"
#include "mainwindow/SynchronizeDialog.h"
#include "mainwindow/MessageLog.h"
#include "mainwindow/PaneActions.h"
#include "mainwindow/QueueCommands.h"
#include "mainwindow/QueuePane.h"
#include "mainwindow/frmMain.h"
#include "ui/ListControl.h"
#include "ui/QtServices.h"
#include "ui/Settings.h"
#include "ui/TreeControl.h"

namespace {

QDir outDir;
bool failed = false;

// Lets the window paint and the engine work until done() or the time is up.
bool runUntil(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

void settle() { runUntil([] { return false; }, 300); }

void capture(QWidget& window, const QString& name) {
    settle();
    const QString file = outDir.filePath(name + QStringLiteral(".png"));
    bool ok = false;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QString id = QStringLiteral("0x%1").arg(window.winId(), 0, 16);
        ok = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), id, QStringLiteral("-depth"),
                                                          QStringLiteral("8"), file}) == 0;
    } else {
        ok = window.grab().save(file);
    }
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    failed = failed || !ok;
}

// A part of the screen: a window with a menu open over it (the menu is a window of its own).
void captureArea(QWidget& window, const QRect& area, const QString& name) {
    settle();
    const QString file = outDir.filePath(name + QStringLiteral(".png"));
    bool ok = false;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QString crop = QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
        ok = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                          QStringLiteral("-crop"), crop, QStringLiteral("-depth"),
                                                          QStringLiteral("8"), file}) == 0;
    } else {
        ok = window.grab().save(file);
    }
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    failed = failed || !ok;
}

// Boxes are printed and answered, so an unexpected one cannot stall the run.
class PrintingServices : public runtime::Services {
public:
    runtime::MsgResult MsgBox(const std::string& prompt, runtime::MsgButtons buttons, runtime::MsgIcon,
                              const std::optional<std::string>& title) override {
        std::printf("box [%s]: %s\n", title.value_or(runtime::ApplicationTitle).c_str(), prompt.c_str());
        failed = true;
        return buttons == runtime::MsgButtons::YesNo ? runtime::MsgResult::No : runtime::MsgResult::Ok;
    }
    std::string InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> ShowSave(const std::string&, bool) override { return std::nullopt; }
    // The real question, pictured and answered "Trust Once" from its own event loop.
    runtime::CertificateChoice AskCertificate(const runtime::CertificatePrompt& prompt) override {
        QTimer::singleShot(0, [] {
            QWidget* box = nullptr;
            runUntil([&] { return (box = QApplication::activeModalWidget()) != nullptr && box->isVisible(); }, 5000);
            if (!box) return;
            capture(*box, QStringLiteral("certificate"));
            for (QPushButton* button : box->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Trust &Once")) button->click();
        });
        return m_real.AskCertificate(prompt);
    }

private:
    kit::QtServices m_real;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR ADDRESS [DIRECTORY]\n", argv[0]);
        return 2;
    }
    // A settings store of its own, with a wider window than the first start's default.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    const QString title = QString::fromLatin1(runtime::ApplicationTitle);
    kit::SaveSetting(title, QStringLiteral("Settings"), QStringLiteral("MainWidth"), QStringLiteral("10500"));
    kit::SaveSetting(title, QStringLiteral("Settings"), QStringLiteral("MainHeight"), QStringLiteral("6600"));
    outDir = QDir(QString::fromLocal8Bit(argv[1]));
    const QString address = QString::fromLocal8Bit(argv[2]);
    const std::string directory = argc > 3 ? argv[3] : "pub";

    engine::Engine engine(engine::defaultInternetApi());
    PrintingServices services;
    mainwindow::frmMain form(nullptr, &services);
    mainwindow::Composition parts(engine, form);
    dialogs::ConnectDefaults defaults = form.connectDefaults();
    defaults.server = address;
    form.setConnectDefaults(defaults);

    // Dialogs are shown, pictured and closed instead of running their own loop.
    form.setModalRunner([](QDialog& dialog) {
        dialog.show();
        runUntil([&] { return dialog.isVisible(); }, 5000);
        if (auto* connect = qobject_cast<dialogs::frmConnect*>(&dialog)) {
            capture(dialog, QStringLiteral("connect"));
            connect->cmdOK().click();
        } else if (auto* options = qobject_cast<dialogs::frmOptions*>(&dialog)) {
            capture(dialog, QStringLiteral("options"));
            options->cmdCancel().click();
        } else if (auto* about = qobject_cast<dialogs::frmAbout*>(&dialog)) {
            capture(dialog, QStringLiteral("about"));
            about->cmdOK().click();
        } else {
            dialog.reject();
        }
    });

    form.Form_Load();
    form.show();
    runUntil([&] { return form.isVisible(); }, 5000);
    form.tbToolBar_ButtonClick(QStringLiteral("Connect"));
    if (!runUntil([&] { return engine.isIdle() && form.tvTreeView().Count() > 0; }, 15000)) {
        std::fprintf(stderr, "the top directory was not listed\n");
        return 1;
    }
    runtime::Node* node = form.tvTreeView().Item(directory + "/");
    if (node) {
        form.tvTreeView().setSelectedItem(node);
        form.tvTreeView_NodeClick(node);
        runUntil([&] { return engine.isIdle(); }, 15000);
    }
    if (form.lvListView().Count() > 0) {
        form.lvListView_ItemClick(&form.lvListView().Item(1));
    }
    // Newest first: the sort indicator beside "Last WriteTime".
    form.listControl().sortBy(2, Qt::DescendingOrder);
    capture(form, QStringLiteral("screenshot"));
    form.listControl().sortBy(-1, Qt::AscendingOrder);
    const char* modes[] = {"Large", "Small", "List"};
    const char* names[] = {"view-large-icons", "view-small-icons", "view-list"};
    for (int i = 0; i < 3; ++i) {
        form.tbToolBar_ButtonClick(QString::fromLatin1(modes[i]));
        capture(form, QString::fromLatin1(names[i]));
    }
    form.tbToolBar_ButtonClick(QStringLiteral("Report"));

    // The list's context menu on its first file, sorted by name.
    form.listControl().sortBy(0, Qt::AscendingOrder);
    QTreeView& report = form.listControl().reportView();
    const QRect first = report.visualRect(form.listControl().sortModel().index(0, 0));
    emit report.customContextMenuRequested(first.center());
    if (QMenu* menu = form.paneActions().openMenu()) {
        runUntil([&] { return menu->isVisible(); }, 5000);
        captureArea(form, form.frameGeometry().united(menu->geometry()), QStringLiteral("context-menu"));
        menu->close();
    }
    form.listControl().sortBy(-1, Qt::AscendingOrder);

    // The message log with the trace of the operations so far.
    form.menuItem(QStringLiteral("mnuViewMessageLog"))->trigger();
    form.messageLog().flush();
    capture(form, QStringLiteral("message-log"));
    form.menuItem(QStringLiteral("mnuViewMessageLog"))->trigger();

    // The local pane below the server's with a folder compared to the one shown: of the
    // server's files in turn one newer here, one of another size, one missing here, one
    // newer there and one the same; and one file only here. Then the Synchronize preview
    // of the same two folders. The local tree starts at the pictured folder's parent.
    {
        QTemporaryDir scratch;
        QDir(scratch.path()).mkpath(QStringLiteral("Documents/site"));
        const QString localFolder = scratch.filePath(QStringLiteral("Documents/site"));
        form.resize(1000, 720);
        form.menuItem(QStringLiteral("mnuViewLocal"))->trigger();
        int turn = 0;
        for (const model::sync::SyncEntry& e : parts.commands().ShownEntries()) {
            if (e.folder) continue;
            const int kind = turn++ % 5;
            if (kind == 2) continue;
            const std::string path = (localFolder + QLatin1Char('/') + QString::fromStdString(e.name)).toStdString();
            std::ofstream(path, std::ios::binary) << std::string(kind == 1 ? e.size + 100 : e.size, 'x');
            const std::int64_t t = e.mtime.value_or(0) + (kind == 0 ? 3600 : kind == 3 ? -3 * 86400 : 0);
            struct utimbuf times{static_cast<time_t>(t), static_cast<time_t>(t)};
            ::utime(path.c_str(), &times);
        }
        std::ofstream((localFolder + QStringLiteral("/notes-local.txt")).toStdString()) << "only here";
        mainwindow::LocalPane& pane = form.localPane();
        pane.setFolder(localFolder);
        pane.folderTree().setRootIndex(pane.folders().index(scratch.path()));
        pane.folderTree().expandAll();
        runUntil([&] { return pane.listed(); }, 5000);
        form.menuItem(QStringLiteral("mnuViewCompare"))->trigger();
        form.listControl().reportView().clearSelection();   // a selected row would hide its mark
        settle();
        capture(form, QStringLiteral("compare"));

        mainwindow::SynchronizeDialog sync(localFolder, address + QStringLiteral("/") + QString::fromStdString(directory),
                                           &form);
        sync.show();
        runUntil([&] { return sync.isVisible(); }, 5000);
        sync.optDelete().setChecked(true);
        const model::sync::Tree local = mainwindow::readLocalTree(localFolder.toStdString(), 100).tree;
        // The files of the two folders (the server's subfolders are not read here).
        std::vector<model::sync::SyncEntry> files = parts.commands().ShownEntries();
        std::erase_if(files, [](const model::sync::SyncEntry& e) { return e.folder; });
        const model::sync::Tree remote{{"", files}};
        sync.showPlan(mainwindow::planFor(local, remote, sync.choices()), {});
        settle();
        capture(sync, QStringLiteral("synchronize"));
        sync.reject();
        form.menuItem(QStringLiteral("mnuViewCompare"))->trigger();
        form.menuItem(QStringLiteral("mnuViewLocal"))->trigger();
        pane.folderTree().setRootIndex({});
    }

    // The queue pane while files move: the files of the list and the whole directory,
    // one that is not there; pictured while the large file is on its way (the demo server
    // is slowed down for this run).
    QTemporaryDir downloads;
    form.resize(960, 640);
    {
        mainwindow::QueueCommands& queue = parts.addQueue(downloads.filePath(QStringLiteral("queue")).toStdString());
        queue.chooseFolder = [&](const std::string&) { return std::optional<std::string>(downloads.path().toStdString()); };
        queue.start();
        std::vector<runtime::ListItem*> all;
        for (int i = 1; i <= form.lvListView().Count(); ++i) all.push_back(&form.lvListView().Item(i));
        queue.downloadSelected(all);
        queue.queue().addDownload(directory + "/missing.bin", downloads.filePath(QStringLiteral("missing.bin")).toStdString());
        queue.downloadDirectory();
        const auto onItsWay = [&] {
            for (const auto& item : queue.queue().items()) {
                if (item.state == engine::queue::ItemState::Moving && item.size > (4u << 20) &&
                    item.bytesDone > item.size / 4 && item.bytesDone < item.size * 3 / 4)
                    return true;
            }
            return false;
        };
        if (!runUntil(onItsWay, 20000)) {
            std::fprintf(stderr, "no file was seen on its way\n");
            for (const auto& item : queue.queue().items())
                std::fprintf(stderr, "  %s %s: %s\n", item.remotePath.c_str(), engine::queue::stateName(item.state),
                             item.reason.c_str());
            failed = true;
        }
        settle();   // the speed needs a few samples
        capture(form, QStringLiteral("queue"));
        queue.queue().stopAll();
        parts.dropQueue();
    }

    // The Connect dialog with the servers used before (this run's) open under its box.
    {
        dialogs::frmConnect connect(services, form.connectDefaults());
        connect.show();
        runUntil([&] { return connect.isVisible(); }, 5000);
        settle();
        connect.openRecent();
        QMenu& menu = connect.recentMenu();
        if (runUntil([&] { return menu.isVisible(); }, 5000))
            captureArea(connect, connect.frameGeometry().united(menu.geometry()), QStringLiteral("connect-recent"));
        menu.close();
    }

    // The Site Manager with a few sites in folders, one of them chosen.
    {
        const std::string sitesFile =
            (kit::settingsFolder(title) + QLatin1Char('/') + QString::fromLatin1(sites::SitesFileName)).toStdString();
        sites::SiteList list;
        auto add = [&](const char* name, const char* folder, const char* host, sites::Protocol protocol,
                       const char* user, sites::PasswordKind password) {
            sites::Site site;
            site.id = sites::newSiteId();
            site.name = name;
            site.folder = folder;
            site.host = host;
            site.protocol = protocol;
            site.user = user;
            site.password = password;
            list.sites.push_back(site);
            return &list.sites.back();
        };
        add("Demo server", "", "127.0.0.1", sites::Protocol::Ftp, "", sites::PasswordKind::None);
        add("Build artefacts", "Work", "build.example.org", sites::Protocol::FtpExplicitTls, "ci", sites::PasswordKind::Ask);
        add("Mirror", "Work/Clients", "mirror.example.net", sites::Protocol::Ftp, "", sites::PasswordKind::None);
        sites::Site* archive = add("Архив", "Work/Clients", "ftp.example.ru", sites::Protocol::FtpImplicitTls,
                                   "olga", sites::PasswordKind::Ask);
        archive->nameEncoding = "windows-1251";
        archive->transferMode = sites::TransferMode::PassiveThenActive;
        archive->mostTransfers = 2;
        archive->timeZoneOffsetMinutes = 180;
        archive->remoteFolder = "/pub/archive";
        archive->comment = "Lists in windows-1251; two connections at most.";
        const std::string archiveId = archive->id;
        list.folders = {"Personal"};
        sites::addParentFolders(list);
        std::string error;
        if (!sites::saveSites(sitesFile, list, &error)) std::printf("FAILED %s\n", error.c_str());
        dialogs::SiteManager manager(services, sitesFile, nullptr);
        manager.show();
        runUntil([&] { return manager.isVisible(); }, 5000);
        manager.tree().setCurrentItem(manager.siteItem(archiveId));
        capture(manager, QStringLiteral("site-manager"));
        manager.reject();
    }

    {
        dialogs::PreferencesDialog preferences(&form);
        preferences.show();
        runUntil([&] { return preferences.isVisible(); }, 5000);
        capture(preferences, QStringLiteral("preferences"));
        preferences.reject();
    }

    form.tbToolBar_ButtonClick(QStringLiteral("Options"));
    form.tbToolBar_ButtonClick(QStringLiteral("Help"));
    form.close();
    return failed ? 1 : 0;
}
