// Passwords in the system keyring through QtKeychain.
#include "ui/PasswordStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <qt6keychain/keychain.h>

namespace kit {
namespace {

// Each read, write and remove starts a keychain job for one key and returns at once; the job
// deletes itself when done, so nothing here keeps a pointer to it. All three name the same
// Service, since an entry written under one name is not found under another. available() is a
// separate question put to the session bus, and the other methods do not ask it themselves.
const QString Service = QStringLiteral("Tarnwick Client");

}  // namespace

bool SecretServiceStore::available() const {
    // No session bus named: no desktop session, and no bus is to be started for one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    // A keyring the bus can start on demand counts as well as one already running.
    return bus.interface()->isServiceRegistered(name).value() ||
           bus.interface()->activatableServiceNames().value().contains(name);
}

QString SecretServiceStore::unavailableReason() const {
    return QStringLiteral("No system keyring (Secret Service) is running, so passwords cannot be kept.");
}

void SecretServiceStore::write(const QString& key, const QString& password) {
    auto* job = new QKeychain::WritePasswordJob(Service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);   // never a file in the clear
    job->setKey(key);
    job->setTextData(password);
    job->start();
}

void SecretServiceStore::read(const QString& key, std::function<void(std::optional<QString>)> done) {
    auto* job = new QKeychain::ReadPasswordJob(Service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
        auto* reader = static_cast<QKeychain::ReadPasswordJob*>(finished);
        // A missing entry also ends in an error and gives nothing, while a stored empty password
        // arrives as an empty text.
        if (reader->error() == QKeychain::NoError) done(reader->textData());
        else done(std::nullopt);
    });
    job->start();
}

void SecretServiceStore::remove(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(Service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
}

}  // namespace kit
