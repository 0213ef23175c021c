/*
 * Keeps a plain text editor as tall as its text, within the bounds of its Look. Edits, changes of
 * the laid-out size and new widths end in fit(), which fixes the height at what sizeHint() works
 * out from visibleLines(). Stored text enters through load(), which mutes the editor's signals so
 * that `edited` stays silent. Colours go into the palette at construction and again on palette
 * events.
 */
#include "Views/Details/NoteEditor.h"

#include "Views/UiFont.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QSignalBlocker>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace tallowpin {

namespace {

bool appearanceChanged(const QEvent* event)
{
    return event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
}

}   // namespace

NoteEditor::Look NoteEditor::Look::inspector()
{
    return Look{};
}

NoteEditor::NoteEditor(QWidget* parent) : NoteEditor(Look::inspector(), parent) {}

NoteEditor::NoteEditor(const Look& look, QWidget* parent) : QPlainTextEdit(parent), look_(look)
{
    setFrameShape(QFrame::NoFrame);
    setFont(uiFont(look_.points));
    setPlaceholderText(QStringLiteral("Add a note…"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(look_.documentMargin);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    if (look_.inkInStyleSheet) {
        // This ink is resolved once; applyColors() renews only the palette, so the option suits an
        // ink that is equal in light and dark.
        const QColor ink = withOpacity(look_.ink.resolve(this), look_.inkOpacity);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: rgba(%1, %2, %3, %4); }")
                          .arg(ink.red())
                          .arg(ink.green())
                          .arg(ink.blue())
                          .arg(ink.alpha()));
    }
    applyColors();
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        emit edited(toPlainText());
        fit();
    });
    // A rewrap changes the line count without changing the text, so textChanged alone would miss
    // it.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fit(); });
    fit();
}

void NoteEditor::load(const QString& text)
{
    {
        const QSignalBlocker blocker(this);
        setPlainText(text);
    }
    // The blocked textChanged never reached the handler that fits, so the height is taken here.
    fit();
}

int NoteEditor::visibleLines() const
{
    // In a plain text document the layout's height counts lines (wrapped ones included).
    const int lines = int(std::ceil(document()->documentLayout()->documentSize().height()));
    return std::clamp(lines, look_.minLines, look_.maxLines);
}

QSize NoteEditor::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Three lines at a spacing of 15, without margins and with a padding of 2, give 47; a
    // minHeight of 88 raises that to 88.
    const int height =
        visibleLines() * metrics.lineSpacing() + contentsMargins().top() + contentsMargins().bottom() + look_.padding;
    return QSize(120, std::clamp(height, look_.minHeight, look_.maxHeight));
}

void NoteEditor::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (appearanceChanged(event))
        applyColors();
}

void NoteEditor::resizeEvent(QResizeEvent* event)
{
    // The base class wraps the text to the new width first; fitting earlier would count the old
    // lines.
    QPlainTextEdit::resizeEvent(event);
    fit();
}

void NoteEditor::applyColors()
{
    // Setting the same palette again sends no event, so this settles after one round.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, withOpacity(look_.ink.resolve(this), look_.inkOpacity));
    p.setColor(QPalette::PlaceholderText, withOpacity(look_.placeholder.resolve(this), look_.placeholderOpacity));
    setPalette(p);
}

void NoteEditor::fit()
{
    const int wanted = sizeHint().height();
    // setFixedHeight() can lead back here through resizeEvent(), and this comparison ends that
    // round. The minimum is compared too, since a height that merely happens to match is not yet
    // fixed.
    if (height() != wanted || minimumHeight() != wanted)
        setFixedHeight(wanted);
}

}   // namespace tallowpin
