#pragma once

#include "Views/Theme.h"

#include <QPlainTextEdit>
#include <QWidget>

namespace tallowpin {

// The note editor of the post's details: plain text without a frame whose height follows its lines
// (wrapped ones included) and which scrolls beyond its tallest. How big it is and how it draws is its
// Look: the inspector's grows from one line to six; the viewer panel's is 88 to 150 points high in the
// panel's fixed colours.
class NoteEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    struct Look {
        double points = 12;
        // The height: the text's lines, counted within minLines..maxLines, times the line spacing, with
        // the frame's margins and `padding`; then kept within minHeight..maxHeight.
        int minLines = 1;
        int maxLines = 6;
        int padding = 2;
        int minHeight = 0;
        int maxHeight = QWIDGETSIZE_MAX;
        // The room around the text inside the frame.
        double documentMargin = 0;
        DynamicColor ink = Theme::textPrimary();
        double inkOpacity = 1.0;
        DynamicColor placeholder = Theme::textSecondary();
        double placeholderOpacity = 0.8;
        // The ink and the clear background held by a style sheet as well, which no palette the
        // application sets later reaches (an editor in a panel that is dark in both appearances).
        bool inkInStyleSheet = false;

        // The inspector's: 12 points, one to six lines, in the theme's colours.
        static Look inspector();
    };

    explicit NoteEditor(QWidget* parent = nullptr);
    NoteEditor(const Look& look, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    // Shows a stored note without counting it as an edit.
    void load(const QString& text);
    // The lines the height is made for, within the look's range.
    int visibleLines() const;
    // Takes the height of its lines.
    void fit();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user changed the text (typing, deleting, pasting, cutting, undoing).
    void edited(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColors();

    Look look_;
};

}   // namespace tallowpin
