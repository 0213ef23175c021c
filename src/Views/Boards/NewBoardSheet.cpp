/*
 * Collects a name, an optional prompt, a category and a number of posts, and hands them to a board
 * creator when the primary button is pressed. The text fields hold their own values, while the two
 * menus write scopeCategoryId_ and curateCount_; each change ends in refresh, which derives the
 * button's title and state and the menu captions. The prompt also sets the sheet's height through
 * fitPromptHeight. Each new showing goes through reset, so nothing typed earlier carries over.
 */
#include "Views/Boards/NewBoardSheet.h"

#include "App/AppState.h"
#include "App/CategoryBoardActions.h"
#include "Intelligence/SpaceTrim.h"
#include "Models/CategoryTree.h"
#include "Views/Boards/SheetParts.h"
#include "Views/Components/SectionCaption.h"
#include "Views/Components/Surface.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallowpin {

namespace {

constexpr int sheetWidth = 420;
constexpr int fieldPadding = 9;

// Category names are the user's text: "&" would otherwise mark a shortcut letter.
QString literalMenuTitle(QString title)
{
    // "Art & Type" becomes "Art && Type", which the menu shows as "Art & Type" again.
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A field on its rounded background with 9 points of padding.
Surface* fieldPanel(QWidget* field)
{
    auto* panel = new Surface(Theme::cardSecondary(), 8);
    panel->setControlEdge(true);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(fieldPadding, fieldPadding, fieldPadding, fieldPadding);
    layout->addWidget(field);
    return panel;
}

// The layout comes back without a parent, and its widgets get theirs once the caller adds it to a
// layout or sets it on a widget. Callers may append to it first, as the prompt group does with its
// hint.
QVBoxLayout* group(const QString& caption, QWidget* content)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(new SectionCaption(caption, SectionCaption::Look::sheet()));
    layout->addWidget(content);
    return layout;
}

// Fields drawn straight on their panel: no frame, no background of their own.
void makeTransparent(QWidget* field)
{
    QPalette colours = field->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(colours);
    field->setAutoFillBackground(false);
}

}   // namespace

const QList<int>& NewBoardSheet::counts()
{
    static const QList<int> list = {8, 12, 16, 24, 32};
    return list;
}

QString NewBoardSheet::primaryTitle(const QString& prompt)
{
    // Trimming removes line breaks as well, so a prompt of nothing but blank lines still reads
    // "Create".
    return prompt.trimmed().isEmpty() ? QStringLiteral("Create") : QStringLiteral("Curate & Create");
}

bool NewBoardSheet::nameIsUsable(const QString& name)
{
    return !trimmedOfSpaces(name).isEmpty();
}

NewBoardSheet::NewBoardSheet(AppState& state, QWidget* parent, Creator creator)
    : QDialog(parent), state_(state), creator_(std::move(creator))
{
    setWindowTitle(QStringLiteral("New Moodboard"));
    setWindowModality(Qt::WindowModal);
    // Only the width is fixed; the height is left free because fitPromptHeight resizes the sheet
    // as the prompt grows.
    setFixedWidth(sheetWidth);

    auto* title = new ThemedLabel(QStringLiteral("New Moodboard"), uiFont(15, QFont::DemiBold), Theme::textPrimary());

    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("name"));
    name_->setFrame(false);
    name_->setFont(uiFont(13));
    name_->setPlaceholderText(QStringLiteral("Landing page inspiration"));
    makeTransparent(name_);

    prompt_ = new QPlainTextEdit;
    prompt_->setObjectName(QStringLiteral("prompt"));
    prompt_->setFrameShape(QFrame::NoFrame);
    prompt_->setFont(uiFont(12.5));
    prompt_->setPlaceholderText(QStringLiteral("dark, minimal SaaS landing pages with bold typography…"));
    // Without this, Tab would type a tab character into the prompt and the keyboard could not move
    // on to the next control.
    prompt_->setTabChangesFocus(true);
    prompt_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    prompt_->document()->setDocumentMargin(0);
    makeTransparent(prompt_);
    // A text edit draws its text on a viewport, a separate widget with its own background, so the
    // field and the viewport both have to be made transparent.
    makeTransparent(prompt_->viewport());

    auto* hint = new ThemedLabel(QStringLiteral("Describe the vibe — the AI picks a diverse set of matching designs "
                                                "from your library. Leave empty to start blank and add items via "
                                                "multi-select."),
                                 uiFont(11), Theme::textSecondary());
    hint->setWordWrap(true);

    scope_ = new MenuField;
    scope_->setObjectName(QStringLiteral("scope"));
    scopeMenu_ = new QMenu(scope_);
    scope_->setMenu(scopeMenu_);
    // The entries are rebuilt each time the menu is about to open, so they follow categories
    // added, renamed or removed while the sheet is up. The direct call below gives the menu its
    // entries before the first opening.
    connect(scopeMenu_, &QMenu::aboutToShow, this, &NewBoardSheet::fillScopeMenu);
    fillScopeMenu();

    count_ = new MenuField;
    count_->setObjectName(QStringLiteral("count"));
    countMenu_ = new QMenu(count_);
    for (const int n : counts()) {
        // The number is captured by value because the loop variable is gone by the time an entry
        // is chosen.
        countMenu_->addAction(QString::number(n), this, [this, n] {
            curateCount_ = n;
            refresh();
        });
    }
    count_->setMenu(countMenu_);

    cancel_ = new PrimaryButton(QStringLiteral("Cancel"), PrimaryButton::Look::plain());
    primary_ = new PrimaryButton(QStringLiteral("Create"));
    connect(cancel_, &PrimaryButton::clicked, this, &QDialog::reject);
    connect(primary_, &PrimaryButton::clicked, this, &NewBoardSheet::create);
    connect(name_, &QLineEdit::textChanged, this, &NewBoardSheet::refresh);
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
        refresh();
        fitPromptHeight();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);
    layout->addWidget(title);
    layout->addLayout(group(QStringLiteral("NAME"), fieldPanel(name_)));
    auto* promptGroup = group(QStringLiteral("CURATE WITH AI (OPTIONAL)"), fieldPanel(prompt_));
    promptGroup->addWidget(hint);
    layout->addLayout(promptGroup);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(10);
    pickers->addLayout(group(QStringLiteral("CURATE FROM"), scope_), 1);
    auto* countBox = new QWidget;
    countBox->setFixedWidth(90);
    auto* countLayout = group(QStringLiteral("COUNT"), count_);
    countBox->setLayout(countLayout);
    pickers->addWidget(countBox, 0, Qt::AlignTop);
    layout->addLayout(pickers);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(cancel_);
    footer->addWidget(primary_);
    layout->addLayout(footer);
    // Both fields and the primary button must exist by now, as must the layout that makes them
    // children of this sheet.
    pressDefaultOnReturn(*this, *primary_);

    reset();
}

void NewBoardSheet::reset()
{
    name_->clear();
    prompt_->clear();
    scopeCategoryId_.reset();
    curateCount_ = defaultCount;
    // Called outright because clearing a field that is already empty emits no change, and a new
    // category or count emits none either. It also corrects what refresh showed while the fields
    // were being cleared and the old choices still stood.
    refresh();
    fitPromptHeight();
}

void NewBoardSheet::refresh()
{
    primary_->setText(primaryTitle(prompt_->toPlainText()));
    primary_->setEnabled(nameIsUsable(name_->text()));
    // The two titles differ in width, so the layout is told to measure the button again.
    primary_->updateGeometry();
    QString scopeName = QStringLiteral("All categories");
    if (scopeCategoryId_) {
        const QList<Category>& categories = state_.categories();
        // The name is looked up by id on each refresh, so a renamed category shows its present
        // name.
        const auto found = std::find_if(categories.begin(), categories.end(),
                                        [this](const Category& c) { return c.id == *scopeCategoryId_; });
        if (found != categories.end())
            scopeName = found->name;
    }
    scope_->setValue(scopeName);
    count_->setValue(QString::number(curateCount_));
}

void NewBoardSheet::fitPromptHeight()
{
    // Two to four lines, then it scrolls.
    const QFontMetricsF metrics(prompt_->font());
    int lines = 0;
    // Counts lines as wrapped, not just paragraphs. A block that has not been laid out yet may
    // report no lines and counts as one, as an empty paragraph does: a paragraph wrapped over
    // three lines plus a blank one gives 3 + 1 = 4.
    for (QTextBlock block = prompt_->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // One line still gets the room of two, and six lines get the room of four. With a line spacing
    // of 15.5, two lines make 31 + 4 = 35 high.
    lines = std::clamp(lines, 2, 4);
    prompt_->setFixedHeight(int(std::ceil(lines * metrics.lineSpacing())) + 4);
    // The sheet has to follow the field's new height in both directions, or it would keep spare
    // room after text is deleted.
    adjustSize();
}

void NewBoardSheet::fillScopeMenu()
{
    scopeMenu_->clear();
    scopeMenu_->addAction(QStringLiteral("All categories"), this, [this] {
        scopeCategoryId_.reset();
        refresh();
    });
    scopeMenu_->addSeparator();
    for (const Category& category : CategoryTree::children(state_.categories(), std::nullopt)) {
        // The entry outlives this loop and the list it walks, so its action keeps a copy of the id
        // rather than a reference to the category.
        const QString id = category.id;
        scopeMenu_->addAction(literalMenuTitle(category.name), this, [this, id] {
            scopeCategoryId_ = id;
            refresh();
        });
    }
}

void NewBoardSheet::create()
{
    // Uses the same test that enables the button, so a call arriving by another way cannot create
    // a board without a usable name.
    if (!nameIsUsable(name_->text()))
        return;
    const QString name = name_->text();
    const QString prompt = prompt_->toPlainText();
    // A creator passed to the constructor replaces the application's own action entirely. Name and
    // prompt go out untrimmed, and the count goes along even when the prompt is empty.
    if (creator_)
        creator_(name, prompt, scopeCategoryId_, curateCount_);
    else
        state_.categoriesAndBoards().createBoard(name, prompt, scopeCategoryId_, curateCount_);
    accept();
}

void NewBoardSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restoring a minimised window also sends a show event, marked spontaneous; resetting then
    // would wipe what the user had typed.
    if (event->spontaneous())
        return;
    reset();
    name_->setFocus(Qt::OtherFocusReason);
}

void NewBoardSheet::keyPressEvent(QKeyEvent* event)
{
    // Return in a field presses Create (pressDefaultOnReturn); elsewhere in the sheet it closes nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the key stops it from travelling on to a parent, and returning early keeps
        // QDialog from pressing a default button. Other keys go on to QDialog, so Escape still
        // rejects the sheet.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void NewBoardSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The field panels lie on this fill, whose colour is resolved on each paint and so follows a
    // change of palette.
    p.fillRect(rect(), Theme::card().resolve(palette()));
}

}   // namespace tallowpin
