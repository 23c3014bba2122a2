// The listing thread of a queued folder download.
#include "engine/queue/FolderRead.h"

#include "engine/NotificationCapture.h"
#include "model/ListingText.h"

namespace engine::queue {

void FolderRead::start(InternetApi& api, wininet::HINTERNET connection, std::string pattern,
                       std::shared_ptr<NotificationQueue> notes, wininet::DWORD status) {
    thread = std::thread([this, &api, connection, pattern = std::move(pattern), notes = std::move(notes), status] {
        try {
            wininet::WIN32_FIND_DATAA fd;
            const wininet::HINTERNET find = api.FtpFindFirstFileA(connection, pattern.c_str(), &fd, 0, 0);
            unreadable = api.GetUnreadableListLines(connection);
            if (find == wininet::HINTERNET::Null) {
                const wininet::DWORD code = api.GetLastError();
                if (code != wininet::ERROR_NO_MORE_FILES) {
                    error = code;
                    reply = readLastResponse(api);
                }
            } else {
                do {
                    FolderEntry e;
                    e.name = fd.cFileName;
                    e.listed = fd.cListedName;
                    e.directory = (fd.dwFileAttributes & wininet::FILE_ATTRIBUTE_DIRECTORY) != 0;
                    e.size = (std::uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
                    e.sizeExact = fd.bSizeExact != 0;
                    e.mtime = model::unixSecondsOf((std::uint64_t(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                                                   fd.ftLastWriteTime.dwLowDateTime);
                    entries.push_back(std::move(e));
                } while (api.InternetFindNextFileA(find, &fd));
                const wininet::DWORD code = api.GetLastError();
                if (code != wininet::ERROR_NO_MORE_FILES) error = code;
                api.InternetCloseHandle(find);
            }
        } catch (...) {
            error = wininet::ERROR_NOT_ENOUGH_MEMORY;
        }
        Notification n;
        n.status = status;
        n.context = static_cast<wininet::DWORD_PTR>(token);
        notes->push(std::move(n));
    });
}

}  // namespace engine::queue
