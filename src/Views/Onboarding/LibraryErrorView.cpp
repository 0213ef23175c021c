/*
 * Shows why the library could not be opened and where its file is, with buttons to reveal the file
 * and to try again. The constructor lays everything out with empty reason and path labels, which
 * showError fills at once and again at each change of the error. The view keeps no copy of either
 * text but reads them from the state, which must outlive it. Trying again only restarts the state;
 * choosing the page to display is left to the main window.
 */
#include "Views/Onboarding/LibraryErrorView.h"

#include "App/AppState.h"
#include "Platform/Platform.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallowpin {

namespace {

constexpr int contentWidth = 520;

// The warning symbol, faint, as the list area's other notices draw theirs.
class WarningSymbol : public QWidget {
public:
    explicit WarningSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    // The colour is resolved from the palette at each paint, so a changed palette takes effect
    // with the next repaint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        IconMap::paintIcon(painter, QRectF(rect()), QStringLiteral("exclamationmark.triangle"), 30,
                           withOpacity(Theme::textSecondary().resolve(palette()), 0.6));
    }
};

// The width limit equals that of the enclosing block, so a long reason or path wraps instead of
// widening the column.
ThemedLabel* wrappingLine(const QString& text, double points, const DynamicColor& color, QWidget* parent)
{
    auto* label = new ThemedLabel(text, uiFont(points), color, 1.0, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMaximumWidth(contentWidth);
    return label;
}

}   // namespace

LibraryErrorView::LibraryErrorView(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("libraryError"));
    // One column of a fixed width in the middle, so the wrapping lines get the height they need.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* block = new QWidget(this);
    block->setFixedWidth(contentWidth);
    outer->addStretch(1);
    outer->addWidget(block);
    outer->addStretch(1);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // This stretch of 1 pairs with the 2 at the bottom: of 300 spare pixels, 100 go above and 200
    // below, which sets the content a little above the middle.
    column->addStretch(1);
    column->addWidget(new WarningSymbol(block), 0, Qt::AlignHCenter);

    // Created under the view, but adding it to the column moves it under `block`, the widget that
    // layout belongs to.
    auto* title = new ThemedLabel(QStringLiteral("Your library could not be opened"), uiFont(18, QFont::DemiBold),
                                  Theme::textPrimary(), 1.0, this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);

    ThemedLabel* reason = wrappingLine(QString(), 12.5, Theme::textSecondary(), this);
    reason->setObjectName(QStringLiteral("libraryError.reason"));
    // Selectable, so the user can copy the message, as with the path below.
    reason->setSelectable(true);
    reason_ = reason;
    column->addWidget(reason_);

    column->addSpacing(6);
    auto* caption =
        new ThemedLabel(QStringLiteral("Library file"), uiFont(11, QFont::DemiBold), Theme::textSecondary(), 1.0, this);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption, 0, Qt::AlignHCenter);
    ThemedLabel* path = wrappingLine(QString(), 11.5, Theme::textPrimary(), this);
    path->setObjectName(QStringLiteral("libraryError.path"));
    path->setSelectable(true);
    path_ = path;
    column->addWidget(path_);
    column->addWidget(wrappingLine(QStringLiteral("Nothing in the file has been changed. Your bookmarks stay in it "
                                                  "until it can be opened again."),
                                   11.5, Theme::textSecondary(), this));

    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    showInFolder_ = new QPushButton(QStringLiteral("Show in Folder"), this);
    tryAgain_ = new QPushButton(QStringLiteral("Try Again"), this);
    tryAgain_->setDefault(true);
    // The order in this list is also the order on screen, from left to right.
    for (QPushButton* button : {showInFolder_, tryAgain_}) {
        button->setFont(uiFont(12.5, QFont::Medium));
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(2);

    connect(showInFolder_, &QPushButton::clicked, this, &LibraryErrorView::revealLibrary);
    // A start that failed is tried in full again; the window follows the state either way.
    connect(tryAgain_, &QPushButton::clicked, this, [this] { state_.start(); });
    connect(&state_, &AppState::libraryErrorChanged, this, &LibraryErrorView::showError);
    // The signal reports only later changes, so an error already set when the view is built needs
    // this first call.
    showError();
}

void LibraryErrorView::showError()
{
    // With no error, as after a successful retry, the reason becomes empty.
    reason_->setText(state_.libraryError().value_or(QString()));
    // Native separators are for display only; revealLibrary reads the path from the state again,
    // not from this label.
    path_->setText(QDir::toNativeSeparators(state_.libraryPath()));
}

void LibraryErrorView::revealLibrary()
{
    // The file when it is there, else the nearest folder on its way that is.
    QString path = state_.libraryPath();
    // If the file and its folder `data` are both missing from /home/a/data/x.db, the loop goes
    // through /home/a/data and stops at /home/a. An empty path skips the loop and is handed on as
    // it is.
    while (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).absolutePath();
        // A root is its own parent, so without this check a missing drive would keep the loop
        // running forever.
        if (parent == path)
            break;
        path = parent;
    }
    state_.platform().revealInFileBrowser(path);
}

}   // namespace tallowpin
