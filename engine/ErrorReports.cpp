// How failures reach the user: the boundary's error texts (or the server's last reply),
// the generic report box, the located box of the listing, and the refusal of names that
// must not reach the server.
#include <new>

#include "engine/Engine.h"
#include "engine/LocalFiles.h"
#include "engine/MainFormPort.h"
#include "model/ListingText.h"

namespace engine {

using wininet::DWORD;

runtime::RuntimeError currentError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const runtime::RuntimeError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return {runtime::ErrorNumber::OutOfMemory, "Out of memory"};
    } catch (const std::exception& e) {
        return {runtime::ErrorNumber::Internal, std::string("Internal error: ") + e.what()};
    } catch (...) {
        return {runtime::ErrorNumber::Internal, "Internal error"};
    }
}

std::string Engine::GetErrorText(DWORD lCode) {
    return m_api.errorText(lCode, GetResponseText(), wininet::ErrorTextForm::Message);
}

std::string Engine::GetResponseText() { return m_api.lastResponseText(); }

void Engine::logPassedOver(const char* where) noexcept {
    logPassedOver(where, currentError(std::current_exception()));
}

void Engine::logPassedOver(const std::string& where, const runtime::RuntimeError& error) noexcept {
    try {
        if (m_protocolTrace)
            m_protocolTrace(false, "Passed over in " + where + ": " + std::to_string(error.Number()) + " : " +
                                       error.Description());
    } catch (...) {
        // The log is a courtesy: a failure to write it is passed over like the one it tells.
    }
}

void Engine::ReportError(const std::string& sModule, const std::string& sProcedure,
                         const runtime::RuntimeError& error) {
    try {
        form().services().MsgBox("Error was occuring in " + sModule + "\r\nProcedure: " + sProcedure + "\r\n" +
                                     std::to_string(error.Number()) + " : " + error.Description(),
                                 runtime::MsgButtons::Ok, runtime::MsgIcon::Warning);
    } catch (...) {
        // A report that cannot be shown ends like the procedure it reports on, in the log.
        logPassedOver(sModule + ":" + sProcedure, error);
    }
}

void Engine::showLocatedError(const runtime::RuntimeError& error, const std::string& location) {
    try {
        form().services().MsgBox("Error number: " + std::to_string(error.Number()) + "\r\nDescription: " +
                                     error.Description() + "\r\nLocation: " + location,
                                 runtime::MsgButtons::Ok, runtime::MsgIcon::Warning, std::string("Tarnwick Client"));
    } catch (...) {
    }
}

bool isLocalFileError(DWORD code) {
    switch (code) {
        case wininet::ERROR_FILE_NOT_FOUND:
        case wininet::ERROR_PATH_NOT_FOUND:
        case wininet::ERROR_ACCESS_DENIED:
        case wininet::ERROR_WRITE_FAULT:
        case wininet::ERROR_READ_FAULT:
        case wininet::ERROR_FILE_EXISTS:
        case wininet::ERROR_DISK_FULL: return true;
        default: return false;
    }
}

std::string Engine::localFileReason(bool download, DWORD code) {
    // What the file is like now says most; a failure the file does not show (a full
    // disk, a read error) is told in the boundary's words.
    if (auto why = download ? whyUnwritable(m_g.sLocalFile) : whyUnreadable(m_g.sLocalFile)) return *why;
    std::string text = GetErrorText(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text.empty() ? std::string("error ") + std::to_string(code) : text;
}

void Engine::showLocalFileError(bool download, const std::string& reason) {
    form().services().MsgBox(download ? unwritableText(m_g.sLocalFile, reason) : unreadableText(m_g.sLocalFile, reason),
                             runtime::MsgButtons::Ok, runtime::MsgIcon::Warning, std::string("Tarnwick Client Error"));
}

void Engine::showRefusedText() {
    form().services().MsgBox("Names sent to the server cannot contain line breaks or NUL characters.",
                             runtime::MsgButtons::Ok, runtime::MsgIcon::Warning, std::string("Tarnwick Client"));
}

}  // namespace engine
