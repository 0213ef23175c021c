#pragma once

#include <QWidget>

class QLabel;

namespace tallowpin {

// The version line and the engines the application uses.
class AboutSettingsPane : public QWidget {
    Q_OBJECT
public:
    AboutSettingsPane(const QString& version, const QString& build, QWidget* parent = nullptr);

    QLabel* versionLine() const { return version_; }
    QLabel* syncLine() const { return sync_; }
    // The port the endpoint listens on (or will ask for), shown in the sync line.
    void setPort(quint16 port);

private:
    QLabel* version_ = nullptr;
    QLabel* sync_ = nullptr;
};

}   // namespace tallowpin
