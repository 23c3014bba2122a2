// Recent servers in the settings store: keys "1".."20", each "server TAB user TAB kept".
#include "dialogs/RecentServers.h"

#include <QStringList>

#include "runtime/Services.h"
#include "ui/Settings.h"

namespace dialogs {
namespace {

// Keeps the list as numbered, tab-separated strings and holds nothing in memory: load() reads the
// slots afresh, and remember() merges the new entry into what load() returns and writes all slots
// back.
const QString Section = QStringLiteral("RecentServers");
QString app() { return QString::fromLatin1(runtime::ApplicationTitle); }

}  // namespace

std::vector<RecentServer> RecentServers::load() {
    std::vector<RecentServer> entries;
    for (int i = 1; i <= MaxEntries; ++i) {
        const QStringList fields = kit::GetSetting(app(), Section, QString::number(i)).split(QLatin1Char('\t'));
        // An empty slot splits into one field and is skipped, so gaps and malformed values do no
        // harm to the rest.
        if (fields.size() != 3 || fields[0].isEmpty()) continue;
        entries.push_back(RecentServer{fields[0], fields[1], fields[2] == QLatin1String("1")});
    }
    return entries;
}

void RecentServers::remember(const RecentServer& entry) {
    // A tab inside a field would shift the fields when read back.
    if (entry.server.isEmpty() || entry.server.contains(QLatin1Char('\t')) || entry.user.contains(QLatin1Char('\t')))
        return;
    std::vector<RecentServer> entries{entry};
    for (const RecentServer& old : load())
        if (old.key() != entry.key() && entries.size() < static_cast<std::size_t>(MaxEntries)) entries.push_back(old);
    // Unused slots are written empty: with three entries, "4" to "20" are cleared, so no old entry
    // stays behind.
    for (int i = 1; i <= MaxEntries; ++i) {
        const auto index = static_cast<std::size_t>(i - 1);
        const QString value = index < entries.size()
                                  ? entries[index].server + QLatin1Char('\t') + entries[index].user + QLatin1Char('\t') +
                                        (entries[index].passwordKept ? QLatin1Char('1') : QLatin1Char('0'))
                                  : QString();
        kit::SaveSetting(app(), Section, QString::number(i), value);
    }
}

}  // namespace dialogs
