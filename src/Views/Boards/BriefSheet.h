#pragma once

#include "Intelligence/MoodboardBrief.h"
#include "Models/Board.h"
#include "Models/Bookmark.h"

#include <QDialog>
#include <QList>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QHBoxLayout;

namespace tallowpin {

class AppState;
class LanguageModel;
class ThemedLabel;

// The design brief of the board in AppState::briefBoard(), read when the sheet is shown: it loads up
// to 100 of the board's posts, has the brief written and shows the palette as swatches that copy
// their colour and the Markdown as plain text; its footer copies the brief or exports the brief
// folder. Without an open library it keeps showing that it is working. Results that arrive after
// the sheet was closed are dropped.
class BriefSheet : public QDialog {
    Q_OBJECT
public:
    // `model` is the language model the brief asks; null: the application's.
    explicit BriefSheet(AppState& state, QWidget* parent = nullptr, std::shared_ptr<LanguageModel> model = nullptr);

    static constexpr int memberLimit = 100;

    bool loading() const { return loading_; }
    const std::optional<Moodboard::Brief>& brief() const { return brief_; }
    const QList<Bookmark>& members() const { return members_; }
    const std::optional<Board>& board() const { return board_; }

    QLabel* titleLabel() const;
    QLabel* subtitleLabel() const;
    QPushButton* copyButton() const { return copy_; }
    QTextEdit* markdownView() const { return markdown_; }
    QPushButton* exportButton() const { return export_; }
    // The content shown: 0 working, 1 the brief, 2 nothing.
    int contentPage() const;
    // The swatch buttons in palette order (for tests and keyboard use).
    QList<QWidget*> swatches() const;

    void copyBrief();
    void exportBriefFolder();
    void copyColour(const QString& hex);

signals:
    // The brief is shown (for tests and screenshots).
    void briefShown();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void generate();
    void showMembers(const QList<Bookmark>& members);
    void showBrief(const Moodboard::Brief& brief);
    void refresh();

    AppState& state_;
    std::shared_ptr<LanguageModel> model_;
    std::optional<Board> board_;
    std::optional<Moodboard::Brief> brief_;
    QList<Bookmark> members_;
    bool loading_ = true;
    bool membersLoaded_ = false;
    // Grows with every showing and closing, so a result of an earlier one is dropped.
    quint64 run_ = 0;

    ThemedLabel* title_;
    ThemedLabel* subtitle_;
    QStackedWidget* content_;
    QWidget* paletteSection_;
    QHBoxLayout* swatchRow_;
    QTextEdit* markdown_;
    QPushButton* copy_;
    QPushButton* export_;
};

}   // namespace tallowpin
