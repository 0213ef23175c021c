#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QToolButton;
class QHBoxLayout;

namespace tallowpin {

class SymbolButton;

// The category being named before it is created.
struct CategoryDraft {
    std::optional<QString> parentId;   // absent: top level
    QString name;

    bool operator==(const CategoryDraft&) const = default;
};

// The pending row of the category editor: a dashed outline around a name field, "Add" and a cancel
// button. Return and "Add" ask for the draft to be committed; the cancel button empties the name first,
// so the commit discards it. Losing the focus changes nothing.
class CategoryDraftRow : public QWidget {
    Q_OBJECT

public:
    explicit CategoryDraftRow(QWidget* parent = nullptr);

    // Shows `name` at `depth` (placeholder and indentation follow the depth).
    void show(const QString& name, int depth);
    QString name() const;

    QLineEdit* field() const { return field_; }
    QToolButton* addButton() const { return add_; }
    SymbolButton* cancelButton() const { return cancel_; }

    // The name trimmed of spaces and tabs, which "Add" needs to be non-empty.
    static QString trimmedHorizontally(const QString& text);

signals:
    void nameEdited(const QString& name);
    void commitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateAdd();

    QHBoxLayout* layout_ = nullptr;
    QWidget* indent_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* add_ = nullptr;
    SymbolButton* cancel_ = nullptr;
};

}   // namespace tallowpin
