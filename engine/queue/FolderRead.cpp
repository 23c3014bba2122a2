// The entries of a queued folder listing, read from the boundary's find handle.
#include "engine/queue/FolderRead.h"

#include "model/ListingText.h"

namespace engine::queue {

namespace {

FolderEntry entryOf(const wininet::WIN32_FIND_DATAA& fd) {
    FolderEntry e;
    e.name = fd.cFileName;
    e.listed = fd.cListedName;
    e.directory = (fd.dwFileAttributes & wininet::FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.special = !e.directory && (fd.dwFileAttributes & wininet::FILE_ATTRIBUTE_DEVICE) != 0;
    e.size = (std::uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    e.sizeExact = fd.bSizeExact != 0;
    e.mtime = model::unixSecondsOf((std::uint64_t(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                                   fd.ftLastWriteTime.dwLowDateTime);
    return e;
}

}  // namespace

void FolderRead::readEntries(InternetApi& api, wininet::HINTERNET find, const wininet::WIN32_FIND_DATAA* first) {
    if (first) entries.push_back(entryOf(*first));
    wininet::WIN32_FIND_DATAA fd{};
    while (api.InternetFindNextFileA(find, &fd)) entries.push_back(entryOf(fd));
    const wininet::DWORD code = api.GetLastError();
    if (code != wininet::ERROR_NO_MORE_FILES) error = code;
    api.InternetCloseHandle(find);
}

void FolderRead::failed(wininet::DWORD code, std::string serverReply) {
    if (code == wininet::ERROR_NO_MORE_FILES) return;
    error = code;
    reply = std::move(serverReply);
}

}  // namespace engine::queue
