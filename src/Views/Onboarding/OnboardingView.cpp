/*
 * Builds the scrolling first-run page from top to bottom: a badge with headline, a card of three
 * numbered steps, a line about the local endpoint and a button that imports JSON. The small
 * widgets in the unnamed namespace do the painting and the wrapping of texts. The constructor lays
 * the page out once and step() supplies the rows of the card, so card_ has to exist before step()
 * is called. After that only the status row changes: signals of AppState run showStatus(), which
 * reads the state afresh.
 */
#include "Views/Onboarding/OnboardingView.h"

#include "App/AppState.h"
#include "App/IngestSync.h"
#include "App/LibraryActions.h"
#include "Views/Components/Divider.h"
#include "Views/Components/StatusDot.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/IconMap.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Theme.h"
#include "Views/ThemeInk.h"
#include "Views/UiFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallowpin {

namespace {

// The app's badge: a rounded square in the button colour with the bookmark symbol on it.
class Badge : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The theme colours are resolved against the palette in each paint and never kept, so the
        // repaint after a palette change already uses the new ones.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::buttonFill().resolve(palette()));
        painter.drawRoundedRect(QRectF(rect()), 18, 18);
        IconMap::paintIcon(painter, QRectF(rect()), QStringLiteral("bookmark.fill"), 26,
                           Theme::buttonText().resolve(palette()));
    }
};

// A step's number on a filled circle, 26 across.
class NumberBadge : public QWidget {
public:
    NumberBadge(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(26, 26); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::pillTrack().resolve(palette()));
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(uiFont(13, QFont::DemiBold));
        // The pen was switched off for the circle. Text is drawn with the pen, so without this
        // line the number would not appear.
        painter.setPen(Theme::textPrimary().resolve(palette()));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// The card behind the steps: the card colour in a rounded rectangle with a hairline inside its edge.
class StepsCard : public QWidget {
public:
    explicit StepsCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path, so the path moves in by half of that. On a card 460
        // wide it runs from 0.5 to 459.5 and the line covers 0 to 460; on the plain rectangle the
        // outer half of the line would be clipped.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Theme::border().resolve(palette()), 1));
        painter.setBrush(Theme::card().resolve(palette()));
        painter.drawRoundedRect(area, 14, 14);
    }
};

// A text that wraps and always gets the height its lines need at its width, also when a
// scroll bar appearing narrows the view after the first layout.
class WrappingLabel : public ThemedLabel {
public:
    WrappingLabel(const QString& text, const DynamicColor& tone, QWidget* parent) : ThemedLabel(text, tone, parent)
    {
        // Wrapping makes the label's height depend on its width, which resizeEvent() relies on.
        setWordWrap(true);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class handles the new size first; the height is then worked out for the width
        // the label really got.
        ThemedLabel::resizeEvent(event);
        const int needed = heightForWidth(width());
        // A new minimum height makes the layout run again and may resize the label once more. At
        // an unchanged width the needed height is the same, so the second pass ends here.
        // Comparing for inequality also lets the minimum shrink when the label gets wider.
        if (needed != minimumHeight())
            setMinimumHeight(needed);
    }
};

}   // namespace

OnboardingView::OnboardingView(AppState& state, QWidget* parent) : QScrollArea(parent), state_(state)
{
    setObjectName(QStringLiteral("onboarding"));
    // The content follows the width of the viewport, so the texts wrap to it and the page scrolls
    // only vertically. That matters because the horizontal scroll bar is switched off below.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 60, 16, 60);
    column->setSpacing(22);

    // ---- header ----
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(new Badge(content), 0, Qt::AlignHCenter);
    auto* title = new WrappingLabel(QStringLiteral("Bring your X bookmarks home"), Theme::textPrimary(), content);
    title->setFont(uiFont(20, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    header->addWidget(title);
    // The line break in the text is a fixed one after the dash; each of the two parts can still
    // wrap further in a narrow view.
    auto* subtitle =
        new WrappingLabel(QStringLiteral("Install the companion Chrome extension once \u2014\nafter that every "
                                         "bookmark syncs here automatically."),
                          Theme::textSecondary(), content);
    subtitle->setFont(uiFont(12.5));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    header->addWidget(subtitle);
    column->addLayout(header);

    // ---- the steps ----
    card_ = new StepsCard(content);
    card_->setObjectName(QStringLiteral("onboarding.steps"));
    // This maximum works together with the stretch factors of cardRow below, which centre the card
    // once the view is wider.
    card_->setMaximumWidth(460);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* steps = new QVBoxLayout(card_);
    steps->setContentsMargins(6, 6, 6, 6);
    steps->setSpacing(0);
    steps->addWidget(
        step(1, QStringLiteral("Open chrome://extensions"),
             QStringLiteral("Enable \u201CDeveloper mode\u201D with the toggle in the top-right corner.")));
    steps->addWidget(new Divider(0.5, 52, card_));
    steps->addWidget(
        step(2, QStringLiteral("Load the extension"),
             QStringLiteral("Click \u201CLoad unpacked\u201D and choose the folder of the Tallowpin browser "
                            "extension.")));
    steps->addWidget(new Divider(0.5, 52, card_));
    steps->addWidget(
        step(3, QStringLiteral("Sync your bookmarks"),
             QStringLiteral("Click the extension icon and press \u201CSync all bookmarks\u201D. New saves on "
                            "x.com sync live while this app is running.")));
    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->addStretch(1);
    // With 1000 against 1 on either side the card takes nearly the whole row until it reaches its
    // maximum. In a row 600 wide it stops at 460 and the two stretches share the other 140, about
    // 70 each.
    cardRow->addWidget(card_, 1000);
    cardRow->addStretch(1);
    column->addLayout(cardRow);

    // ---- the endpoint ----
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusRow->addStretch(1);
    dot_ = new StatusDot(7, content);
    // Created without text; showStatus() fills in the text and the colour of the dot at the end of
    // the constructor.
    status_ = new ThemedLabel(QString(), Theme::textSecondary(), content);
    status_->setFont(uiFont(11.5));
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    statusRow->addWidget(status_, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    column->addLayout(statusRow);

    // ---- import ----
    import_ = new QPushButton(QStringLiteral("Import from JSON instead\u2026"), content);
    import_->setFlat(true);
    import_->setCursor(Qt::PointingHandCursor);
    import_->setFont(uiFont(12, QFont::Medium));
    // Works on a copy of the button's palette and changes the text role alone, so the other roles
    // stay as they were.
    QPalette accent = import_->palette();
    accent.setColor(QPalette::ButtonText, Theme::accentText().resolve(this));
    import_->setPalette(accent);
    column->addWidget(import_, 0, Qt::AlignHCenter);
    connect(import_, &QPushButton::clicked, this, [this] { state_.library().importJSONFromPanel(); });
    column->addStretch(1);

    // The scroll area takes ownership of the content here. Its layout has to be in place by now,
    // since a layout added later would leave the content invisible.
    setWidget(content);
    connect(&state_, &AppState::serverRunningChanged, this, &OnboardingView::showStatus);
    connect(&state_, &AppState::serverChanged, this, &OnboardingView::showStatus);
    // The signals report later changes only, so the first state is shown by hand. This needs dot_
    // and status_ to exist.
    showStatus();
}

// Makes one row of the card, with the number on the left and heading over detail on the right, and
// records the detail label. The order of the calls is therefore the order of details_, which
// stepDetails() hands out.
QWidget* OnboardingView::step(int number, const QString& title, const QString& detail)
{
    auto* row = new QWidget(card_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    // Aligned to the top, the number stays beside the heading when the detail runs over several
    // lines.
    layout->addWidget(new NumberBadge(number, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* heading = new WrappingLabel(title, Theme::textPrimary(), row);
    heading->setFont(uiFont(13, QFont::DemiBold));
    auto* body = new WrappingLabel(detail, Theme::textSecondary(), row);   // wraps onto more lines, never cut
    body->setFont(uiFont(12));
    texts->addWidget(heading);
    texts->addWidget(body);
    // The texts get all the width that is left. In a card 460 wide that is 460 less 12 for the
    // card's margins, 24 for the row's, 26 for the number and 12 for the gap, which makes 386.
    layout->addLayout(texts, 1);
    details_.append(body);
    return row;
}

void OnboardingView::showStatus()
{
    // Read once, so that the dot and the text cannot disagree. The port is asked for only while
    // the server runs.
    const bool running = state_.serverRunning();
    dot_->setColor(QColor(running ? Theme::runningGreen : Theme::stoppedRed));
    status_->setText(running ? QStringLiteral("Ready \u2014 listening on 127.0.0.1:")
                             + QString::number(state_.ingest().endpointPort())
                             : QStringLiteral("Sync server offline"));
}

}   // namespace tallowpin
