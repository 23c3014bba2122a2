// The main window's commands carried out by the session engine, and the hand-over of the
// engine's notifications to the GUI thread.
#pragma once

#include <QObject>

#include <memory>
#include <mutex>

#include "engine/Engine.h"
#include "mainwindow/FormCommands.h"

namespace mainwindow {

class EngineCommands : public FormCommands {
public:
    // Notifications that the engine's worker queues are drained on receiver's thread
    // (the GUI thread) by a queued call, in order. The receiver must outlive this object;
    // its pending calls go with it.
    EngineCommands(engine::Engine& engine, QObject* receiver);
    ~EngineCommands() override;

    void InitInternet() override { m_engine.InitInternet(); }
    void CloseInternetHandles() override { m_engine.Shutdown(); }
    void Connect() override { m_engine.Connect(); }
    void ShowDirectory(runtime::Node* node) override { m_engine.ShowDirectory(node); }
    void FTPDownloadFile() override { m_engine.FTPDownloadFile(); }
    void FTPUploadFile() override { m_engine.FTPUploadFile(); }
    void CreateRemoteDirectory() override { m_engine.CreateRemoteDirectory(); }
    void RemoveRemoteDirectory() override { m_engine.RemoveRemoteDirectory(); }
    void DeleteRemoteFile() override { m_engine.DeleteRemoteFile(); }
    void RenameRemoteFile() override { m_engine.RenameRemoteFile(); }
    void Stop() override { m_engine.Stop(); }
    void RefreshDirectory() override { m_engine.RefreshDirectory(); }
    std::vector<std::string> NameEncodings() override { return engine::Engine::NameEncodings(); }
    std::string NameEncoding() override { return m_engine.NameEncoding(); }
    void ChangeNameEncoding(const std::string& charset) override { m_engine.ChangeNameEncoding(charset); }
    void ItemClick(runtime::ListItem* item) override { m_engine.ItemClick(item); }
    runtime::Node* nodCurrent() const override { return m_engine.currentNode(); }
    std::string itemUrl(const runtime::Node& node, const runtime::ListItem* item) const override {
        return m_engine.ItemUrl(node, item);
    }
    std::string ServerKey() const override;
    std::vector<model::sync::SyncEntry> ShownEntries() const override;
    bool Listed(const runtime::Node& node) const override;
    void setBusyObserver(std::function<void(bool)> observer) override { m_engine.setBusyObserver(std::move(observer)); }
    void setProtocolTrace(std::function<void(bool, const std::string&)> trace) override {
        m_engine.setProtocolTrace(std::move(trace));
    }

private:
    struct WakeTarget {
        std::mutex mutex;
        QObject* receiver = nullptr;
    };
    engine::Engine& m_engine;
    std::shared_ptr<WakeTarget> m_wake;
};

}  // namespace mainwindow
