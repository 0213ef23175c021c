#pragma once

#include "Views/Components/PaintedWidget.h"

class QLineEdit;

namespace tallowpin {

class AppState;
class SymbolButton;
class SyntaxHelp;

// The header's search field: a rounded frame holding the magnifier, a frameless text field bound to
// the state's search text (every keystroke sets it; the state reloads after its debounce), a clear
// button while there is text, the button of the syntax help and the badge of the shortcut that
// focuses the field. The frame's border turns to the accent while the text field has the focus.
// Every change of the state's focus request focuses the text field.
class SearchField : public PaintedWidget {
    Q_OBJECT
public:
    explicit SearchField(AppState& state, QWidget* parent = nullptr);

    QLineEdit* textField() const { return edit_; }
    bool isSearchFocused() const;
    bool isSyntaxHelpShown() const;

    // The text of the shortcut badge: the focusing shortcut as this desktop names it ("Ctrl+K").
    static QString shortcutText();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width below which the field is too short to type a query into comfortably; the window's
    // side columns give way before the field shrinks under it.
    static constexpr int usableWidth = 220;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showStateText();
    void toggleSyntaxHelp();
    void applyTextColors();

    AppState& state_;
    QLineEdit* edit_ = nullptr;
    SymbolButton* clear_ = nullptr;
    SymbolButton* help_ = nullptr;
    SyntaxHelp* syntaxHelp_ = nullptr;
};

}   // namespace tallowpin
