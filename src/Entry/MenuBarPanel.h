#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tallowpin {

// The panel in the desktop's system tray, in place of a menu-bar extra: a bookmark icon whose menu
// shows the endpoint's state and the size of the library, and offers "Open Tallowpin", "Sync Now" and
// "Quit Tallowpin". It shows what it is told; the application feeds it from the state and answers
// its three buttons.
class MenuBarPanel : public QObject {
    Q_OBJECT
public:
    explicit MenuBarPanel(QObject* parent = nullptr);
    ~MenuBarPanel() override;

    // "Online — listening on 8484" while the endpoint listens, "Server offline" otherwise.
    static QString statusLine(bool serverRunning, quint16 port);
    // "1234 bookmarks": the whole library, in plain decimal digits.
    static QString countLine(qint64 total);
    // The "bookmark.fill" glyph drawn for the tray.
    static QIcon icon();

    void setServerState(bool running, quint16 port);
    void setTotal(qint64 total);

    // Shows the icon in the tray when the desktop has one; returns whether it does.
    bool showInTray();
    bool isInTray() const;

    QMenu* menu() const { return menu_.get(); }
    QAction* statusAction() const { return status_; }
    QAction* countAction() const { return count_; }
    QAction* openAction() const { return open_; }
    QAction* syncAction() const { return sync_; }
    QAction* quitAction() const { return quit_; }

signals:
    void openRequested();
    void syncRequested();
    void quitRequested();

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    QAction* status_ = nullptr;
    QAction* count_ = nullptr;
    QAction* open_ = nullptr;
    QAction* sync_ = nullptr;
    QAction* quit_ = nullptr;
};

}   // namespace tallowpin
