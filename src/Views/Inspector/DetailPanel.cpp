#include "Views/Inspector/DetailPanel.h"

#include "App/AppState.h"
#include "Views/CenteredNotice.h"
#include "Views/UiFont.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tallowpin {

DetailPanel::DetailPanel(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      pages_(new QStackedLayout(this)),
      empty_(new CenteredNotice({{}, QStringLiteral("No bookmark selected"), {}})),
      text_(new QLabel)
{
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setFont(uiFont(13));
    text_->setContentsMargins(16, 16, 16, 16);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(text_);
    scroll->viewport()->setAutoFillBackground(false);
    text_->setAutoFillBackground(false);

    pages_->addWidget(empty_);
    pages_->addWidget(scroll);

    connect(&state_, &AppState::focusedIdChanged, this, &DetailPanel::refresh);
    connect(&state_, &AppState::bookmarksChanged, this, &DetailPanel::refresh);
    refresh();
}

void DetailPanel::refresh()
{
    const std::optional<Bookmark> post = state_.selectedBookmark();
    if (!post) {
        pages_->setCurrentIndex(0);
        return;
    }
    text_->setText(post->cleanText());
    pages_->setCurrentIndex(1);
}

} // namespace tallowpin
