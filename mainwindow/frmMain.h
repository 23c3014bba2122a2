// The main window: toolbar, menus, the strip with the two pane titles, the directory tree,
// the file list, the splitter between them and the status bar with its progress bar. It
// restores and stores its placement, routes every toolbar button, menu item, tree and list
// event to its command, and is the engine's port to the controls.
//
// Geometry is in twips throughout (kit::Twips converts). The toolbar, the titles strip and
// the status bar are docked by dock(); everything else is placed by SizeControls.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dialogs/frmConnect.h"
#include "engine/MainFormPort.h"
#include "mainwindow/FormCommands.h"
#include "sites/Site.h"
#include "mainwindow/QueueActions.h"
#include "ui/TitleLabel.h"
#include "runtime/ListView.h"
#include "runtime/Services.h"
#include "runtime/TreeView.h"

class QAction;
class QActionGroup;
class QDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QToolBar;

namespace kit {
class ListControl;
class PasswordStore;
class QtServices;
class SecurityBadge;
class SplitterHandle;
class StatusBar;
class TreeControl;
}  // namespace kit

namespace mainwindow {

class FolderComparison;
class LocalPane;
class MessageLog;
class PaneActions;

class frmMain : public QMainWindow, public engine::MainFormPort {
    Q_OBJECT
public:
    // commands may be set later (setCommands); services: nullptr shows real Qt dialogs.
    explicit frmMain(FormCommands* commands = nullptr, runtime::Services* services = nullptr,
                     QWidget* parent = nullptr);
    ~frmMain() override;

    void setCommands(FormCommands* commands);
    FormCommands* commands() const { return m_commands; }
    // The transfer queue's commands and its pane (frmMainQueue.cpp); either may be absent.
    void setQueueActions(QueueActions* actions) { m_queueActions = actions; }
    void setQueuePane(QWidget* pane);
    QWidget* queuePane() const { return m_queuePane; }
    void mnuViewQueue_Click();
    void mnuDownloadSelected_Click();
    void mnuDownloadDirectory_Click();
    void mnuUploadFiles_Click();
    void mnuUploadFolder_Click();
    // The local pane and what works between it and the server's panes (frmMainLocal.cpp).
    void mnuViewLocal_Click();
    void mnuLocalPlace_Click();
    void mnuViewCompare_Click();
    void mnuOnlyDifferences_Click();
    void mnuSyncBrowsing_Click();
    // The selection of the pane used last to the other side, through the queue.
    void mnuTransfer_Click();
    LocalPane& localPane() { return *m_localPane; }
    FolderComparison& comparison() { return *m_comparison; }
    bool localPaneShown() const;
    // The queue has written a file: the local pane reads its folder again when it shows it.
    void localFileArrived(const std::string& path);
    // What the Connect dialog shows when it opens (server, guest password, user name).
    void setConnectDefaults(const dialogs::ConnectDefaults& defaults) { m_connectDefaults = defaults; }
    const dialogs::ConnectDefaults& connectDefaults() const { return m_connectDefaults; }
    // How a dialog is shown modally; tests answer it instead of running a nested loop.
    using ModalRunner = std::function<void(QDialog&)>;
    void setModalRunner(ModalRunner runner);
    // Where the Connect dialog keeps passwords (tests pass their own); nullptr: nowhere.
    void setPasswordStore(kit::PasswordStore* store) { m_passwordStore = store; }

    // Startup and shutdown with the stored placement.
    void Form_Load();
    void Form_Unload();

    // Layout.
    void SizeControls(float X);
    void Form_Resize();
    void Form_Paint();
    void imgSplitter_MouseDown(int button, int shift, float X, float Y);
    void imgSplitter_MouseMove(int button, int shift, float X, float Y);
    void imgSplitter_MouseUp(int button, int shift, float X, float Y);
    void mnuViewToolbar_Click();
    void mnuViewStatusBar_Click();
    void mnuViewMessageLog_Click();
    bool dragging() const { return bDragging; }

    // Commands.
    void tbToolBar_ButtonClick(const QString& key);
    void mnuConnect_Click();
    void mnuSiteManager_Click();
    void mnuRename_Click();
    void mnuDeleteFile_Click();
    void mnuCreateDir_Click();
    void mnuRemoveDir_Click();
    void mnuFileClose_Click();
    void mnuDownLoad_Click();
    void mnuUpload_Click();
    void mnuOptions_Click();
    void mnuPreferences_Click();
    void mnuHelpAbout_Click();
    void mnuStop_Click();
    void mnuRefresh_Click();
    // Stop is enabled only while an operation runs.
    void operationRunning(bool running);
    // The file commands are enabled when there is a file selected, the directory commands
    // when there is a directory; Download and Upload stay enabled and say what is missing.
    void updateCommandStates();
    void mnuListViewMode_Click(int index);
    void tvTreeView_NodeClick(runtime::Node* node);
    void lvListView_ItemClick(runtime::ListItem* item);
    void lvListView_DblClick();
    void UpOneLevel();

    // The controls, for the engine adapter, screenshots and tests.
    QToolBar& tbToolBar() { return *m_toolBar; }
    QAction* toolbarButton(const QString& key) const;
    QWidget& picTitles() { return *m_titles; }
    kit::TitleLabel& lblTitle(int index) { return *m_titleLabels.at(static_cast<std::size_t>(index)); }
    kit::TreeControl& treeControl() { return *m_treeControl; }
    kit::ListControl& listControl() { return *m_listControl; }
    kit::SplitterHandle& imgSplitter() { return *m_splitter; }
    QWidget& picSplitter() { return *m_splitterBar; }
    kit::StatusBar& sbStatusBar() { return *m_statusBar; }
    QProgressBar& ProgressBar1() { return *m_progress; }
    QWidget& client() { return *m_client; }
    // How the connection to the server shown is secured; hidden while nothing is known.
    kit::SecurityBadge& securityBadge() { return *m_securityBadge; }
    QAction* menuItem(const QString& name) const;
    QMenu* menu(const QString& name) const;
    PaneActions& paneActions() { return *m_paneActions; }
    MessageLog& messageLog() { return *m_messageLog; }

    // The window's outer width and inner height in twips, as the layout reads them.
    double outerWidthTwips() const;
    double scaleHeightTwips() const;

    // engine::MainFormPort
    runtime::TreeView& tvTreeView() override { return m_tree; }
    runtime::ListView& lvListView() override { return m_list; }
    runtime::Services& services() override { return *m_services; }
    runtime::CommonDialog& CD() override { return m_cd; }
    void setTitleCaption(int index, const std::string& caption) override;
    void setPanelText(int panel, const std::string& text) override;
    std::string panelText(int panel) const override;
    void setProgressMin(float value) override;
    void setProgressMax(float value) override;
    void setProgressValue(float value) override;
    void setProgressVisible(bool visible) override;
    float progressValue() const override { return m_progressValue; }
    bool progressVisible() const override;
    engine::ConnectAnswer showConnectDialog() override;
    void loginRefused() override;
    // An address was given at start: the Connect dialog opens filled in, once the window
    // shows, with the focus on OK.
    void connectAtStart();
    void setConnectionSecurity(const std::optional<engine::ConnectionSecurity>& security) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildMenus();
    // The queue's menu items, its pane in the layout, and drops onto list and tree.
    void addQueueMenuItems(QMenu& tools);
    void addQueueViewItem(QMenu& view);
    double queuePaneHeight() const;
    void placeQueuePane(double top, double height);
    void watchDragAndDrop();
    void loadQueueSettings();
    void saveQueueSettings();
    void addLocalMenuItems(QMenu& view, QMenu& tools);
    void updateLocalItems();
    // The width the local pane takes on the left (0 below or hidden); places it and
    // returns the height it takes below.
    double localPaneLeftWidth() const;
    double placeLocalPane(double top, double height);
    double clampedSplitter(double X) const;
    void loadLocalSettings();
    void restoreLocalFolder();
    // The local pane's folder for server (as ServerKey() gives it) when none is kept for it yet.
    void offerLocalFolder(const std::string& server, const QString& folder);
    void rememberLocalFolder();
    void localFolderOpened(const QString& path);
    // After each operation: the server or the shown directory may have changed.
    void remoteFolderShown();
    // A directory listed before is shown from the cache without an operation: what
    // follows the end of one follows now.
    void shownFromCache();
    void recompare();
    void noteRemoteFocus(QObject* watched, QEvent* event);
    void buildToolbar();
    void buildControls();
    void SetupToolbar();
    void SetupTreeView();
    void SetupListViewHeader();
    void restoreListOrder();
    void dock();
    void placeSecurityBadge();
    void keepListTitleClear();
    void showViewMode(int view);
    void setListView(int view);
    void reportError(const char* module, const char* procedure, std::int32_t number, const std::string& description);
    void applyOuterSize();
    void fitIntoScreen();

    // Placement in twips, as the settings store keeps it.
    void setWindowLeft(float twips);
    void setWindowTop(float twips);
    void setWindowWidth(float twips);
    void setWindowHeight(float twips);

    FormCommands* m_commands;
    QueueActions* m_queueActions = nullptr;
    QWidget* m_queuePane = nullptr;
    QAction* m_viewQueue = nullptr;
    std::unique_ptr<kit::QtServices> m_ownServices;
    std::unique_ptr<kit::PasswordStore> m_ownPasswordStore;
    kit::PasswordStore* m_passwordStore = nullptr;
    runtime::Services* m_services;
    runtime::CommonDialog m_cd;
    dialogs::ConnectDefaults m_connectDefaults;
    ModalRunner m_runModal;

    runtime::TreeView m_tree;
    runtime::ListView m_list;

    QWidget* m_client = nullptr;
    QToolBar* m_toolBar = nullptr;
    QActionGroup* m_viewButtons = nullptr;
    QWidget* m_titles = nullptr;
    std::array<kit::TitleLabel*, 2> m_titleLabels{};
    kit::SecurityBadge* m_securityBadge = nullptr;
    kit::TreeControl* m_treeControl = nullptr;
    kit::SplitterHandle* m_splitter = nullptr;
    kit::ListControl* m_listControl = nullptr;
    QWidget* m_splitterBar = nullptr;
    kit::StatusBar* m_statusBar = nullptr;
    QProgressBar* m_progress = nullptr;
    float m_progressMin = 0, m_progressMax = 100, m_progressValue = 0;
    bool m_progressShown = false;   // a transfer shows the bar (over the status bar, when that shows)

    QAction* m_stopItem = nullptr;
    std::vector<QAction*> m_fileCommands;        // need a selected file
    std::vector<QAction*> m_directoryCommands;   // need a directory
    // Disconnected by the destructor: while the controls go, their models still signal.
    std::vector<QMetaObject::Connection> m_commandStatesWatched;
    PaneActions* m_paneActions = nullptr;
    MessageLog* m_messageLog = nullptr;
    QAction* m_viewMessageLog = nullptr;
    QAction* m_viewToolbar = nullptr;
    QAction* m_viewStatusBar = nullptr;
    QActionGroup* m_viewModeItems = nullptr;
    std::array<QAction*, 4> m_listViewMode{};

    LocalPane* m_localPane = nullptr;
    std::unique_ptr<FolderComparison> m_comparison;
    QAction* m_viewLocal = nullptr;
    QAction* m_localLeft = nullptr;
    QAction* m_localBelow = nullptr;
    QAction* m_viewCompare = nullptr;
    QAction* m_onlyDifferences = nullptr;
    QAction* m_syncBrowsing = nullptr;
    bool m_localPlaceLeft = false;
    bool m_localActive = false;       // the local pane had the focus last
    bool m_localRefreshDue = false;
    std::string m_localServer;        // whose folder the local pane remembers
    runtime::NodeRef m_shownNode;     // the server's directory seen after the last operation
    // The folders synchronized browsing started from: their relative paths go together.
    struct SyncBase {
        QString local;
        std::string remoteKey;   // the tree key below the root, "" for the root
    };
    std::optional<SyncBase> m_syncBase;

    bool bDragging = false;
    // What the next Connect dialog opens with besides the defaults: filled in at start, or
    // with what was typed for a login the server refused.
    bool m_connectAtStart = false;
    std::optional<engine::ConnectAnswer> m_retryLogin;
    engine::ConnectAnswer m_lastConnect;
    // A site to connect to: the next Connect takes this request instead of the dialog's,
    // or opens the dialog with these boxes (a site that asks for its password).
    std::optional<engine::ConnectAnswer> m_siteRequest;
    std::optional<dialogs::ConnectDefaults> m_siteDefaults;
    void connectToSite(const sites::Site& site, const std::optional<QString>& typedPassword);
    // A site's remote start folder, opened a folder at a time once the site's Connect has
    // listed the login folder, each step as a click on its node would.
    struct StartFolder {
        std::string server;               // ServerKey() of the site's login
        std::vector<std::string> steps;   // the folders from the login folder down
        std::size_t next = 0;
        bool connecting = false;          // the site's Connect has started
        runtime::NodeRef opening{};       // the step whose listing is awaited
        std::string added{};              // the first node put in the tree for a step
    };
    std::optional<StartFolder> m_startFolder;
    void openStartFolderStep();
    bool m_focusTreeWhenListed = false;   // a Connect was confirmed: its listing ends in the tree
    // The outer size asked for before the window frame was known, applied once it is.
    std::optional<QSize> m_pendingOuterSize;
};

}  // namespace mainwindow
