// GUI benchmark: the real window and engine against a loopback server. Prints figures,
// asserts nothing.
//   1. A listing of 100,000 entries: from its arrival in the window to the list painted
//      with it, and the process's memory afterwards.
//   1b. Those entries sorted by name and by size.
//   2. A cached directory of 10,000 files shown from a cache of 100,000 records.
//   2b. That directory compared with a local folder of 10,000 files: the marks painted
//      after the server's directory is shown, and after the local folder is read.
//   3. Event-loop latency (a 5 ms timer's lateness) during a 1 GiB download.
//
//   bench_gui ADDRESS     the server's tree: big/ (100,000 files), cache/d0..d9 (10,000
//                         files each), blob-1GiB.bin; see run-gui-bench.sh
#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/frmConnect.h"
#include "engine/Engine.h"
#include "mainwindow/Composition.h"
#include "mainwindow/FolderComparison.h"
#include "mainwindow/LocalPane.h"
#include "mainwindow/frmMain.h"
#include "ui/ListControl.h"

namespace {

// Drives the main window through its own handlers, as a person's clicks would, and prints how long
// the results take to show. Everything runs on one thread: runUntil turns the event loop until a
// condition holds, and the engine's work, the timers and the paints all happen inside it.
// BenchForm and PaintWatch stamp the arrival and the painting of a listing on one shared clock, so
// their times can be subtracted. The sections run in order and build on each other, since the
// cache and the selection carry over.
double ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

// Reads one field of Linux's process status, such as "VmRSS:    51200 kB": stol skips the blanks
// and stops before the unit, giving 51200. The colon in the prefix keeps a longer field name from
// matching. Returns -1 when the field is absent.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// Answers the window's questions at once, since a real message box would wait for a person and
// stall the run. The prompt is printed so that an unexpected one is seen.
class Services : public runtime::Services {
public:
    runtime::MsgResult MsgBox(const std::string& prompt, runtime::MsgButtons buttons, runtime::MsgIcon,
                              const std::optional<std::string>&) override {
        std::printf("  box: %s\n", prompt.c_str());
        return buttons == runtime::MsgButtons::YesNo ? runtime::MsgResult::No : runtime::MsgResult::Ok;
    }
    std::string InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
    // What is saved under this name is discarded by the system, so disk speed stays out of the
    // download figure.
    std::optional<std::string> ShowSave(const std::string&, bool) override { return std::string("/dev/null"); }
};

// Notes when the engine first reaches for the list after being armed: the first entry of
// a listing that has arrived.
class BenchForm : public mainwindow::frmMain {
public:
    using frmMain::frmMain;
    // Started once in main and read for clicks, arrivals and paints alike; restarting it would
    // make earlier stamps useless.
    QElapsedTimer clock;
    qint64 firstTouch = -1;
    bool armed = false;
    runtime::ListView& lvListView() override {
        // Only the first call after arming is stamped. The value is not reset, so arming again
        // later would keep the old time.
        if (armed && firstTouch < 0) firstTouch = clock.nsecsElapsed();
        return frmMain::lvListView();
    }
};

// Paint events of a widget, timed.
class PaintWatch : public QObject {
public:
    // The clock is held by reference and must outlive this object.
    PaintWatch(QWidget* widget, QElapsedTimer& clock) : m_clock(clock) { widget->installEventFilter(this); }
    std::function<bool()> when;   // a paint counts once this holds
    qint64 painted = -1;
    bool eventFilter(QObject*, QEvent* event) override {
        // Stamped as the paint event reaches the widget. Paints that come before the condition
        // holds, such as those of the old list, are ignored.
        if (event->type() == QEvent::Paint && painted < 0 && when && when()) painted = m_clock.nsecsElapsed();
        // False lets the event go on to the widget, which still has to paint itself.
        return false;
    }

private:
    QElapsedTimer& m_clock;
};

// Returns true as soon as done() holds and false once the time is up. The condition is tested
// before the deadline, so one that already holds succeeds even with no time left.
bool runUntil(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
        return 2;
    }
    QTemporaryDir settingsDir;   // never the user's settings
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    const QString address = QString::fromLocal8Bit(argv[1]);

    engine::Engine engine(engine::defaultInternetApi());
    Services services;
    BenchForm form(nullptr, &services);
    mainwindow::Composition parts(engine, form);
    form.setModalRunner([&](QDialog& dialog) {
        if (auto* connect = qobject_cast<dialogs::frmConnect*>(&dialog)) {
            connect->txtURL().setText(address);
            connect->cmdOK().click();
        }
    });
    form.Form_Load();
    form.resize(900, 700);
    form.show();
    runUntil([&] { return form.isVisible(); }, 5000);
    QTreeView& report = form.listControl().reportView();
    form.clock.start();

    auto idle = [&](int seconds) { return runUntil([&] { return engine.isIdle(); }, seconds * 1000); };
    auto connect = [&] {
        form.tbToolBar_ButtonClick(QStringLiteral("Connect"));
        return idle(60) && form.tvTreeView().Item("root");
    };
    auto show = [&](const std::string& key) {
        runtime::Node* node = form.tvTreeView().Item(key);
        if (!node) return false;
        form.tvTreeView().setSelectedItem(node);
        form.tvTreeView_NodeClick(node);
        return idle(120);
    };

    // 1. The listing of 100,000 entries.
    if (!connect()) return std::fprintf(stderr, "connect failed\n"), 1;
    runtime::Node* big = form.tvTreeView().Item("big/");
    if (!big) return std::fprintf(stderr, "no big/ on the server\n"), 1;
    PaintWatch paints(report.viewport(), form.clock);
    paints.when = [&] { return form.listControl().model().rowCount() >= 100000; };
    form.tvTreeView().setSelectedItem(big);
    const qint64 clicked = form.clock.nsecsElapsed();
    form.tvTreeView_NodeClick(big);
    form.armed = true;
    if (!idle(120) || !runUntil([&] { return paints.painted >= 0; }, 10000))
        return std::fprintf(stderr, "the listing was not shown\n"), 1;
    form.armed = false;
    std::printf("listing of %d entries: shown %.1f ms after its arrival (%.1f ms after the click, transfer "
                "included); RSS %.1f MB, peak %.1f MB\n",
                form.lvListView().Count(), ms(paints.painted - form.firstTouch), ms(paints.painted - clicked),
                statusKb("VmRSS") / 1024.0, statusKb("VmHWM") / 1024.0);

    // 1b. The same 100,000 entries sorted, as a click on a column header does it.
    {
        QElapsedTimer sortClock;
        double took[3] = {};
        const int columns[3] = {0, 1, -1};
        for (int i = 0; i < 3; ++i) {
            sortClock.start();
            form.listControl().sortBy(columns[i], Qt::AscendingOrder);
            took[i] = sortClock.nsecsElapsed() / 1e6;
        }
        std::printf("sorting those entries: by name %.1f ms, by size %.1f ms, back to the listing's order %.1f ms\n",
                    took[0], took[1], took[2]);
    }

    // 2. 10,000 files shown from a cache of 100,000 records (a new Connect empties it).
    if (!connect() || !show("cache/")) return std::fprintf(stderr, "no cache/ on the server\n"), 1;
    for (int i = 0; i < 10; ++i)
        if (!show("cache/d" + std::to_string(i) + "/")) return std::fprintf(stderr, "cache/d%d failed\n", i), 1;
    runtime::Node* d3 = form.tvTreeView().Item("cache/d3/");
    PaintWatch cachePaints(report.viewport(), form.clock);
    cachePaints.when = [&] {
        return form.listControl().model().rowCount() == 10000 && form.tvTreeView().SelectedItem() == d3;
    };
    form.tvTreeView().setSelectedItem(d3);
    const qint64 before = form.clock.nsecsElapsed();
    form.tvTreeView_NodeClick(d3);
    const qint64 filled = form.clock.nsecsElapsed();
    runUntil([&] { return cachePaints.painted >= 0; }, 10000);
    std::printf("cached directory of %d files from a cache of about 100,000 records: %.1f ms to fill, %.1f ms "
                "until painted\n",
                form.lvListView().Count(), ms(filled - before), ms(cachePaints.painted - before));

    // 2b. Compare Directories on two folders of 10,000 files: 99 in 100 names on both
    //     sides, every tenth local file of another size, 100 files only local.
    {
        // On the tmpfs the server's tree is on, where run-gui-bench.sh puts it.
        const QByteArray shm = qgetenv("BENCH_LOCAL_DIR");
        QTemporaryDir localDir(shm.isEmpty() ? QDir::tempPath() + QStringLiteral("/tarnwick-compare-XXXXXX")
                                             : QString::fromLocal8Bit(shm) + QStringLiteral("/tarnwick-compare-XXXXXX"));
        for (int i = 0; i < 10000; ++i) {
            if (i % 100 == 99) continue;
            char name[32];
            std::snprintf(name, sizeof name, "/f%05d.bin", i);
            std::ofstream((localDir.path().toStdString() + name), std::ios::binary) << std::string(i % 10 == 0 ? 1 : 0, 'x');
        }
        for (int i = 0; i < 100; ++i) std::ofstream(localDir.path().toStdString() + "/local" + std::to_string(i) + ".bin");
        form.menuItem(QStringLiteral("mnuViewLocal"))->trigger();
        mainwindow::LocalPane& pane = form.localPane();
        QTreeView& localReport = pane.listControl().reportView();
        auto marked = [&] { return form.comparison().active() && form.comparison().of("f00010.bin") != nullptr; };

        if (!show("cache/d2/")) return 1;
        form.menuItem(QStringLiteral("mnuViewCompare"))->trigger();
        const qint64 asked = form.clock.nsecsElapsed();
        pane.setFolder(localDir.path());
        form.comparison().clear();   // the marks painted are this folder's
        PaintWatch localPaints(localReport.viewport(), form.clock);
        qint64 localListed = -1;
        QObject::connect(&pane, &mainwindow::LocalPane::folderListed, [&] {
            if (localListed < 0) localListed = form.clock.nsecsElapsed();
        });
        localPaints.when = [&] { return pane.listed() && marked(); };
        runUntil([&] { return localPaints.painted >= 0; }, 20000);
        std::printf("local folder of %d files beside the server's %d: read, listed and compared %.1f ms after it "
                    "was asked for, marks painted %.1f ms later\n",
                    pane.list().Count(), form.lvListView().Count(), ms(localListed - asked),
                    ms(localPaints.painted - localListed));

        form.comparison().clear();
        PaintWatch comparePaints(report.viewport(), form.clock);
        comparePaints.when = [&] {
            return form.listControl().model().rowCount() == 10000 && form.tvTreeView().SelectedItem() == d3 && marked();
        };
        form.tvTreeView().setSelectedItem(d3);
        const qint64 shown = form.clock.nsecsElapsed();
        form.tvTreeView_NodeClick(d3);
        runUntil([&] { return comparePaints.painted >= 0; }, 10000);
        QElapsedTimer alone;
        alone.start();
        form.comparison().compare(pane.entries(), parts.commands().ShownEntries());
        const double compareOnly = alone.nsecsElapsed() / 1e6;
        std::printf("cached directory of %d files shown beside the local folder, compared and painted with its marks: "
                    "%.1f ms (the comparison and marks alone: %.1f ms; %s)\n",
                    form.lvListView().Count(), ms(comparePaints.painted - shown), compareOnly,
                    form.comparison().summary().toStdString().c_str());
        form.menuItem(QStringLiteral("mnuViewCompare"))->trigger();
        form.menuItem(QStringLiteral("mnuViewLocal"))->trigger();
        // The pane leaves the folder before its 10,000 files are removed.
        pane.setFolder(QDir::homePath());
        runUntil([&] { return pane.listed(); }, 5000);
    }

    // 3. Event-loop latency during a 1 GiB download.
    if (!show("root")) return 1;
    runtime::ListItem* blob = nullptr;
    for (int i = 1; i <= form.lvListView().Count(); ++i)
        if (form.lvListView().Item(i).Text() == "blob-1GiB.bin") blob = &form.lvListView().Item(i);
    if (!blob) return std::fprintf(stderr, "no blob-1GiB.bin on the server\n"), 1;
    form.lvListView_ItemClick(blob);
    std::vector<double> late;
    QElapsedTimer tick;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        late.push_back(std::max(0.0, ms(tick.nsecsElapsed()) - 5.0));
        tick.restart();
    });
    const qint64 start = form.clock.nsecsElapsed();
    form.tbToolBar_ButtonClick(QStringLiteral("Download"));
    tick.start();
    timer.start(5);
    idle(600);
    timer.stop();
    const double seconds = ms(form.clock.nsecsElapsed() - start) / 1000.0;
    std::sort(late.begin(), late.end());
    auto at = [&](double q) { return late.empty() ? 0.0 : late[std::min(late.size() - 1, std::size_t(q * late.size()))]; };
    std::printf("1 GiB download: %.2f s (%.0f MB/s), status \"%s\"; event-loop lateness over %zu ticks: p50 %.2f ms, "
                "p99 %.2f ms, max %.2f ms\n",
                seconds, 1024.0 / seconds, form.panelText(1).c_str(), late.size(), at(0.5), at(0.99),
                late.empty() ? 0.0 : late.back());
    form.close();
    return 0;
}
