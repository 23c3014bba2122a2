// FileZilla's site manager file, read as data:
//
//   <FileZilla3><Servers>
//     <Folder expanded="1">Work            the folder's name is its leading text
//       <Server>
//         <Host>, <Port>, <Protocol>        0 FTP (TLS when offered), 1 SFTP, 3 implicit TLS,
//                                           4 explicit TLS, 6 plain FTP only
//         <User>, <Pass encoding="base64">  "crypt": under a master password, not readable
//         <Logontype>                       0 anonymous, 1 normal, 2 ask, 3 interactive,
//                                           4 account, 5 key file
//         <PasvMode>                        MODE_DEFAULT, MODE_PASSIVE, MODE_ACTIVE
//         <EncodingType>, <CustomEncoding>  Auto, UTF-8 or Custom with an iconv name
//         <MaximumMultipleConnections>, <Name>, <Comments>, <LocalDir>,
//         <RemoteDir>                       "1 0 4 home 5 alice": a Unix path, as lengths and parts
//       </Server>
//     </Folder>
//   </Servers></FileZilla3>
//
// Older files give the site's name as the server's trailing text instead of <Name>.
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <map>

#include "sites/import/ImportedSites.h"

namespace sites {

namespace {

std::string text(const QString& s) { return s.toStdString(); }

// "1 0 4 home 5 alice" -> "/home/alice". nullopt for another path type or a part that
// would not stay one part ("", ".", "..", one with "/").
std::optional<std::string> unixRemoteDir(const std::string& encoded) {
    std::size_t at = 0;
    auto number = [&]() -> std::optional<std::size_t> {
        while (at < encoded.size() && encoded[at] == ' ') ++at;
        std::size_t value = 0, digits = 0;
        for (; at < encoded.size() && encoded[at] >= '0' && encoded[at] <= '9' && digits < 9; ++at, ++digits)
            value = value * 10 + static_cast<std::size_t>(encoded[at] - '0');
        if (!digits) return std::nullopt;
        return value;
    };
    const auto type = number();
    const auto prefix = number();
    if (!type || *type != 1 || !prefix || *prefix != 0) return std::nullopt;
    std::string path;
    while (true) {
        while (at < encoded.size() && encoded[at] == ' ') ++at;
        if (at == encoded.size()) break;
        const auto length = number();
        if (!length || at >= encoded.size() || encoded[at] != ' ' || encoded.size() - at - 1 < *length)
            return std::nullopt;
        const std::string part = encoded.substr(at + 1, *length);
        at += 1 + *length;
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return std::nullopt;
        path += "/" + part;
    }
    return path.empty() ? std::string("/") : path;
}

struct Server {
    std::map<QString, QString> fields;
    QString passEncoding;
    QString trailingText;
};

void addServer(const Server& server, const std::string& folder, ImportedSites& out) {
    auto field = [&](const char* name) {
        const auto it = server.fields.find(QString::fromLatin1(name));
        return it == server.fields.end() ? QString() : it->second;
    };
    ImportedSite imported;
    Site& site = imported.site;
    site.folder = folder;
    site.name = text(field("Name").isEmpty() ? server.trailingText.trimmed() : field("Name"));
    site.host = text(field("Host").trimmed());
    const std::string who = (folder.empty() ? "" : folder + "/") + detail::label(site.name);
    const int protocol = field("Protocol").isEmpty() ? 0 : field("Protocol").toInt();
    switch (protocol) {
    case 0: site.protocol = Protocol::Ftp; break;
    case 1: site.protocol = Protocol::Sftp; break;
    case 3: site.protocol = Protocol::FtpImplicitTls; break;
    case 4: site.protocol = Protocol::FtpExplicitTls; break;
    case 6: site.protocol = Protocol::FtpPlain; break;
    default:
        out.notes.push_back(who + ": not imported. Its protocol (" + text(field("Protocol")) + ") is not FTP or SFTP.");
        return;
    }
    bool portOk = false;
    const int port = field("Port").toInt(&portOk);
    site.port = portOk && port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : 0;
    const int logon = field("Logontype").isEmpty() ? 1 : field("Logontype").toInt();
    if (logon != 0) site.user = text(field("User"));
    if (logon == 1 && !field("Pass").isEmpty()) {
        const QString encoding = server.passEncoding.toLower();
        if (encoding == QLatin1String("base64")) {
            const auto decoded = QByteArray::fromBase64Encoding(field("Pass").toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) imported.password = decoded.decoded.toStdString();
        } else if (encoding.isEmpty()) {
            imported.password = text(field("Pass"));
        }
        if (!imported.password) out.notes.push_back(who + ": its stored password cannot be read; it will be asked for");
    }
    site.password = logon == 0 || logon == 5 ? PasswordKind::None : PasswordKind::Ask;
    const QString mode = field("PasvMode");
    site.transferMode = mode == QLatin1String("MODE_ACTIVE")    ? TransferMode::Active
                        : mode == QLatin1String("MODE_PASSIVE") ? TransferMode::Passive
                                                                : TransferMode::Default;
    const QString encodingType = field("EncodingType");
    if (encodingType == QLatin1String("UTF-8")) site.nameEncoding = "UTF-8";
    else if (encodingType == QLatin1String("Custom")) site.nameEncoding = text(field("CustomEncoding").trimmed());
    const int most = field("MaximumMultipleConnections").toInt();
    site.mostTransfers = most > 0 && most <= 100 ? most : 0;
    site.comment = text(field("Comments"));
    site.localFolder = text(field("LocalDir"));
    if (const std::string remote = text(field("RemoteDir")); !remote.empty()) {
        if (auto path = unixRemoteDir(remote)) site.remoteFolder = *path;
        else out.notes.push_back(who + ": its remote folder is not a plain Unix path and was left out");
    }
    detail::admitImported(std::move(imported), out);
}

}  // namespace

std::optional<ImportedSites> importFileZillaSites(std::string_view xml, std::string* error) {
    QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    ImportedSites out;
    out.source = "FileZilla";
    bool sawRoot = false;
    int serversDepth = 0;                  // inside <Servers> when > 0
    std::vector<std::string> folders;      // the folder parts above the current entry
    std::optional<QString> pendingName;    // the leading text of the innermost folder
    auto nameFolder = [&] {
        if (!pendingName) return;
        folders.back() = text(pendingName->trimmed());
        pendingName.reset();
        out.folders.push_back(detail::folderPath(folders));
    };
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = reader.name();
            if (!sawRoot) {
                if (name != QLatin1String("FileZilla3")) break;
                sawRoot = true;
            } else if (name == QLatin1String("Servers")) {
                ++serversDepth;
            } else if (serversDepth > 0 && name == QLatin1String("Folder")) {
                nameFolder();
                folders.emplace_back();
                pendingName = QString();
            } else if (serversDepth > 0 && name == QLatin1String("Server")) {
                nameFolder();
                Server server;
                while (!reader.atEnd()) {
                    const auto inner = reader.readNext();
                    if (inner == QXmlStreamReader::EndElement) break;
                    if (inner == QXmlStreamReader::Characters) server.trailingText += reader.text();
                    if (inner != QXmlStreamReader::StartElement) continue;
                    const QString field = reader.name().toString();
                    if (field == QLatin1String("Pass"))
                        server.passEncoding = reader.attributes().value(QLatin1String("encoding")).toString();
                    server.fields[field] = reader.readElementText(QXmlStreamReader::SkipChildElements);
                }
                if (reader.hasError()) break;
                addServer(server, detail::folderPath(folders), out);
            }
        } else if (token == QXmlStreamReader::Characters && pendingName) {
            *pendingName += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (reader.name() == QLatin1String("Servers")) --serversDepth;
            else if (serversDepth > 0 && reader.name() == QLatin1String("Folder") && !folders.empty()) {
                nameFolder();
                folders.pop_back();
            }
        }
    }
    if (reader.hasError()) {
        if (error)
            *error = "line " + std::to_string(reader.lineNumber()) + ": " + text(reader.errorString());
        return std::nullopt;
    }
    if (!sawRoot) {
        if (error) *error = "not a FileZilla site manager file";
        return std::nullopt;
    }
    return out;
}

}  // namespace sites
