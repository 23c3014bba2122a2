// A keyring that runs, in memory, and answers reads later as the Secret Service does.
#pragma once

#include <QString>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

#include "ui/PasswordStore.h"

namespace guitest {

// Stores passwords in a map and logs each write, read and remove in order, so a test can check
// both what is kept and what was asked.
struct MemoryKeyring : kit::PasswordStore {
    std::map<QString, QString> kept;
    std::vector<std::string> calls;
    bool available() const override { return true; }
    QString unavailableReason() const override { return {}; }
    void write(const QString& key, const QString& password) override {
        calls.push_back("write " + key.toStdString());
        kept[key] = password;
    }
    void read(const QString& key, std::function<void(std::optional<QString>)> done) override {
        calls.push_back("read " + key.toStdString());
        const auto it = kept.find(key);
        // The value is copied now, so a later write or remove does not change this answer. done
        // runs only when the event loop turns, and gets nullopt for an unknown key.
        QTimer::singleShot(0, [done, value = it == kept.end() ? std::nullopt : std::optional<QString>(it->second)] {
            done(value);
        });
    }
    void remove(const QString& key) override {
        calls.push_back("remove " + key.toStdString());
        kept.erase(key);
    }
};

}  // namespace guitest
