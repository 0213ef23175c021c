#pragma once

#include "Models/TagCount.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace tallowpin {

class AppState;
class TagListModel;

// Every topic tag of the library with the number of posts that carry it, read afresh each time the pane
// is shown, with a filter field. A row's magnifier searches the library for the tag and closes the
// settings window (tagChosen()).
class TagsSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit TagsSettingsPane(AppState& state, QWidget* parent = nullptr);

    QLineEdit* filterField() const { return filter_; }
    QLabel* countLine() const { return count_; }
    QLabel* emptyNotice() const { return notice_; }
    QListView* list() const { return list_; }
    TagListModel* model() const { return model_; }
    // Whether the list (rather than the notice) is shown.
    bool listShown() const;
    // The number of tag reads that have answered so far.
    int loads() const { return loads_; }

    // Shows the tags as read from the store, with the filter typed so far.
    void showTags(QList<TagCount> tags);

    // What the magnifier of the row does: searches for the tag, then reports it.
    void chooseTag(const QString& tag);
    // The magnifier's square within a row's rectangle.
    static QRect magnifierRect(const QRect& row);

signals:
    void tagChosen(const QString& tag);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void showFiltered();

    AppState& state_;
    QLineEdit* filter_ = nullptr;
    QLabel* count_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* notice_ = nullptr;
    QListView* list_ = nullptr;
    TagListModel* model_ = nullptr;
    quint64 generation_ = 0;
    int loads_ = 0;
};

}   // namespace tallowpin
