/*
 * Builds the foot of the sidebar once, as a column with a divider and three lines, and fills it
 * from the application state. The constructor makes every widget and ends with refresh(), which
 * rewrites texts, colours and visibility but creates nothing. No signal of the state is connected
 * here, so the lines stay as they are until refresh() is called again. The text getters read the
 * widgets rather than the state, so they report what the last refresh left on show.
 */
#include "Views/Sidebar/SidebarFooter.h"

#include "App/AppState.h"
#include "App/IngestSync.h"
#include "Views/Components/Painting.h"
#include "Views/Components/Divider.h"
#include "Views/Components/StatusDot.h"
#include "Views/Components/Spinner.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Motion.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"
#include "Views/Components/ViewText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tallowpin {

namespace {

// The layout comes back without a parent; addLayout() in the constructor then hands it to the
// column, which owns it from there on.
QHBoxLayout* statusLine()
{
    auto* line = new QHBoxLayout;
    line->setContentsMargins(16, 0, 16, 0);
    line->setSpacing(6);
    return line;
}

}   // namespace

SidebarFooter::SidebarFooter(AppState& state, QWidget* parent) : PaintedWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("sidebarFooter"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 12);
    column->setSpacing(6);
    column->addWidget(new Divider(this));

    auto* serverLine = statusLine();
    dot_ = new StatusDot(7, this);
    server_ = new ThemedLabel(uiFont(11), Theme::textSecondary(), 1.0, this);
    server_->setObjectName(QStringLiteral("serverStatus"));
    // A narrow sidebar wraps the line ("Listening on" above the address) rather than cutting the port.
    server_->setWordWrap(true);
    serverLine->addWidget(dot_);
    // The stretch gives the label all the width beside the dot, and that width decides where it
    // wraps.
    serverLine->addWidget(server_, 1);
    column->addLayout(serverLine);

    // One widget wraps the whole activity line so that a single setVisible() removes it; the
    // column keeps no space for a line whose only widget is hidden.
    activity_ = new QWidget(this);
    auto* activityLine = new QHBoxLayout(activity_);
    activityLine->setContentsMargins(0, 0, 0, 0);
    activityLine->setSpacing(6);
    sparkles_ = new SymbolButton(QStringLiteral("sparkles"), 9, QSize(12, 12), activity_);
    sparkles_->setColor(Theme::textSecondary(), 0.7);
    // The button serves as a picture here: the mouse passes through it, so it can't be pressed.
    sparkles_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_ = new Spinner(11, activity_);
    activityLabel_ = new ThemedLabel(uiFont(11), Theme::textSecondary(), 1.0, activity_);
    activityLabel_->setObjectName(QStringLiteral("activity"));
    activityLine->addWidget(sparkles_);
    activityLine->addWidget(spinner_);
    activityLine->addWidget(activityLabel_);
    activityLine->addStretch(1);
    auto* activityHolder = statusLine();
    activityHolder->addWidget(activity_);
    column->addLayout(activityHolder);

    auto* syncLine = statusLine();
    lastSync_ = new ThemedLabel(uiFont(11), Theme::textSecondary(), 1.0, this);
    lastSync_->setObjectName(QStringLiteral("lastSync"));
    lastSync_->setWordWrap(true);
    syncLine->addWidget(lastSync_);
    column->addLayout(syncLine);

    refresh();
}

void SidebarFooter::refresh()
{
    const bool running = state_.serverRunning();
    dot_->setColor(QColor(running ? Theme::runningGreen : Theme::stoppedRed));
    server_->setText(running
                         ? QStringLiteral("Listening on 127.0.0.1:") + QString::number(state_.ingest().endpointPort())
                         : QStringLiteral("Sync server offline"));

    // With 3 refining and 8 pending the line reads "Refining categories · 3 left" beside the
    // sparkles; once refining reaches 0 it reads "Processing 8…" beside the spinner. With both at
    // 0 the old text stays in the label, and only hiding the line takes it away.
    const int refining = state_.visionCatchupRemaining();
    const int pending = state_.pipelinePending();
    if (refining > 0) {
        activityLabel_->setText(QStringLiteral("Refining categories · ") + QString::number(refining)
                                + QStringLiteral(" left"));
    } else if (pending > 0) {
        activityLabel_->setText(QStringLiteral("Processing ") + QString::number(pending) + QStringLiteral("…"));
    }
    sparkles_->setVisible(refining > 0);
    spinner_->setVisible(refining <= 0 && pending > 0);
    activity_->setVisible(refining > 0 || pending > 0);

    if (const std::optional<QDateTime>& at = state_.lastSyncAt()) {
        lastSync_->setText(QStringLiteral("Last sync ") + relativeText(*at, QDateTime::currentDateTime()));
        lastSync_->setVisible(true);
    } else {
        lastSync_->setVisible(false);
    }
}

QString SidebarFooter::serverText() const
{
    return server_->text();
}

// isVisibleTo() ignores whether the footer itself is on screen, so the text can be read before the
// window is shown; isVisible() would be false then.
QString SidebarFooter::activityText() const
{
    return activity_->isVisibleTo(this) ? activityLabel_->text() : QString();
}

QString SidebarFooter::lastSyncText() const
{
    return lastSync_->isVisibleTo(this) ? lastSync_->text() : QString();
}

}   // namespace tallowpin
