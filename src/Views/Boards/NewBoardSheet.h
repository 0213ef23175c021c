#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QMenu;

namespace tallowpin {

class AppState;
class MenuField;
class PrimaryButton;

// The sheet that creates a board: a name, an optional curation prompt, the category the curation draws
// from and how many posts it picks. Its primary button hands the four values, as typed, to
// CategoryBoardActions::createBoard and closes; Return and Enter do nothing. Every showing starts afresh.
class NewBoardSheet : public QDialog {
    Q_OBJECT
public:
    // What the primary button calls in place of CategoryBoardActions::createBoard; empty: the state's.
    using Creator = std::function<void(const QString& name, const QString& prompt,
                                       const std::optional<QString>& scopeCategoryId, int count)>;

    explicit NewBoardSheet(AppState& state, QWidget* parent = nullptr, Creator creator = {});

    // The counts the count menu offers, in order.
    static const QList<int>& counts();
    static constexpr int defaultCount = 16;

    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* promptField() const { return prompt_; }
    MenuField* scopeMenuField() const { return scope_; }
    MenuField* countMenuField() const { return count_; }
    PrimaryButton* primaryButton() const { return primary_; }
    PrimaryButton* cancelButton() const { return cancel_; }
    const std::optional<QString>& scopeCategoryId() const { return scopeCategoryId_; }
    int curateCount() const { return curateCount_; }

    // "Curate & Create" while the prompt holds more than white space and line breaks, else "Create".
    static QString primaryTitle(const QString& prompt);
    // Whether a name can create a board: something left without the spaces and tabs at its ends.
    static bool nameIsUsable(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void reset();
    void refresh();
    void fitPromptHeight();
    void fillScopeMenu();
    void create();

    AppState& state_;
    Creator creator_;
    QLineEdit* name_;
    QPlainTextEdit* prompt_;
    MenuField* scope_;
    MenuField* count_;
    QMenu* scopeMenu_;
    QMenu* countMenu_;
    PrimaryButton* cancel_;
    PrimaryButton* primary_;
    std::optional<QString> scopeCategoryId_;
    int curateCount_ = defaultCount;
};

}   // namespace tallowpin
