// The engine's default way to the Internet boundary: straight through to wininet::*.
#include "engine/InternetApi.h"

namespace engine {

namespace {

// Passes the engine's Internet calls through an object to the free functions of the boundary, so
// that the engine depends on an interface and not on those functions directly. The class has no
// data members: handles, callbacks and the last error live behind the boundary, and nothing is
// checked, retried or translated on the way. Most members carry the name of the function they
// call, so the wininet:: in each body matters: without it the name would find the member itself
// and recurse without end. The order of calls is left to the engine, and the accessor at the end
// hands out the one shared instance.
class WininetApi final : public InternetApi {
public:
    wininet::HINTERNET InternetOpenA(const char* agent, wininet::DWORD accessType, const char* proxy,
                                     const char* proxyBypass, wininet::DWORD flags) override {
        return wininet::InternetOpenA(agent, accessType, proxy, proxyBypass, flags);
    }
    wininet::INTERNET_STATUS_CALLBACK InternetSetStatusCallback(wininet::HINTERNET hInternet,
                                                                wininet::INTERNET_STATUS_CALLBACK callback) override {
        // The callback arrives by value and is not used again here, so it is moved on instead of
        // copied with all it captures. The other handler setters do the same.
        return wininet::InternetSetStatusCallback(hInternet, std::move(callback));
    }
    wininet::HINTERNET InternetConnectA(wininet::HINTERNET hInternet, const char* serverName,
                                        wininet::INTERNET_PORT port, const char* userName, const char* password,
                                        wininet::DWORD service, wininet::DWORD flags,
                                        wininet::DWORD_PTR context) override {
        return wininet::InternetConnectA(hInternet, serverName, port, userName, password, service, flags, context);
    }
    wininet::HINTERNET FtpFindFirstFileA(wininet::HINTERNET hConnect, const char* searchFile,
                                         wininet::WIN32_FIND_DATAA* findData, wininet::DWORD flags,
                                         wininet::DWORD_PTR context) override {
        return wininet::FtpFindFirstFileA(hConnect, searchFile, findData, flags, context);
    }
    // The untyped pointer gets no check from the compiler. For an FTP listing it must point to a
    // WIN32_FIND_DATAA, the same type FtpFindFirstFileA fills with the first entry.
    wininet::BOOL InternetFindNextFileA(wininet::HINTERNET hFind, void* findData) override {
        return wininet::InternetFindNextFileA(hFind, findData);
    }
    wininet::BOOL InternetCloseHandle(wininet::HINTERNET handle) override {
        return wininet::InternetCloseHandle(handle);
    }
    // The remote path comes first and the local one second; FtpPutFileA takes them the other way
    // round, and as both are plain char pointers a swap would compile. StartDownload passes a
    // pointer into a temporary string, valid only until this call returns, so it must not be
    // stored here for later use.
    wininet::BOOL FtpGetFileA(wininet::HINTERNET hConnect, const char* remoteFile, const char* newFile,
                              wininet::BOOL failIfExists, wininet::DWORD flagsAndAttributes, wininet::DWORD flags,
                              wininet::DWORD_PTR context) override {
        return wininet::FtpGetFileA(hConnect, remoteFile, newFile, failIfExists, flagsAndAttributes, flags, context);
    }
    wininet::BOOL FtpPutFileA(wininet::HINTERNET hConnect, const char* localFile, const char* newRemoteFile,
                              wininet::DWORD flags, wininet::DWORD_PTR context) override {
        return wininet::FtpPutFileA(hConnect, localFile, newRemoteFile, flags, context);
    }
    wininet::BOOL FtpCreateDirectoryA(wininet::HINTERNET hConnect, const char* directory) override {
        return wininet::FtpCreateDirectoryA(hConnect, directory);
    }
    wininet::BOOL FtpRemoveDirectoryA(wininet::HINTERNET hConnect, const char* directory) override {
        return wininet::FtpRemoveDirectoryA(hConnect, directory);
    }
    wininet::BOOL FtpDeleteFileA(wininet::HINTERNET hConnect, const char* fileName) override {
        return wininet::FtpDeleteFileA(hConnect, fileName);
    }
    wininet::BOOL FtpRenameFileA(wininet::HINTERNET hConnect, const char* existing, const char* newName) override {
        return wininet::FtpRenameFileA(hConnect, existing, newName);
    }
    // The length works in both directions: the buffer's capacity going in, the text's length
    // coming out. A caller that loops must set it again before each call.
    wininet::BOOL InternetGetLastResponseInfoA(wininet::DWORD* error, char* buffer,
                                               wininet::DWORD* bufferLength) override {
        return wininet::InternetGetLastResponseInfoA(error, buffer, bufferLength);
    }
    // To be read straight after the call that failed, since a later call may replace the code.
    // StartDownload and StartUpload depend on it: a false result with ERROR_IO_PENDING means the
    // transfer is under way, and any other code ends it.
    wininet::DWORD GetLastError() override { return wininet::GetLastError(); }
    wininet::DWORD FormatErrorMessage(wininet::DWORD code, char* buffer, wininet::DWORD size) override {
        return wininet::FormatErrorMessage(code, buffer, size);
    }
    void SetThreadLastResponse(const std::string& text) override { wininet::SetThreadLastResponse(text); }
    // Like the ssh prompt handler, the protocol trace and the session options, this is set on the
    // session handle from InternetOpenA, not on a connection.
    void SetCertificateHandler(wininet::HINTERNET hInternet, wininet::CERTIFICATE_HANDLER handler) override {
        wininet::SetCertificateHandler(hInternet, std::move(handler));
    }
    void SetSshPromptHandler(wininet::HINTERNET hInternet, wininet::SSH_PROMPT_HANDLER handler) override {
        wininet::SetSshPromptHandler(hInternet, std::move(handler));
    }
    wininet::BOOL AddTrustedCertificate(wininet::HINTERNET hInternet, const char* host, wininet::INTERNET_PORT port,
                                        const char* sha256) override {
        return wininet::AddTrustedCertificate(hInternet, host, port, sha256);
    }
    wininet::BOOL GetConnectionSecurity(wininet::HINTERNET hConnect, wininet::CONNECTION_SECURITY* security) override {
        return wininet::GetConnectionSecurity(hConnect, security);
    }
    void SetProtocolTrace(wininet::HINTERNET hInternet, wininet::PROTOCOL_TRACE trace) override {
        wininet::SetProtocolTrace(hInternet, std::move(trace));
    }
    wininet::BOOL FtpGetFileResumableA(wininet::HINTERNET hConnect, const char* remoteFile, const char* newFile,
                                       wininet::DWORD flags, wininet::DWORD_PTR context) override {
        return wininet::FtpGetFileResumableA(hConnect, remoteFile, newFile, flags, context);
    }
    wininet::BOOL FtpPutFileResumableA(wininet::HINTERNET hConnect, const char* localFile, const char* newRemoteFile,
                                       wininet::DWORD flags, wininet::DWORD_PTR context) override {
        return wininet::FtpPutFileResumableA(hConnect, localFile, newRemoteFile, flags, context);
    }
    wininet::BOOL FtpGetTransferInfo(wininet::HINTERNET hConnect, wininet::TRANSFER_INFO* info) override {
        return wininet::FtpGetTransferInfo(hConnect, info);
    }
    // The boundary function writes through a pointer; this member turns that into a plain return
    // value, the one place in the class where the shape of a call changes.
    wininet::LISTING_NAME_ENCODING GetListingNameEncoding(wininet::HINTERNET hConnect) override {
        wininet::LISTING_NAME_ENCODING out;
        wininet::GetListingNameEncoding(hConnect, &out);
        return out;
    }
    wininet::DWORD GetUnreadableListLines(wininet::HINTERNET hConnect) override {
        return wininet::GetUnreadableListLines(hConnect);
    }
    // StartDownload calls this before FtpGetFileA on the same connection handle. The size is
    // unsigned, so a negative one must be held back by the caller: -1 would arrive as
    // 18446744073709551615.
    wininet::BOOL FtpSetListedSize(wininet::HINTERNET hConnect, std::uint64_t size) override {
        return wininet::FtpSetListedSize(hConnect, size);
    }
    wininet::BOOL FtpSetListedTime(wininet::HINTERNET hConnect, std::int64_t mtime) override {
        return wininet::FtpSetListedTime(hConnect, mtime);
    }
    wininet::BOOL FtpGetChecksumAlgorithm(wininet::HINTERNET hConnect, std::string* algorithm) override {
        return wininet::FtpGetChecksumAlgorithm(hConnect, algorithm);
    }
    wininet::BOOL FtpGetFileChecksum(wininet::HINTERNET hConnect, const char* fileName,
                                     wininet::FILE_CHECKSUM* out) override {
        return wininet::FtpGetFileChecksum(hConnect, fileName, out);
    }
    wininet::BOOL SetSessionOptions(wininet::HINTERNET hInternet, const wininet::SessionOptions& options) override {
        return wininet::SetSessionOptions(hInternet, options);
    }
};

}  // namespace

InternetApi& defaultInternetApi() {
    // Built on the first call and shared by all later ones; the language makes that first
    // construction safe across threads. Callers get a reference to an object that lives until the
    // program ends and must not delete it.
    static WininetApi api;
    return api;
}

}  // namespace engine
