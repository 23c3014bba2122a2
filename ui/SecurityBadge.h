// A small badge that says how the connection to the server is secured: a padlock and a
// short text ("TLSv1.3, verified", "Not encrypted"), white on the titles' grey, with the
// details (the certificate's fingerprint) in its tool tip.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

namespace kit {

class SecurityBadge : public QWidget {
    Q_OBJECT
public:
    explicit SecurityBadge(QWidget* parent = nullptr);

    void setState(bool encrypted, const QString& text, const QString& details);
    bool encrypted() const { return m_encrypted; }
    QString text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_encrypted = false;
    QString m_text;
    QIcon m_closed, m_open;
};

}  // namespace kit
