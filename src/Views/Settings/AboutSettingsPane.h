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

private:
    QLabel* version_ = nullptr;
};

} // namespace tallowpin
