// The session engine: the operation sequencer with its status callback, the listing, the
// transfers and the remote commands, over the Internet boundary and the window's port.
// One Engine for the program (a fresh one per test); everything but the worker-side
// capture runs on the GUI thread.
//
// The window uses:
//   Engine engine(engine::defaultInternetApi());
//   engine.setMainForm(&frmMainPort);                 // gMainForm, before InitInternet
//   engine.setWakeUp([&] { post a queued call to engine.drainNotifications(); });
//   engine.InitInternet();                            // while the window loads
//   commands: Connect(), ShowDirectory(node), FTPDownloadFile(), FTPUploadFile(),
//             CreateRemoteDirectory(), RemoveRemoteDirectory(), DeleteRemoteFile(),
//             RenameRemoteFile(); the list's item click: ItemClick(item)
//   engine.Shutdown();                                // at unload: hConnect, then hInternet
// No command throws: each handles its failures as the window expects (error boxes
// through the port's services, or nothing).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/BrowsingView.h"
#include "engine/EngineGlobals.h"
#include "engine/InternetApi.h"
#include "engine/NotificationQueue.h"
#include "engine/OperationState.h"
#include "engine/wininet/Boundary.h"
#include "runtime/RuntimeError.h"

namespace engine {

class MainFormPort;

// The settings section that keeps the certificates the person chose to trust always:
// key the server, "host:port" ("[v6 address]:port"; the host lower case, as connected to),
// value the SHA-256 fingerprint. A key of a host alone, as stored before ports counted,
// stands for its ports 21 and 990.
inline constexpr const char* TrustedCertificatesSection = "TrustedCertificates";
// Where the download's save dialog opens: the folder of the last download, kept under
// this key of the "Settings" section.
inline constexpr const char* DownloadFolderKey = "DownloadFolder";
// The settings section of each server's name code page: key the server as typed in the
// Connect dialog, value an iconv name ("windows-1252", "SHIFT_JIS", ...).
inline constexpr const char* ServerNameEncodingsSection = "ServerNameEncodings";
// How many seconds a login stays kept after its operation for the next one to the same
// server, under this key of the "Settings" section: 60 when absent or not a number, 0 for
// none kept (every operation logs in anew).
inline constexpr const char* KeepLoginSecondsKey = "KeepLoginSeconds";
inline constexpr unsigned DefaultKeepLoginSeconds = 60;
// How many seconds apart the NOOPs go that keep a kept login from the server's own idle
// timeout, under this key of the "Settings" section: 240 when absent or not a number (a
// little under the 300 s after which common servers close an idle login), 0 for none.
// Only while the login is kept: none once KeepLoginSeconds has passed.
inline constexpr const char* KeepAliveSecondsKey = "KeepAliveSeconds";
inline constexpr unsigned DefaultKeepAliveSeconds = 240;
// One server's own kept-login time and keep-alive interval, in whole seconds, as a site
// sets them when it connects: key the server as the Connect dialog took it (as in
// ServerNameEncodings). Absent or empty: the "Settings" section's.
inline constexpr const char* ServerKeepLoginSecondsSection = "ServerKeepLoginSeconds";
inline constexpr const char* ServerKeepAliveSecondsSection = "ServerKeepAliveSeconds";
// "1" or "true" under this key of the "Settings" section: every command waits for the reply
// to the one before it, for a server that loses commands sent ahead of a reply. Absent or
// anything else: commands that cannot change each other go out together.
inline constexpr const char* SendCommandsOneAtATimeKey = "SendCommandsOneAtATime";
// How FTP data connections are made, under this key of the "Settings" section: "passive",
// "active" (the server connects to the client: EPRT or PORT) or "passive-then-active"
// (active once passive is refused or its port cannot be reached). Absent or anything
// else: passive.
inline constexpr const char* DefaultTransferModeKey = "DefaultTransferMode";
// The same for one server, in this section: key the server as connected to, value as
// above; absent or empty: DefaultTransferMode. A site's transfer mode is kept here.
inline constexpr const char* ServerTransferModesSection = "ServerTransferModes";
// One server's listing times minus UTC, in whole minutes (a site's time-zone offset), in
// this section, keyed as ServerTransferModes; absent, empty or not a number: 0. The
// directory comparison and Synchronize take it off the listed times.
inline constexpr const char* ServerTimeZoneOffsetsSection = "ServerTimeZoneOffsets";
// The most transfers the queue runs at once for one server (a site's own), in this section;
// absent, empty or not from 1 to 100: the Preferences' ParallelTransfers.
inline constexpr const char* ServerParallelTransfersSection = "ServerParallelTransfers";
// The ports active mode listens on, "FIRST-LAST" (say "50000-50100"), under this key of
// the "Settings" section; absent or not such a range: any port the system gives.
inline constexpr const char* ActivePortRangeKey = "ActivePortRange";
// Speed limits in bytes per second, keys of the "Settings" section; 0 or absent: none.
// DownloadLimit and UploadLimit hold for a session's transfers together (the queue's
// transfers share one), the Transfer... ones for each transfer on its own.
inline constexpr const char* DownloadLimitKey = "DownloadLimit";
inline constexpr const char* UploadLimitKey = "UploadLimit";
inline constexpr const char* TransferDownloadLimitKey = "TransferDownloadLimit";
inline constexpr const char* TransferUploadLimitKey = "TransferUploadLimit";

class Engine {
public:
    explicit Engine(InternetApi& api);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // gMainForm: the window the engine updates. Set before InitInternet.
    void setMainForm(MainFormPort* form) noexcept { m_g.gMainForm = form; }

    // Opens the session, registers the status callback and the certificate question, and
    // hands the session the fingerprints trusted always.
    void InitInternet();
    // At unload: closes hConnect, then hInternet. A running operation is abandoned.
    void Shutdown();
    // Another session (the transfer queue's) trusts what this one trusts: the stored
    // fingerprints now, and each certificate the person trusts from here on.
    void shareTrust(wininet::HINTERNET session);

    // Commands (GUI thread).
    void Connect();
    void ShowDirectory(runtime::Node* node);
    void FTPDownloadFile();
    void FTPUploadFile();
    void CreateRemoteDirectory();
    void RemoveRemoteDirectory();
    void DeleteRemoteFile();
    void RenameRemoteFile();
    // The code page of the current server's names when it does not speak UTF-8
    // (SessionSettings.cpp): the one chosen for it, else the one its listings told,
    // else windows-1252.
    std::string NameEncoding() const;
    // The same for any server, by its address as the Connect dialog took it.
    std::string NameEncodingOf(const std::string& server) const;
    // The kept login's idle time from the settings, in milliseconds (0: none kept): the
    // current server's own, else the general one.
    wininet::DWORD KeepLoginIdleMs();
    // The keep-alive interval while a login is kept, the same way (0: no NOOP).
    wininet::DWORD KeepAliveMs();
    // Whether the settings ask for one command at a time.
    bool OneCommandAtATime();
    // How data connections to server are made: its own mode, else the default one.
    wininet::DataConnectionMode TransferModeOf(const std::string& server);
    // The server's listing times minus UTC, in seconds (0 when none is set for it).
    std::int64_t ListTimeOffsetOf(const std::string& server);
    // The most parallel transfers set for the server itself; nullopt: the general setting.
    std::optional<int> ParallelTransfersOf(const std::string& server);
    // Another session (the transfer queue's) keeps its logins as long as this one does and
    // reads the names of server, which need not be the current one, in its code page.
    void applySessionSettingsTo(wininet::HINTERNET session, const std::string& server);
    // Keeps a new code page for the current server and lists its top directory again, so
    // that every name shows decoded anew. Refused while an operation runs.
    void ChangeNameEncoding(const std::string& charset);
    // The code pages offered, UTF-8 first.
    static const std::vector<std::string>& NameEncodings();
    // The list's item click: itmCurrent.
    void ItemClick(runtime::ListItem* item);
    // Ends the running operation at once (StopAndRefresh.cpp): its connection is closed,
    // which cancels the request in the boundary; a download keeps the old file. Idle: nothing.
    void Stop();
    // Lists the shown directory from the server again, in place of what the cache held.
    void RefreshDirectory();
    // The address of a directory (item nullptr) or of a file in it, without the password.
    std::string ItemUrl(const runtime::Node& node, const runtime::ListItem* item) const;
    // A path as the tree and list show it (relative to the login directory, "/"
    // separated) in the bytes the server listed: each part shown decoded from the
    // server's code page goes back as its listed bytes, a new name on such a server in
    // its code page, the rest as it is (SessionSettings.cpp). Every path the engine hands
    // the boundary goes through it, so that a login made after the listing (the kept one
    // closed, or found gone) names the server's files as the listing's login would.
    std::string listedPath(const std::string& shownPath) const;
    // Where the session's protocol trace goes (worker thread); set before or after
    // InitInternet. nullptr: nowhere.
    void setProtocolTrace(wininet::PROTOCOL_TRACE trace);
    // What the transfer queue has put on the server (a path relative to the login
    // directory, as the queue names it): a file shows at once in the directory shown,
    // another directory listed before is listed afresh when shown next, and a folder
    // made appears in the tree (ListingUpdates.cpp).
    void showQueuedUpload(const std::string& remotePath, bool folder, std::int64_t size);
    // Told whenever the engine becomes busy (true) or idle again (false).
    void setBusyObserver(std::function<void(bool busy)> observer) { m_busyObserver = std::move(observer); }
    // nodCurrent, or nullptr ("UpDir" selects its parent and calls ShowDirectory with it).
    runtime::Node* currentNode() const noexcept { return m_g.nodCurrent.get(); }
    bool isIdle() const noexcept { return m_g.nState == OperationState::stIdle; }

    // The hand-over: the wake-up hook, and the GUI thread's drain.
    void setWakeUp(std::function<void()> wakeUp) { m_queue->setWakeUp(std::move(wakeUp)); }
    std::size_t drainNotifications();
    // Tests: wait up to timeout for notifications, then handle them.
    std::size_t waitAndDispatch(std::chrono::milliseconds timeout);
    NotificationQueue& queue() noexcept { return *m_queue; }

    // The status callback as the GUI thread runs it, one notification at a time.
    // Never throws.
    void InternetCallback(wininet::HINTERNET handle, wininet::DWORD_PTR context, wininet::DWORD status,
                          const void* info, wininet::DWORD infoLength);

    // The one function that changes nState. Reaching stIdle closes the operation's
    // connection, so the engine holds at most the connection of the running operation.
    void setState(OperationState state);
    void setStateTrace(std::function<void(OperationState from, OperationState to)> trace) {
        m_stateTrace = std::move(trace);
    }
    // The clock that dates an uploaded file in the list until the directory is listed
    // again (tests set a fixed one).
    void setClock(std::function<std::chrono::system_clock::time_point()> clock) { m_clock = std::move(clock); }

    const EngineGlobals& globals() const noexcept { return m_g; }
    // What the window's other parts may read of the browsing connection.
    BrowsingView browsing() const noexcept { return BrowsingView(m_g); }
    // Tests arrange globals directly; nState stays with setState.
    EngineGlobals& globalsForTest() noexcept { return m_g; }

    // Error texts (the boundary's message table, or the server's last reply for 12003).
    std::string GetErrorText(wininet::DWORD lCode);
    std::string GetResponseText();
    // A failure of the command entry `where` that is passed over, as its handling asks,
    // written to the message log (the protocol trace) so that it is not lost. Call it
    // inside the catch block.
    void logPassedOver(const char* where) noexcept;
    void logPassedOver(const std::string& where, const runtime::RuntimeError& error) noexcept;

    // Writes panels 3 and 5 (the counters), then panel 1.
    void UpdateStatusBar(const std::string& text);
    void UpdateProgressBar(std::int32_t lBytes);

private:
    std::optional<std::string> Setting(const char* key);
    // The whole seconds of a server's own entry in section, else of key in "Settings", else
    // fallback; in milliseconds.
    // The server's non-empty entry of a per-server section.
    std::optional<std::string> serverSetting(const char* section, const std::string& server);
    wininet::DWORD secondsSettingMs(const char* section, const std::string& server, const char* key,
                                    wininet::DWORD fallback);
    // Listing (Listing.cpp).
    void FTP_EnumFiles(wininet::HINTERNET connection);
    void searchCompleted(const wininet::INTERNET_ASYNC_RESULT& record);
    void endFailedSearch(wininet::DWORD error);
    void enumerateSearch(wininet::HINTERNET search, const wininet::WIN32_FIND_DATAA* first);
    void FindFile(const wininet::WIN32_FIND_DATAA& entry);
    // The tree's root, the server's node, made current (key "root", the server as typed).
    runtime::Node& addServerRoot();
    void connectCommand();
    // Hands the boundary the person's session settings before a Connect: the current
    // server's code page and the kept login's idle time (SessionSettings.cpp).
    void applySessionSettings();
    void showDirectoryCommand(runtime::Node* node);
    // Transfers (Transfers.cpp).
    void StartDownload();
    void StartUpload();
    void EndTransfer();
    // A transfer call that failed at once: idle again, and a box for a local file error.
    void abandonStartedTransfer(bool download, wininet::DWORD error);
    void endProgressDisplay();
    // Remote commands (RemoteCommands.cpp).
    void StartCreateDirectory();
    void EndCreateDirectory(std::int32_t lResult);
    void StartRemoveDirectory();
    void EndRemoveDirectory(std::int32_t lResult);
    void StartDeleteFile();
    void EndDeleteFile(std::int32_t lResult);
    void StartRenameFile();
    void EndRenameFile(std::int32_t lResult);
    // After a command succeeded: the tree, the list and the cache show what the server
    // now holds (ListingUpdates.cpp).
    void showCreatedDirectory(const std::string& remotePath);
    void showRemovedDirectory(const std::string& nodeKey);
    void showParentOfRemovedDirectory();
    void showDeletedFile(const std::string& name);
    void showRenamedFile(const std::string& oldName, const std::string& newName);
    void showUploadedFile(const std::string& name, std::int64_t size);
    bool isVisited(const std::string& nodeKey) const;
    // A refresh's listing takes out the subdirectories the server no longer holds.
    void noteListedDirectory(const std::string& nodeKey);
    void endRefresh(bool listed);
    // After Connect's first listing brought no entry: the server's node when the tree has none.
    void keepServerRoot();
    // Sequencer (Sequencer.cpp).
    // The busy rule: true (after the busy box) when an operation is under way.
    bool refuseWhenBusy(const std::optional<std::string>& title);
    void OpenConnection();
    void handleNotification(wininet::HINTERNET handle, wininet::DWORD status, const void* info,
                            wininet::DWORD infoLength);
    void completeRequest(const wininet::INTERNET_ASYNC_RESULT& record);
    void routeCompletion(const wininet::INTERNET_ASYNC_RESULT& record);
    void recoverFromCallbackFailure() noexcept;
    void closeOperationConnection();
    void dispatch(const Notification& notification);
    // Asks at once, or holds the question while one of the engine's own boxes is open.
    void askOrHold(std::function<void()> ask);
    void askHeldQuestions();
    // An operation that could not start (its call failed at once): idle, progress ended.
    void abandonOperation();
    // Certificates and connection security (Certificates.cpp).
    void loadTrustedCertificates();
    void addStoredTrust(wininet::HINTERNET session);
    void takeCertificateQuestion(std::shared_ptr<CertificateQuestion> question);
    void decideCertificate(CertificateQuestion& question);
    // SSH login prompts (SshPrompts.cpp).
    void takeSshPrompt(std::shared_ptr<SshPromptQuestion> question);
    void askSshPrompt(SshPromptQuestion& question);
    void reportConnectionSecurity();
    // Reports (ErrorReports.cpp).
    void ReportError(const std::string& sModule, const std::string& sProcedure, const runtime::RuntimeError& error);
    void showLocatedError(const runtime::RuntimeError& error, const std::string& location);
    void showRefusedText();
    // A local file that cannot be read (upload) or written (download): one box naming
    // the path and the reason; code is the boundary's error, 0 when the check before
    // connecting found it.
    void showLocalFileError(bool download, const std::string& reason);
    std::string localFileReason(bool download, wininet::DWORD code);

    MainFormPort& form() const;

    InternetApi& m_api;
    EngineGlobals m_g;
    std::shared_ptr<NotificationQueue> m_queue;
    std::function<void(OperationState, OperationState)> m_stateTrace;
    std::function<void(bool)> m_busyObserver;
    wininet::PROTOCOL_TRACE m_protocolTrace;
    // While a refresh lists: the node refreshed and the subdirectory keys the listing gave.
    struct RefreshListing {
        runtime::NodeRef node;
        std::vector<std::string> listedKeys;
        // What the directory showed before a refresh, back in place when it does not list.
        bool wasListed = false;
        std::vector<model::colFiles::Record> shown;
    };
    void restoreShownListing(const RefreshListing& refresh);
    std::string runningOperationText() const;
    std::optional<RefreshListing> m_refresh;
    bool m_finalStatusWritten = false;   // a step wrote its own final status text
    bool m_searchPending = false;        // the next completion carries the directory search
    bool m_transferSizeKnown = false;    // lTransferSize belongs to the file being moved
    bool m_listedSizeExact = false;      // lTransferSize is a listing's exact byte count
    runtime::NodeRef m_removedParent;    // the parent of a directory just removed, shown once idle
    std::function<std::chrono::system_clock::time_point()> m_clock = [] { return std::chrono::system_clock::now(); };
    std::vector<wininet::HINTERNET> m_closedHandles;   // connections the engine closed itself
    int m_boxesOpen = 0;   // the engine's own boxes shown outside a notification
    // Questions (a certificate, an SSH prompt) held while those are open, in their order;
    // each one dropped unasked refuses.
    std::vector<std::function<void()>> m_heldQuestions;
    std::vector<wininet::HINTERNET> m_sharedTrust;   // sessions that trust what this one does
    struct TrustedOnce {
        std::string host;
        wininet::INTERNET_PORT port;
        std::string sha256;
    };
    std::vector<TrustedOnce> m_trustedOnce;   // for this run, handed to sessions shared later
    // The names of this server that are not plain ASCII, by directory, and the bytes it
    // listed for each (the name itself where it listed UTF-8), so that a path names the
    // file the server has; whether it listed any in a code page.
    std::map<std::string, std::string> m_listedNames;
    bool m_usesCodePage = false;
    // Per server: the code page told from its listings' names, while none is chosen.
    std::map<std::string, std::string> m_detectedNameEncodings;
    // A name of directory (a shown path from the login directory) and the bytes it was
    // listed as, empty when listed in UTF-8.
    void noteListedName(const std::string& directory, const std::string& shown, std::string listed);
    void forgetListedNames();
    // The code page kept for server in the settings, if the person chose one.
    std::optional<std::string> chosenNameEncodingOf(const std::string& server) const;
    // After a listing: the code page its names were told to be in (kept for the server),
    // for the status text; "" when none was detected.
    std::string noteDetectedNames();
};

// The boundary's codes for a local file that could not be opened, read or written.
bool isLocalFileError(wininet::DWORD code);

// The failure being handled, as a number and a description.
runtime::RuntimeError currentError(std::exception_ptr error);

}  // namespace engine
