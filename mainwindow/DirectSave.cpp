// The drag's data and the direct-save answer.
#include "mainwindow/DirectSave.h"

#include <QMetaObject>
#include <QSysInfo>
#include <QUrl>

#include <filesystem>

namespace mainwindow {

namespace fs = std::filesystem;

DirectSave::DirectSave(std::string proposedName, QString addresses, std::shared_ptr<Window> window,
                       QObject* context, Saver saver)
    : m_proposedName(std::move(proposedName)), m_addresses(std::move(addresses)), m_window(std::move(window)),
      m_context(context), m_saver(std::move(saver)) {
    setText(m_addresses);
}

std::optional<DirectSave::Destination> DirectSave::destinationOf(const std::string& uri, const std::string& hostName) {
    const QUrl url(QString::fromUtf8(uri.data(), static_cast<qsizetype>(uri.size())), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty() || url.port() != -1)
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
        host.compare(QString::fromStdString(hostName), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The path's own bytes: a local name need not be UTF-8.
    const QByteArray raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const std::string path(raw.constData(), static_cast<std::size_t>(raw.size()));
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    const std::size_t slash = path.rfind('/');
    Destination out{path.substr(0, slash + 1), path.substr(slash + 1)};
    if (out.name == "." || out.name == "..") return std::nullopt;
    if (out.folder.size() > 1) out.folder.pop_back();
    std::error_code ec;
    if (!fs::is_directory(out.folder, ec)) return std::nullopt;
    return out;
}

void DirectSave::offerWhenStarted() {
    // The drag source window carries the drag only once the drag has begun, which is
    // inside the drag's own event loop.
    if (!m_window || m_offer) return;
    m_offer = new QTimer(this);
    m_offer->setSingleShot(true);
    connect(m_offer, &QTimer::timeout, this, [this] { m_window->offer(m_proposedName); });
    m_offer->start(0);
}

void DirectSave::dragEnded() {
    if (m_offer) m_offer->stop();
}

QStringList DirectSave::formats() const {
    QStringList out = QMimeData::formats();
    if (m_window) out.prepend(QString::fromLatin1(Format));
    return out;
}

bool DirectSave::hasFormat(const QString& format) const { return formats().contains(format); }

QVariant DirectSave::retrieveData(const QString& format, QMetaType type) const {
    if (format != QLatin1String(Format)) return QMimeData::retrieveData(format, type);
    if (!m_window) return {};
    return answer();
}

QByteArray DirectSave::answer() const {
    // Asked again after a success (a target that asks twice): the same answer, and the
    // files are queued once.
    if (!m_answer.isEmpty()) return m_answer;
    const std::optional<std::string> uri = m_window->destination();
    const auto destination = uri ? destinationOf(*uri, QSysInfo::machineHostName().toStdString()) : std::nullopt;
    if (!destination || !m_context || !m_saver) return QByteArrayLiteral("F");
    m_answer = QByteArrayLiteral("S");
    m_window->clear();
    // The saver may ask questions (a file that exists): never inside the target's request.
    QMetaObject::invokeMethod(
        m_context.data(), [saver = m_saver, d = *destination] { saver(d); }, Qt::QueuedConnection);
    return m_answer;
}

}  // namespace mainwindow
