/*
 * Builds the tray menu and the icon above it. Calls from outside rewrite the two disabled text
 * lines, and clicks on the three buttons leave as signals, so the panel holds no application
 * state. The menu exists from construction, while the tray icon is made only when showInTray finds
 * a tray.
 */
#include "Entry/MenuBarPanel.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace tallowpin {

namespace {

// Draws the glyph from fractions of the size, so each size gets its own drawing instead of a
// scaled one. At 50 pixels the ribbon spans 12 to 38 across and 5 to 46 down, with corners of
// radius 4.
QPixmap bookmarkPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A ribbon with a notch at its foot, filled.
    const qreal left = size * 0.24;
    const qreal right = size * 0.76;
    const qreal top = size * 0.1;
    const qreal bottom = size * 0.92;
    const qreal notch = size * 0.68;
    const qreal radius = size * 0.08;
    QPainterPath path;
    path.moveTo(left, bottom);
    path.lineTo(left, top + radius);
    path.quadTo(left, top, left + radius, top);
    path.lineTo(right - radius, top);
    path.quadTo(right, top, right, top + radius);
    path.lineTo(right, bottom);
    // The notch sits midway between the sides: at size 50 that is x 25, y 34, above the foot at
    // 46.
    path.lineTo((left + right) / 2, notch);
    path.closeSubpath();
    painter.fillPath(path, QColor(0xd9, 0x8f, 0x1e));
    return pixmap;
}

}   // namespace

MenuBarPanel::MenuBarPanel(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>())
{
    menu_->setTitle(QStringLiteral("Tallowpin"));
    // Disabled actions serve as plain text lines; they read offline and zero until the first
    // update arrives.
    status_ = menu_->addAction(statusLine(false, 0));
    status_->setEnabled(false);
    count_ = menu_->addAction(countLine(0));
    count_->setEnabled(false);
    menu_->addSeparator();
    open_ = menu_->addAction(QStringLiteral("Open Tallowpin"));
    sync_ = menu_->addAction(QStringLiteral("Sync Now"));
    menu_->addSeparator();
    quit_ = menu_->addAction(QStringLiteral("Quit Tallowpin"));

    connect(open_, &QAction::triggered, this, &MenuBarPanel::openRequested);
    connect(sync_, &QAction::triggered, this, &MenuBarPanel::syncRequested);
    connect(quit_, &QAction::triggered, this, &MenuBarPanel::quitRequested);
}

MenuBarPanel::~MenuBarPanel()
{
    // The tray icon refers to the menu: let it go first.
    delete tray_;
    // The tray is also a child of this object, and children are deleted only after the members,
    // which include the menu.
    tray_ = nullptr;
}

QString MenuBarPanel::statusLine(bool serverRunning, quint16 port)
{
    if (!serverRunning)
        return QStringLiteral("Server offline");
    return QStringLiteral("Online — listening on ") + QString::number(port);
}

QString MenuBarPanel::countLine(qint64 total)
{
    return QString::number(total) + QStringLiteral(" bookmarks");
}

QIcon MenuBarPanel::icon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(bookmarkPixmap(size));
    return icon;
}

void MenuBarPanel::setServerState(bool running, quint16 port)
{
    status_->setText(statusLine(running, port));
}

void MenuBarPanel::setTotal(qint64 total)
{
    count_->setText(countLine(total));
}

// May be called again: the icon is made once and then only shown. Without a system tray nothing is
// created.
bool MenuBarPanel::showInTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!tray_) {
        tray_ = new QSystemTrayIcon(icon(), this);
        tray_->setToolTip(QStringLiteral("Tallowpin"));
        tray_->setContextMenu(menu_.get());
        // A plain click opens the same pull-down menu as the context click.
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Only the plain click is handled here, since the context click already opens the menu
            // through setContextMenu.
            if (reason == QSystemTrayIcon::Trigger)
                menu_->popup(QCursor::pos());
        });
    }
    tray_->show();
    return true;
}

// False before showInTray has made an icon.
bool MenuBarPanel::isInTray() const
{
    return tray_ && tray_->isVisible();
}

}   // namespace tallowpin
