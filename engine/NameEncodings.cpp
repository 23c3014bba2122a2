// The code page of each server's names, kept in the settings store per server and handed
// to the boundary before a connection to that server is made.
#include "engine/Engine.h"
#include "engine/MainFormPort.h"

#include "ftpclient/Encoding.h"

namespace engine {

namespace {

const std::string kDefaultNameEncoding = "windows-1252";

}  // namespace

const std::vector<std::string>& Engine::NameEncodings() { return ftpclient::commonNameEncodings(); }

std::string Engine::NameEncoding()
{
    try {
        for (const auto& [server, charset] : form().services().GetAllSettings(ServerNameEncodingsSection))
            if (server == m_g.sServer && !charset.empty())
                return charset;
    } catch (...) {
    }
    return kDefaultNameEncoding;
}

void Engine::applyNameEncoding()
{
    wininet::SessionOptions options;
    options.nameEncoding = NameEncoding();
    m_api.SetSessionOptions(m_g.hInternet, options);
}

void Engine::ChangeNameEncoding(const std::string& charset)
{
    if (refuseWhenBusy(std::string("Busy")))
        return;
    try {
        if (m_g.sServer.empty() || charset.empty())
            return;
        MainFormPort& window = form();
        window.services().SaveSetting(ServerNameEncodingsSection, m_g.sServer, charset);
        applyNameEncoding();
        // Every name shown was decoded with the old code page: list the server anew, as
        // after its Connect.
        window.tvTreeView().Clear();
        window.tvTreeView().Refresh();
        window.lvListView().Clear();
        m_g.sCurrentDir.clear();
        m_g.colFileCache.Clear();
        m_g.colVisited.Clear();
        setState(OperationState::stListConnect);
        OpenConnection();
    } catch (...) {
        if (m_g.nState != OperationState::stIdle)
            abandonOperation();
        ReportError("frmMain", "ChangeNameEncoding", currentError(std::current_exception()));
    }
}

}  // namespace engine
