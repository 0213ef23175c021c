#pragma once

#include "App/AppState.h"
#include "Models/Category.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QSet>
#include <QStyledItemDelegate>

class QLabel;
class QListView;
class QStackedWidget;

namespace tallowpin {

class PrimaryButton;
class ThumbnailLoader;

// The candidates of one scan, with the ticked ones, for the scan sheet's list.
class ScanCandidateModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ScoreRole = Qt::UserRole + 1, SelectedRole, IdRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the candidates; those scoring at least the threshold are ticked.
    void setCandidates(const QList<AppState::ScanCandidate>& candidates);
    const QList<AppState::ScanCandidate>& candidates() const { return candidates_; }
    const QSet<QString>& selected() const { return selected_; }
    void toggle(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static constexpr double preselectThreshold = 0.55;
    // The score as a whole percentage, truncated toward zero ("55%", "-20%").
    static QString percentText(double score);
    // The post's clean text, else "@" and the author's handle.
    static QString postText(const Bookmark& bookmark);

signals:
    void selectionChanged();

private:
    QList<AppState::ScanCandidate> candidates_;
    QSet<QString> selected_;
};

// Paints one candidate: the tick, the thumbnail (or the text placeholder), two lines of text, the handle
// and the percentage badge.
class ScanCandidateDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ScanCandidateDelegate(ThumbnailLoader& loader, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int rowHeight = 54 + 2;   // the row and the space below it
    static constexpr double thumbnailPixels = 120;

private:
    ThumbnailLoader& loader_;
};

// The similarity scan for one subcategory: scores the posts filed directly in its parent once when
// shown, lists them best first with the best matches ticked, and moves the ticked ones into the target
// by manual filing. A result that arrives after the sheet closed is dropped.
class ScanSheet : public QDialog {
    Q_OBJECT

public:
    ScanSheet(AppState& state, const Category& target, QWidget* parent = nullptr);
    ScanSheet(AppState& state, const Category& target, ThumbnailLoader& loader, QWidget* parent = nullptr);

    // The scan's result, as it arrives.
    void showCandidates(const QList<AppState::ScanCandidate>& candidates);

    bool isLoading() const { return loading_; }
    QString parentName() const;
    QString titleText() const;
    QString progressText() const;
    QString footerText() const;
    QString moveText() const;
    QString emptyText() const;

    ScanCandidateModel& model() { return model_; }
    QListView* list() const { return list_; }
    PrimaryButton* moveButton() const { return move_; }
    QStackedWidget* content() const { return stack_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startScan();
    void updateFooter();
    void updateProgress();

    AppState& state_;
    Category target_;
    ThumbnailLoader& loader_;
    ScanCandidateModel model_;
    bool loading_ = true;
    bool started_ = false;
    QLabel* progress_ = nullptr;
    QLabel* footer_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QListView* list_ = nullptr;
    PrimaryButton* move_ = nullptr;
};

}   // namespace tallowpin
