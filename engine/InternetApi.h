// The engine's way to the Internet client boundary. The default forwards to wininet::*;
// unit tests pass a recording fake that scripts results and feeds notifications.
#pragma once

#include <string>

#include "engine/wininet/Boundary.h"

namespace engine {

class InternetApi {
public:
    virtual ~InternetApi() = default;

    virtual wininet::HINTERNET InternetOpenA(const char* agent, wininet::DWORD accessType, const char* proxy,
                                             const char* proxyBypass, wininet::DWORD flags) = 0;
    virtual wininet::INTERNET_STATUS_CALLBACK InternetSetStatusCallback(wininet::HINTERNET hInternet,
                                                                        wininet::INTERNET_STATUS_CALLBACK callback) = 0;
    virtual wininet::HINTERNET InternetConnectA(wininet::HINTERNET hInternet, const char* serverName,
                                                wininet::INTERNET_PORT port, const char* userName,
                                                const char* password, wininet::DWORD service, wininet::DWORD flags,
                                                wininet::DWORD_PTR context) = 0;
    virtual wininet::HINTERNET FtpFindFirstFileA(wininet::HINTERNET hConnect, const char* searchFile,
                                                 wininet::WIN32_FIND_DATAA* findData, wininet::DWORD flags,
                                                 wininet::DWORD_PTR context) = 0;
    virtual wininet::BOOL InternetFindNextFileA(wininet::HINTERNET hFind, void* findData) = 0;
    virtual wininet::BOOL InternetCloseHandle(wininet::HINTERNET handle) = 0;
    virtual wininet::BOOL FtpGetFileA(wininet::HINTERNET hConnect, const char* remoteFile, const char* newFile,
                                      wininet::BOOL failIfExists, wininet::DWORD flagsAndAttributes,
                                      wininet::DWORD flags, wininet::DWORD_PTR context) = 0;
    virtual wininet::BOOL FtpPutFileA(wininet::HINTERNET hConnect, const char* localFile, const char* newRemoteFile,
                                      wininet::DWORD flags, wininet::DWORD_PTR context) = 0;
    virtual wininet::BOOL FtpCreateDirectoryA(wininet::HINTERNET hConnect, const char* directory) = 0;
    virtual wininet::BOOL FtpRemoveDirectoryA(wininet::HINTERNET hConnect, const char* directory) = 0;
    virtual wininet::BOOL FtpDeleteFileA(wininet::HINTERNET hConnect, const char* fileName) = 0;
    virtual wininet::BOOL FtpRenameFileA(wininet::HINTERNET hConnect, const char* existing, const char* newName) = 0;
    virtual wininet::BOOL InternetGetLastResponseInfoA(wininet::DWORD* error, char* buffer,
                                                       wininet::DWORD* bufferLength) = 0;
    virtual wininet::DWORD GetLastError() = 0;
    virtual wininet::DWORD FormatErrorMessage(wininet::DWORD code, char* buffer, wininet::DWORD size) = 0;
    virtual void SetThreadLastResponse(const std::string& text) = 0;
    // FTPS trust and the security of a connection.
    virtual void SetCertificateHandler(wininet::HINTERNET hInternet, wininet::CERTIFICATE_HANDLER handler) = 0;
    // What ssh asks during an sftp:// login; an API that serves no sftp:// ignores it.
    virtual void SetSshPromptHandler(wininet::HINTERNET /*hInternet*/, wininet::SSH_PROMPT_HANDLER /*handler*/) {}
    virtual wininet::BOOL AddTrustedCertificate(wininet::HINTERNET hInternet, const char* host,
                                                wininet::INTERNET_PORT port, const char* sha256) = 0;
    virtual wininet::BOOL GetConnectionSecurity(wininet::HINTERNET hConnect,
                                                wininet::CONNECTION_SECURITY* security) = 0;
    // The session's protocol trace (commands with the password masked, and replies).
    virtual void SetProtocolTrace(wininet::HINTERNET hInternet, wininet::PROTOCOL_TRACE trace) = 0;
    // Continuable transfers (the transfer queue's). A fake without them refuses.
    virtual wininet::BOOL FtpGetFileResumableA(wininet::HINTERNET, const char*, const char*, wininet::DWORD,
                                               wininet::DWORD_PTR) {
        return 0;
    }
    virtual wininet::BOOL FtpPutFileResumableA(wininet::HINTERNET, const char*, const char*, wininet::DWORD,
                                               wininet::DWORD_PTR) {
        return 0;
    }
    virtual wininet::BOOL FtpGetTransferInfo(wininet::HINTERNET, wininet::TRANSFER_INFO*) { return 0; }
    // The listing lines the connection's last search could not read (0 for fakes that
    // do not script it).
    virtual wininet::DWORD GetUnreadableListLines(wininet::HINTERNET) { return 0; }
    // The code page of the names of the connection's last search (none for fakes that do
    // not script it).
    virtual wininet::LISTING_NAME_ENCODING GetListingNameEncoding(wininet::HINTERNET) { return {}; }
    // The exact listed size for the next download on the connection (ignored by fakes).
    virtual wininet::BOOL FtpSetListedSize(wininet::HINTERNET, std::uint64_t) { return 1; }
    // The listed modification time for the next download on the connection (ignored by fakes).
    virtual wininet::BOOL FtpSetListedTime(wininet::HINTERNET, std::int64_t) { return 1; }
    virtual wininet::BOOL SetSessionOptions(wininet::HINTERNET, const wininet::SessionOptions&) { return 0; }
    // A server's checksums (fakes that do not script them offer none: the call cannot start).
    virtual wininet::BOOL FtpGetChecksumAlgorithm(wininet::HINTERNET, std::string*) { return 0; }
    virtual wininet::BOOL FtpGetFileChecksum(wininet::HINTERNET, const char*, wininet::FILE_CHECKSUM*) { return 0; }

    // The boundary's readings of a failure, through this api.
    std::string lastResponseText() {
        return wininet::LastResponseText([this](wininet::DWORD* error, char* buffer, wininet::DWORD* length) {
            return InternetGetLastResponseInfoA(error, buffer, length);
        });
    }
    std::string errorText(wininet::DWORD code, const std::string& response, wininet::ErrorTextForm form) {
        return wininet::ErrorText(code, response, form, [this](wininet::DWORD c, char* buffer, wininet::DWORD size) {
            return FormatErrorMessage(c, buffer, size);
        });
    }
};

// The real boundary (engine/WininetApi.cpp; links the wininet library).
InternetApi& defaultInternetApi();

}  // namespace engine
