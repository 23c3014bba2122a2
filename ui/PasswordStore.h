// Passwords kept for the person in the system keyring (the Secret Service over D-Bus,
// through QtKeychain), never in the settings file. Where no keyring runs the store says
// so, and nothing is kept. Reads and writes do not wait: their results come back later
// on the GUI thread.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kit {

class PasswordStore {
public:
    virtual ~PasswordStore() = default;
    // Whether passwords can be kept here; when not, why, in words for a tool tip.
    virtual bool available() const = 0;
    virtual QString unavailableReason() const = 0;
    virtual void write(const QString& key, const QString& password) = 0;
    // done gets the password, or nothing when none is kept or the keyring refused.
    virtual void read(const QString& key, std::function<void(std::optional<QString>)> done) = 0;
    virtual void remove(const QString& key) = 0;
};

// The Secret Service of the person's desktop session; available only when its D-Bus
// name is registered on the session bus.
class SecretServiceStore : public PasswordStore {
public:
    bool available() const override;
    QString unavailableReason() const override;
    void write(const QString& key, const QString& password) override;
    void read(const QString& key, std::function<void(std::optional<QString>)> done) override;
    void remove(const QString& key) override;
};

}  // namespace kit
