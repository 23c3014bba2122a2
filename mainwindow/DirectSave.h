// What a drag of remote files out of the list carries. A file manager that takes direct
// saves (X11) is offered a proposed file name on the drag source window; at the drop it
// writes back the file:// address of where it wants the file and asks for the
// "XdndDirectSave0" data. The answer is "S" when the address names an existing local
// folder (the files are then handed to a saver, which queues their downloads there) and
// "F" otherwise. Nothing is written while the drag runs, so a drop never leaves an empty
// or partial file. Every other target gets the files' ftp:// addresses as text.
#pragma once

#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mainwindow {

class DirectSave : public QMimeData {
public:
    // The format (and window property) of the handshake.
    static constexpr const char* Format = "XdndDirectSave0";

    // Where the proposed name and the target's answer live: the drag source window's
    // property on X11 (X11DragSource); tests stand in for it.
    class Window {
    public:
        virtual ~Window() = default;
        // Offers the file name, once the drag has begun.
        virtual void offer(const std::string& name) = 0;
        // What the target wrote back, nullopt when nothing is there.
        virtual std::optional<std::string> destination() = 0;
        virtual void clear() = 0;
    };

    // Where the drop wants the files: an existing folder, and for a drag of one item the
    // name the target chose ("" where it kept none).
    struct Destination {
        std::string folder;
        std::string name;
        bool operator==(const Destination&) const = default;
    };
    using Saver = std::function<void(const Destination&)>;

    // window: nullptr where the platform has no direct save (the drag offers text only).
    // saver runs from the event loop after the answer, while context lives.
    DirectSave(std::string proposedName, QString addresses, std::shared_ptr<Window> window, QObject* context,
               Saver saver);

    // The target's address as a destination: a file URL on this machine (no host,
    // "localhost" or hostName) whose folder exists; nullopt for anything else.
    static std::optional<Destination> destinationOf(const std::string& uri, const std::string& hostName);

    // Offers the proposed name on the window once the drag that carries this has begun,
    // unless dragEnded() comes first (a drag that never got going offers nothing, so no
    // other client's window is written to).
    void offerWhenStarted();
    void dragEnded();

    QStringList formats() const override;
    bool hasFormat(const QString& format) const override;

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override;

private:
    QByteArray answer() const;

    std::string m_proposedName;
    QString m_addresses;
    std::shared_ptr<Window> m_window;
    QPointer<QObject> m_context;
    Saver m_saver;
    mutable QByteArray m_answer;   // given once: a target that asks again gets the same
    QPointer<QTimer> m_offer;
};

}  // namespace mainwindow
