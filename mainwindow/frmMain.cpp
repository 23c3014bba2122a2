// The main window: construction of its controls, menus and toolbar, startup and shutdown.
// Its layout is frmMainLayout.cpp, its command routing frmMainCommands.cpp and the
// engine's port frmMainPort.cpp.
#include "mainwindow/NameEncodingMenu.h"
#include "mainwindow/frmMain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "mainwindow/FolderComparison.h"
#include "mainwindow/LocalPane.h"
#include "mainwindow/MessageLog.h"
#include "mainwindow/frmMainShared.h"
#include "mainwindow/PaneActions.h"
#include "ui/Control.h"
#include "ui/ListControl.h"
#include "ui/PasswordStore.h"
#include "ui/QtServices.h"
#include "ui/SecurityBadge.h"
#include "ui/Settings.h"
#include "ui/SplitterHandle.h"
#include "ui/StatusBar.h"
#include "ui/TitleLabel.h"
#include "ui/TreeControl.h"
#include "ui/Twips.h"
#include "resources/Art.h"
#include "runtime/RuntimeError.h"

namespace mainwindow {

using namespace form;

namespace {

using kit::heightOf;
using kit::leftOf;
using kit::moveControl;
using kit::topOf;
using kit::widthOf;

// The toolbar: key, picture, tool tip; an empty key is a separator.
struct ToolbarEntry {
    // The key does three jobs: it becomes the action's object name, the text toolbarButton
    // searches for, and the argument tbToolBar_ButtonClick receives. Changing one here means
    // changing the lookups of "Stop", "Rename", "Delete" and "CreateDir" too.
    const char* key;
    int picture;
    const char* toolTip;
    // True puts the button into the exclusive group of checkable view buttons.
    bool group;
};
// Table order is button order. buildToolbar creates the actions from this table and SetupToolbar
// walks it again, looking each one up by key, so both must go on reading the same entries.
constexpr ToolbarEntry ToolbarEntries[] = {
    {"Connect", 1, "Connect to FTP server", false},
    {"Stop", 14, "Stop", false},
    {"", 0, "", false},
    {"UpDir", 2, "Up One Level", false},
    {"", 0, "", false},
    {"Download", 3, "Download", false},
    {"Upload", 4, "Upload", false},
    {"", 0, "", false},
    {"CreateDir", 5, "Create Directory", false},
    {"Delete", 6, "Delete", false},
    {"Rename", 7, "Rename File", false},
    {"", 0, "", false},
    {"Large", 8, "Large Icons", true},
    {"Small", 9, "Small Icons", true},
    {"List", 10, "List View", true},
    {"Report", 11, "Report View", true},
    {"", 0, "", false},
    {"Options", 12, "", false},
    {"Help", 13, "", false},
};

// The number and description of any failure, as the error boxes show them.
std::pair<std::int32_t, std::string> describe(const std::exception& e) {
    // A RuntimeError brings its own number. Any other exception has none, so it is shown under the
    // InvalidArgument number with its what() text.
    if (const auto* r = dynamic_cast<const runtime::RuntimeError*>(&e)) return {r->Number(), r->Description()};
    return {static_cast<std::int32_t>(runtime::ErrorNumber::InvalidArgument), e.what()};
}

// Twips to pixels for a window edge or size; a value no screen can show is rejected.
int windowPixels(float twips, bool horizontal) {
    // A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips: 6500 twips give 433.33, which
    // rounds to 433 pixels. The two axes may have different resolutions, hence the flag.
    const double px = horizontal ? twips * kit::Twips::dpiX() / kit::TwipsPerInch
                                 : twips * kit::Twips::dpiY() / kit::TwipsPerInch;
    // This has to come before the rounding: NaN, infinity or a huge number has no meaningful
    // integer result, while anything within a million fits an int. Negative values pass, because a
    // window edge may lie left of or above the origin; the size setters reject them themselves.
    if (!std::isfinite(px) || std::fabs(px) > 1'000'000)
        throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    return static_cast<int>(std::lround(px));
}

}  // namespace

// The order of the build steps matters. buildControls creates the tool bar that buildToolbar fills
// and the message log that setCommands hands on, and setCommands ends in a state update that looks
// up toolbar buttons and menu items by name, so it comes after all of them.
frmMain::frmMain(FormCommands* commands, runtime::Services* services, QWidget* parent)
    : QMainWindow(parent), m_commands(commands), m_runModal([](QDialog& dialog) { dialog.exec(); }) {
    // Services passed in stay the caller's and must outlive the window. Without them the window
    // creates and owns a set, so m_services is set either way and reportError can use it
    // unchecked.
    if (!services) {
        m_ownServices = std::make_unique<kit::QtServices>();
        m_ownServices->setParentWindow(this);
        services = m_ownServices.get();
    }
    m_services = services;
    m_ownPasswordStore = std::make_unique<kit::SecretServiceStore>();
    m_passwordStore = m_ownPasswordStore.get();
    m_connectDefaults.server = QString::fromLatin1(dialogs::DefaultPublicServer);
    m_connectDefaults.guestPassword = QString::fromLatin1(dialogs::DefaultGuestPassword);

    setWindowTitle(AppTitle);
    setWindowIcon(art::appIcon());
    buildControls();
    buildToolbar();
    buildMenus();
    m_paneActions = new PaneActions(*this);
    setCommands(commands);
    // The size the window was designed at; Form_Load replaces it with the stored one.
    resize(kit::Twips::size(8145, 4410));
}

frmMain::~frmMain() {
    // Destroying the controls can make their models signal once more, and updateCommandStates
    // would then reach into a list control that is half gone. Cutting the stored connections first
    // prevents that.
    for (const auto& connection : m_commandStatesWatched) disconnect(connection);   // the controls' models go too
    // The controls show m_tree and m_list: they go first, while both still exist (Qt
    // would otherwise delete them as children after the members are gone).
    delete m_client;
    m_client = nullptr;
    m_treeControl = nullptr;
    m_listControl = nullptr;
}

// Replaces the runner set by the constructor, which blocks in QDialog::exec() until the dialog is
// closed.
void frmMain::setModalRunner(ModalRunner runner) { m_runModal = std::move(runner); }

// Null is accepted and leaves the window without an engine, which is why users of m_commands such
// as Form_Load and Form_Unload test it first. With an engine, its busy reports arrive in
// operationRunning and its protocol trace goes to the message log.
void frmMain::setCommands(FormCommands* commands) {
    m_commands = commands;
    if (m_commands) {
        m_commands->setBusyObserver([this](bool busy) { operationRunning(busy); });
        m_commands->setProtocolTrace(m_messageLog->sink());
    }
    // Puts the window into the idle state, with Stop disabled, whatever the previous commands
    // object last reported.
    operationRunning(false);
}

// Called with true when the engine gets busy and with false when it is done. The follow-up work at
// the end goes through zero-length timers, so it runs from the event loop after the engine's
// current call has returned.
void frmMain::operationRunning(bool running) {
    if (m_stopItem) m_stopItem->setEnabled(running);
    if (QAction* button = toolbarButton(QStringLiteral("Stop"))) button->setEnabled(running);
    updateCommandStates();
    if (running && m_startFolder) m_startFolder->connecting = true;
    if (!running && m_localPane) remoteFolderShown();
    // After the engine's step has ended, once the listing counts as listed.
    if (!running && m_startFolder) QTimer::singleShot(0, this, [this] { openStartFolderStep(); });
    // The exchange reads and clears the request in one go, so the focus moves once per request.
    // While an operation is running the short circuit skips the exchange, and the request stays
    // pending until the end.
    if (!running && std::exchange(m_focusTreeWhenListed, false)) {
        // After the engine's step has ended: the person goes on from the server's node.
        QTimer::singleShot(0, this, [this] {
            // The tree is tested when the timer fires, not when it is set, since the nodes may
            // have gone in between; front() on an empty list would be undefined.
            if (m_tree.Roots().empty()) return;
            // A selection that already exists is kept; the first root is chosen only when there is
            // none.
            if (!m_tree.SelectedItem()) m_tree.setSelectedItem(m_tree.Roots().front());
            m_treeControl->setFocus(Qt::OtherFocusReason);
        });
    }
}

// The actions are looked up on the first call and cached from then on. That call must come after
// buildToolbar and buildMenus: an action not found would be cached as null and dereferenced in the
// loops below.
void frmMain::updateCommandStates() {
    if (m_fileCommands.empty()) {
        for (const char* name : {"mnuRename", "mnuDeleteFile"}) m_fileCommands.push_back(menuItem(QString::fromLatin1(name)));
        for (const char* key : {"Rename", "Delete"}) m_fileCommands.push_back(toolbarButton(QString::fromLatin1(key)));
        m_directoryCommands = {menuItem(QStringLiteral("mnuCreateDir")), menuItem(QStringLiteral("mnuRemoveDir")),
                               toolbarButton(QStringLiteral("CreateDir"))};
    }
    // Tree nodes stand for having a remote directory to act in, and the file commands need a
    // selected list row on top. With a filled tree and nothing selected, Create Directory is
    // enabled while Rename and Delete are not.
    const bool directory = m_tree.Count() > 0;
    const bool file = directory && m_listControl->iconView().selectionModel()->hasSelection();
    for (QAction* action : m_fileCommands) action->setEnabled(file);
    for (QAction* action : m_directoryCommands) action->setEnabled(directory);
}

// ---- construction ----

void frmMain::buildControls() {
    m_client = new QWidget(this);
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    // The tool bar is a plain child of the client area, not added through addToolBar, so
    // QMainWindow does not place it; the form's own layout has to.
    m_toolBar = new QToolBar(m_client);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(art::ToolPictureSize, art::ToolPictureSize));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    m_titles = new QWidget(m_client);
    const QString titleTexts[2] = {QStringLiteral(" TreeView:"), QStringLiteral(" ListView:")};
    // Left, top, width and height of the two titles in design units. The first ends at 2016 and
    // the second starts at 2078, which leaves a gap of 62 between them.
    const double titlePlaces[2][4] = {{0, 12, 2016, 270}, {2078, 12, 3216, 270}};
    for (int i = 0; i < 2; ++i) {
        // The tree's title names the server, the list's a path: a path keeps its tail.
        auto* label = new kit::TitleLabel(titleTexts[i], i == 0 ? Qt::ElideRight : Qt::ElideLeft, m_titles);
        // Without this the label would not paint the grey Window colour set below, and the white
        // text would stand on the parent's background.
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        label->setFont(kit::designFont());
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        moveControl(*label, titlePlaces[i][0], titlePlaces[i][1], titlePlaces[i][2], titlePlaces[i][3]);
        m_titleLabels[static_cast<std::size_t>(i)] = label;
    }
    m_securityBadge = new kit::SecurityBadge(m_titles);
    m_securityBadge->hide();

    // The handle lies under tree and list; only the gap between them shows it.
    m_splitter = new kit::SplitterHandle(m_client);
    // The handle spans 1965 to 2115, the tree ends at 2010 and the list starts at 2055, so a strip
    // 45 wide stays uncovered. It must be created before both, because later siblings are stacked
    // above earlier ones.
    moveControl(*m_splitter, 1965, 705, 150, 3465);
    m_treeControl = new kit::TreeControl(m_tree, m_client);
    moveControl(*m_treeControl, 0, 705, 2010, 3360);
    m_listControl = new kit::ListControl(m_list, m_client);
    moveControl(*m_listControl, 2055, 705, 3210, 3360);

    // Created after tree and list, so it lies above them when it is shown. It starts hidden, at
    // 5400, to the right of the list's edge at 5265.
    m_splitterBar = new QWidget(m_client);
    m_splitterBar->setAutoFillBackground(true);
    QPalette grey = m_splitterBar->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    m_splitterBar->setPalette(grey);
    moveControl(*m_splitterBar, 5400, 705, 72, 3360);
    m_splitterBar->hide();

    m_statusBar = new kit::StatusBar({{QStringLiteral("Status"), 1440},
                                      {QStringLiteral("Received:"), 850},
                                      {QString(), 1440},
                                      {QStringLiteral("Sent:"), 500},
                                      {QString(), 1440},
                                      {QString(), 1440},
                                      {QString(), 3000}},
                                     m_client);
    m_messageLog = new MessageLog(m_client);
    m_messageLog->hide();

    m_progress = new QProgressBar(m_client);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->hide();

    setTabOrder(m_treeControl, &m_listControl->reportView());
    // The handle reports positions as double while the form's mouse handlers take float, so the
    // three lambdas narrow the coordinates on the way.
    connect(m_splitter, &kit::SplitterHandle::mouseDown, this,
            [this](int b, int s, double x, double y) { imgSplitter_MouseDown(b, s, float(x), float(y)); });
    connect(m_splitter, &kit::SplitterHandle::mouseMove, this,
            [this](int b, int s, double x, double y) { imgSplitter_MouseMove(b, s, float(x), float(y)); });
    connect(m_splitter, &kit::SplitterHandle::mouseUp, this,
            [this](int b, int s, double x, double y) { imgSplitter_MouseUp(b, s, float(x), float(y)); });
    connect(m_statusBar, &kit::StatusBar::panelsMoved, this, &frmMain::Form_Paint);
    connect(m_treeControl, &kit::TreeControl::nodeClick, this, &frmMain::tvTreeView_NodeClick);
    connect(m_listControl, &kit::ListControl::itemClick, this, &frmMain::lvListView_ItemClick);
    connect(m_listControl, &kit::ListControl::dblClick, this, &frmMain::lvListView_DblClick);
    connect(&m_listControl->model(), &kit::ListModel::viewModeChanged, this, &frmMain::showViewMode);
    // What the commands can act on changes with the list's selection and the tree's nodes.
    QAbstractItemModel* treeItems = m_treeControl->QAbstractItemView::model();
    // These connections are kept because the destructor has to cut them. Resets and removals are
    // watched besides the selection itself, since a selection model clears itself on a model reset
    // without emitting selectionChanged, and the file commands would stay enabled with nothing
    // selected.
    m_commandStatesWatched = {
        connect(m_listControl->iconView().selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &frmMain::updateCommandStates),
        connect(&m_listControl->model(), &QAbstractItemModel::modelReset, this, &frmMain::updateCommandStates),
        connect(&m_listControl->model(), &QAbstractItemModel::rowsRemoved, this, &frmMain::updateCommandStates),
        connect(treeItems, &QAbstractItemModel::rowsInserted, this, &frmMain::updateCommandStates),
        connect(treeItems, &QAbstractItemModel::rowsRemoved, this, &frmMain::updateCommandStates),
        connect(treeItems, &QAbstractItemModel::modelReset, this, &frmMain::updateCommandStates)};
    // The list's order is kept as soon as it is chosen, and restored by Form_Load.
    connect(m_listControl, &kit::ListControl::sortChanged, this, [](int column, Qt::SortOrder order) {
        passOver([&] {
            kit::SaveSetting(AppTitle, SettingsSection, QStringLiteral("ListSortColumn"), QString::number(column));
            // Stored as 1 for descending and 0 for ascending; restoreListOrder reads the same two
            // values, so both must change together.
            kit::SaveSetting(AppTitle, SettingsSection, QStringLiteral("ListSortOrder"),
                             QString::number(order == Qt::DescendingOrder ? 1 : 0));
        });
    });
    watchDragAndDrop();
}

void frmMain::buildToolbar() {
    // The group allows one checked view button at a time. It starts with Report, matching the item
    // that buildMenus checks in the View menu.
    m_viewButtons = new QActionGroup(this);
    m_viewButtons->setExclusive(true);
    for (const auto& entry : ToolbarEntries) {
        if (!*entry.key) {
            m_toolBar->addSeparator();
            continue;
        }
        const QString key = QString::fromLatin1(entry.key);
        // No text, so a button without a tool tip shows none.
        auto* action = new QAction(art::toolbarIcon(entry.picture), QString(), this);
        // The key is stored twice: as the object name, for findChild, and as data, which
        // toolbarButton and the click handler below read. The menu items' names begin with "mnu",
        // so the two sets do not collide in a search by name.
        action->setObjectName(key);
        action->setData(key);
        action->setToolTip(QString::fromLatin1(entry.toolTip));
        if (key == QLatin1String("Options")) action->setWhatsThis(QStringLiteral("Show Options dialog"));
        if (entry.group) {
            action->setCheckable(true);
            action->setChecked(key == QLatin1String("Report"));
            m_viewButtons->addAction(action);
        }
        m_toolBar->addAction(action);
        // The tool bar creates the button widget when the action is added, so this lookup has to
        // follow addAction.
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action))) {
            // The buttons carry no text, so a screen reader needs a name from here. "Options" and
            // "Help" have an empty tool tip and fall back to their key.
            button->setAccessibleName(entry.toolTip[0] ? QString::fromLatin1(entry.toolTip) : key);
            // Raised buttons until Form_Load makes the toolbar flat.
            button->setAutoRaise(false);
        }
    }
    // One connection serves the whole tool bar, with the key in the action's data telling the
    // buttons apart. An action without a key is ignored.
    connect(m_toolBar, &QToolBar::actionTriggered, this, [this](QAction* action) {
        const QString key = action->data().toString();
        if (!key.isEmpty()) tbToolBar_ButtonClick(key);
    });
}

void frmMain::buildMenus() {
    // Adds an item, connects it to a member function without parameters, and returns it so that
    // the caller can add a shortcut or a check mark. The object name is what menuItem finds the
    // item by later.
    auto item = [this](QMenu* menu, const char* name, const QString& caption, void (frmMain::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(QString::fromLatin1(name)); };

    QMenu* remote = menuBar()->addMenu(QStringLiteral("&Remote System"));
    remote->setObjectName(QStringLiteral("mnuRemSys"));
    // Connect has a shortcut of its own: Alt+R then C reaches Close, which shares its key.
    item(remote, "mnuConnect", QStringLiteral("&Connect..."), &frmMain::mnuConnect_Click)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    item(remote, "mnuSiteManager", QStringLiteral("Site &Manager..."), &frmMain::mnuSiteManager_Click);
    m_stopItem = item(remote, "mnuStop", QStringLiteral("&Stop"), &frmMain::mnuStop_Click);
    // The item is disabled while nothing runs, and a disabled action's shortcut does not fire, so
    // Escape triggers Stop only during an operation.
    m_stopItem->setShortcut(QKeySequence(Qt::Key_Escape));
    item(remote, "mnuRefresh", QStringLiteral("Re&fresh"), &frmMain::mnuRefresh_Click)->setShortcut(QKeySequence(Qt::Key_F5));
    separator(remote, "mnuRSBar0");
    item(remote, "mnuRename", QStringLiteral("Re&name File..."), &frmMain::mnuRename_Click);
    item(remote, "mnuDeleteFile", QStringLiteral("&DeleteFile"), &frmMain::mnuDeleteFile_Click);
    separator(remote, "mnuRSBar1");
    item(remote, "mnuCreateDir", QStringLiteral("C&reate Directory..."), &frmMain::mnuCreateDir_Click);
    item(remote, "mnuRemoveDir", QStringLiteral("Remo&ve Directory"), &frmMain::mnuRemoveDir_Click);
    separator(remote, "mnuRSBar2");
    item(remote, "mnuFileClose", QStringLiteral("&Close"), &frmMain::mnuFileClose_Click);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("mnuEdit"));
    item(tools, "mnuDownLoad", QStringLiteral("&Download File"), &frmMain::mnuDownLoad_Click);
    item(tools, "mnuUpload", QStringLiteral("&Upload File"), &frmMain::mnuUpload_Click);
    addQueueMenuItems(*tools);
    separator(tools, "mnuEditBar0");
    item(tools, "mnuOptions", QStringLiteral("&Options"), &frmMain::mnuOptions_Click);
    item(tools, "mnuPreferences", QStringLiteral("&Preferences..."), &frmMain::mnuPreferences_Click);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    m_viewToolbar = item(view, "mnuViewToolbar", QStringLiteral("&Toolbar"), &frmMain::mnuViewToolbar_Click);
    m_viewToolbar->setCheckable(true);
    m_viewToolbar->setChecked(true);
    m_viewStatusBar = item(view, "mnuViewStatusBar", QStringLiteral("Status &Bar"), &frmMain::mnuViewStatusBar_Click);
    m_viewStatusBar->setCheckable(true);
    m_viewStatusBar->setChecked(true);
    m_viewMessageLog = item(view, "mnuViewMessageLog", QStringLiteral("Message L&og"), &frmMain::mnuViewMessageLog_Click);
    // Left unchecked because the log starts hidden; Form_Load checks it when the stored setting
    // asks for the log.
    m_viewMessageLog->setCheckable(true);
    addQueueViewItem(*view);
    addLocalMenuItems(*view, *tools);
    separator(view, "mnuViewBar0");
    // The four view items switch the list's view like the toolbar's view buttons, so the
    // view modes can be reached from the keyboard too.
    m_viewModeItems = new QActionGroup(this);
    // The position in this array is the mode number passed to mnuListViewMode_Click and compared
    // with runtime::ListView::Report below, so the captions must keep the order of those
    // constants.
    const QString modeCaptions[4] = {QStringLiteral("Lar&ge Icons"), QStringLiteral("S&mall Icons"),
                                     QStringLiteral("&List"), QStringLiteral("&Details")};
    for (int i = 0; i < 4; ++i) {
        QAction* action = view->addAction(modeCaptions[i]);
        action->setObjectName(QStringLiteral("mnuListViewMode(%1)").arg(i));
        action->setCheckable(true);
        action->setChecked(i == runtime::ListView::Report);
        m_viewModeItems->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { mnuListViewMode_Click(i); });
        m_listViewMode[static_cast<std::size_t>(i)] = action;
    }
    separator(view, "mnuViewBar1");
    // A function is passed instead of the pointer, so the menu sees the commands object of the
    // moment, even after a later setCommands.
    addNameEncodingMenu(view, [this] { return m_commands; });

    // Up one level from the keyboard, as file managers do it.
    auto* up = new QAction(this);
    up->setObjectName(QStringLiteral("keyUpOneLevel"));
    up->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)});
    connect(up, &QAction::triggered, this, [this] { passOver([&] { UpOneLevel(); }); });
    // The action sits in no menu, and a shortcut works only for an action that belongs to a
    // widget. Adding it to the window is what makes the two key sequences live.
    addAction(up);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    item(help, "mnuHelpAbout", QStringLiteral("&About "), &frmMain::mnuHelpAbout_Click);
}

// Searches the tool bar's actions by key and skips separators, which carry none. An unknown key
// gives null; operationRunning tests for that, while updateCommandStates and SetupToolbar rely on
// keys from the table.
QAction* frmMain::toolbarButton(const QString& key) const {
    for (QAction* action : m_toolBar->actions())
        if (!action->isSeparator() && action->data().toString() == key) return action;
    return nullptr;
}

// Searches the window's whole object tree by object name, so names must be unique among its
// actions. A name that does not exist gives null.
QAction* frmMain::menuItem(const QString& name) const { return findChild<QAction*>(name); }
QMenu* frmMain::menu(const QString& name) const { return findChild<QMenu*>(name); }

// ---- startup and shutdown ----

void frmMain::setWindowLeft(float twips) { move(windowPixels(twips, true), frameGeometry().y()); }
// move() positions the frame, not the area inside it, so the other coordinate is taken from
// frameGeometry(). Taking it from geometry() would shift the window by the frame's thickness on
// each call.
void frmMain::setWindowTop(float twips) { move(frameGeometry().x(), windowPixels(twips, false)); }

void frmMain::setWindowWidth(float twips) {
    const int outer = windowPixels(twips, true);
    if (outer < 0) throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    // Width and height arrive in separate calls, so the one not being set is taken from the
    // pending size if there is one. In Form_Load at 96 dpi, 6500 by 6500 twips give a width of 433
    // first, and the height call then keeps that 433 and makes 433 by 433 pending.
    m_pendingOuterSize = QSize(outer, m_pendingOuterSize ? m_pendingOuterSize->height() : frameGeometry().height());
    applyOuterSize();
}

void frmMain::setWindowHeight(float twips) {
    const int outer = windowPixels(twips, false);
    if (outer < 0) throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    m_pendingOuterSize = QSize(m_pendingOuterSize ? m_pendingOuterSize->width() : frameGeometry().width(), outer);
    applyOuterSize();
}

// Width and Height are the outer size. The frame is known only once the window manager has
// framed the window, so the size is applied again when the frame first shows up.
void frmMain::applyOuterSize() {
    // resize() sets the size inside the frame, so the frame's share is subtracted: a pending 433
    // by 433 with a frame adding 2 and 30 pixels gives 431 by 403. A size smaller than the frame
    // is held at zero.
    if (!m_pendingOuterSize) return;
    const QSize frame = frameGeometry().size() - geometry().size();
    resize((*m_pendingOuterSize - frame).expandedTo(QSize(0, 0)));
    // A zero difference means the frame is not there yet. The size then stays pending, and event()
    // applies it again once the frame appears.
    if (!frame.isNull()) m_pendingOuterSize.reset();
}

// A placement stored on another screen or at another scale may not fit this one: the
// window is made no larger than the screen's free area and moved into it, so its title
// and menu bar can be reached. A placement that fits is kept as stored.
void frmMain::fitIntoScreen() {
    // The pending size is preferred, because the window may not have taken its stored outer size
    // yet.
    QSize outer = m_pendingOuterSize ? *m_pendingOuterSize : frameGeometry().size();
    const QPoint at = frameGeometry().topLeft();
    // The screen is looked for under the window's middle, then under its top left corner, and the
    // primary screen is the last resort. With no screen at all the placement is left as it is.
    const QScreen* screen = QGuiApplication::screenAt(at + QPoint(outer.width() / 2, outer.height() / 2));
    if (!screen) screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The size is limited before the position: with a window larger than the area, the upper bound
    // passed to std::clamp would fall below the lower one, which is undefined.
    const QSize fitted = outer.boundedTo(area.size());
    // For a free area of 1920 by 1040 at the origin and a window of 433 by 433 stored at 1800,
    // 900, the upper limits are 1487 and 607, and the window moves there. Left plus width is used
    // because QRect::right() is one less.
    const int left = std::clamp(at.x(), area.left(), area.left() + area.width() - fitted.width());
    const int top = std::clamp(at.y(), area.top(), area.top() + area.height() - fitted.height());
    if (QPoint(left, top) != at) move(left, top);
    if (fitted != outer) {
        // The new size goes through the pending mechanism like a stored one, so it too is
        // corrected when the frame appears.
        m_pendingOuterSize = fitted;
        applyOuterSize();
    }
}

bool frmMain::event(QEvent* event) {
    // The base class handles the event first, so the geometries compared below already reflect it.
    const bool result = QMainWindow::event(event);
    if (m_pendingOuterSize && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::Show)) {
        // Until outer and inner size differ there is no frame to account for, and applying the
        // size again would gain nothing.
        if (frameGeometry().size() != geometry().size()) applyOuterSize();
    }
    return result;
}

// The four placement values come first, because fitIntoScreen needs the complete placement. The
// engine is started last, on a window that is set up. An exception at any step skips the remaining
// ones, InitInternet included, and is reported in a box.
void frmMain::Form_Load() {
    try {
        auto stored = [](const char* key, const char* fallback) {
            return kit::toSingle(kit::GetSetting(AppTitle, SettingsSection, QString::fromLatin1(key),
                                                 QString::fromLatin1(fallback)));
        };
        setWindowLeft(stored("MainLeft", "1000"));
        setWindowTop(stored("MainTop", "1000"));
        setWindowWidth(stored("MainWidth", "6500"));
        setWindowHeight(stored("MainHeight", "6500"));
        fitIntoScreen();
        SetupToolbar();
        SetupTreeView();
        SetupListViewHeader();
        restoreListOrder();
        loadQueueSettings();
        loadLocalSettings();
        if (kit::GetSetting(AppTitle, SettingsSection, QStringLiteral("MessageLog"), QStringLiteral("0")) == QLatin1String("1")) {
            // setChecked does not emit triggered, so the handler is called directly to bring the
            // log in line with the check mark.
            m_viewMessageLog->setChecked(true);
            mnuViewMessageLog_Click();
        }
        if (m_commands) m_commands->InitInternet();
    } catch (const std::exception& e) {
        const auto [number, description] = describe(e);
        reportError("frmMain", "Form_Load", number, description);
    }
}

void frmMain::SetupToolbar() {
    // Flip the flat look (the buttons start raised), and give every button its two
    // pictures: grey at rest, coloured under the mouse.
    for (const auto& entry : ToolbarEntries) {
        if (!*entry.key) continue;
        QAction* action = toolbarButton(QString::fromLatin1(entry.key));
        action->setIcon(art::toolbarIcon(entry.picture));
        // This toggles instead of setting, so it depends on the raised state buildToolbar leaves
        // behind and must run once per window; a second call would raise the buttons again.
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action)))
            button->setAutoRaise(!button->autoRaise());
    }
    m_toolBar->update();
}

void frmMain::SetupTreeView() {
    m_treeControl->setHotTracking(true);
    m_treeControl->setSingleExpand(true);
}

// Also a toggle: calling it twice restores the header's first look.
void frmMain::SetupListViewHeader() { m_listControl->setFlatHeader(!m_listControl->flatHeader()); }

void frmMain::restoreListOrder() {
    // With nothing stored the column is -1, which stands for no chosen column. Stored text that is
    // not a number becomes 0, since toInt returns 0 on failure.
    const int column = kit::GetSetting(AppTitle, SettingsSection, QStringLiteral("ListSortColumn"), QStringLiteral("-1")).toInt();
    const int order = kit::GetSetting(AppTitle, SettingsSection, QStringLiteral("ListSortOrder"), QStringLiteral("0")).toInt();
    m_listControl->sortBy(column, order == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void frmMain::Form_Unload() {
    // Drops a size still waiting for its frame, so that no move or resize event during shutdown
    // changes the window before its placement is saved.
    m_pendingOuterSize.reset();
    try {
        // The queue hears of the closing before its settings are saved and before the engine's
        // handles are closed.
        if (m_queueActions) m_queueActions->windowClosing();
        saveQueueSettings();
        rememberLocalFolder();
        if (m_commands) m_commands->CloseInternetHandles();
        // Every other loaded window, the last loaded first.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            QWidget* window = *it;
            // Closes visible dialogs other than this window. Top-level widgets of other kinds,
            // such as popup menus, and hidden dialogs are left alone.
            if (window != this && qobject_cast<QDialog*>(window) && window->isVisible()) window->close();
        }
        // A minimized window's geometry is not a placement to come back to, so the values stored
        // earlier are kept.
        if (!isMinimized()) {
            const QRect outer = frameGeometry();
            auto save = [](const char* key, double twips) {
                kit::SaveSetting(AppTitle, SettingsSection, QString::fromLatin1(key),
                                 kit::singleText(static_cast<float>(twips)));
            };
            // The outer frame is saved because the setters in Form_Load expect outer values. At 96
            // dpi a width of 433 pixels is stored as 6495 twips and comes back as 433, so the
            // window does not creep from one session to the next.
            save("MainLeft", kit::Twips::fromPixelsX(outer.x()));
            save("MainTop", kit::Twips::fromPixelsY(outer.y()));
            save("MainWidth", kit::Twips::fromPixelsX(outer.width()));
            save("MainHeight", kit::Twips::fromPixelsY(outer.height()));
        }
        kit::SaveSetting(AppTitle, SettingsSection, QStringLiteral("ViewMode"), QString::number(m_list.GetView()));
    } catch (const std::exception& e) {
        // A failure skips the saving steps after it but does not keep the window open, since
        // closeEvent accepts the event afterwards.
        const auto [number, description] = describe(e);
        reportError("frmMain", "Form_Unload", number, description);
    }
}

void frmMain::closeEvent(QCloseEvent* event) {
    // Runs before the event is accepted, while the window still has the geometry that is to be
    // saved.
    Form_Unload();
    event->accept();   // the unload is never cancelled
}

void frmMain::reportError(const char* module, const char* procedure, std::int32_t number,
                          const std::string& description) {
    // Gives three lines: the module, the procedure, and the number and description joined by " :
    // ".
    const std::string text = std::string("Error was occuring in ") + module + "\r\nProcedure: " + procedure + "\r\n" +
                             std::to_string(number) + " : " + description;
    m_services->MsgBox(text, runtime::MsgButtons::Ok, runtime::MsgIcon::Warning);
}

}  // namespace mainwindow
