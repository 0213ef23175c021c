#pragma once

#include "Views/Components/PaintedWidget.h"

class QLabel;

namespace tallowpin {

class AppState;
class StatusDot;
class SymbolButton;

// The foot of the sidebar: a hairline, then the endpoint's state (a green or red dot with where it
// listens, or "Sync server offline"), at most one line of background work (the category refinement
// wins over the enrichment queue) and, after the first sync since launch, when it was.
class SidebarFooter : public PaintedWidget {
    Q_OBJECT
public:
    explicit SidebarFooter(AppState& state, QWidget* parent = nullptr);

    // Reads every line again from the state (the relative time of the last sync included).
    void refresh();

    QString serverText() const;
    // Empty while no work is shown.
    QString activityText() const;
    // Empty before the first sync.
    QString lastSyncText() const;

private:
    AppState& state_;
    StatusDot* dot_ = nullptr;
    QLabel* server_ = nullptr;
    QWidget* activity_ = nullptr;
    SymbolButton* sparkles_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* activityLabel_ = nullptr;
    QLabel* lastSync_ = nullptr;
};

}   // namespace tallowpin
