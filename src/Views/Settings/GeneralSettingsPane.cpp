/*
 * Builds the general settings page and keeps it in step with AppState. User input goes from a
 * control straight to a setter of the state, while the show methods go the other way and copy the
 * state into the widgets. The two directions do not loop, because controls are set before they are
 * connected or are connected to signals that only user action emits. Server and last sync follow
 * signals of the state, and the theme choice is read again whenever the page is shown. Rows that
 * do not apply are hidden in their form.
 */
#include "Views/Settings/GeneralSettingsPane.h"

#include "App/AppState.h"
#include "App/IngestSync.h"
#include "App/DateText.h"
#include "Platform/Platform.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/IconMap.h"
#include "Views/Components/StatusDot.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallowpin {

namespace {

// The order is shared: the position here is also the button's id in theme_ and the index of its
// title in the constructor. Id 2, for example, is the segment titled "Dark" and stores
// AppearanceSetting::dark. A change has to be made in both lists and in the loops that count to 3.
const AppearanceSetting themeChoices[] = {AppearanceSetting::system, AppearanceSetting::light, AppearanceSetting::dark};

}   // namespace

GeneralSettingsPane::GeneralSettingsPane(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("settings.general"));
    QVBoxLayout* column = nullptr;
    QWidget* content = SettingsForm::page(this, column);

    // ---- Appearance ----
    QFormLayout* form = nullptr;
    column->addWidget(SettingsForm::section(QStringLiteral("Appearance"), form, content));
    auto* segments = new QWidget(content);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    theme_ = new QButtonGroup(this);
    theme_->setExclusive(true);
    const char* titles[] = {"System", "Light", "Dark"};
    const AppearanceSetting current = state_.appearance();
    for (int i = 0; i < 3; ++i) {
        auto* segment = new QToolButton(segments);
        segment->setText(QString::fromLatin1(titles[i]));
        segment->setCheckable(true);
        segment->setChecked(themeChoices[i] == current);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        theme_->addButton(segment, i);
        segmentRow->addWidget(segment);
    }
    // idClicked comes from clicks only, so the setChecked() calls in showEvent() do not write the
    // setting back.
    connect(theme_, &QButtonGroup::idClicked, this, [this](int id) { state_.setAppearance(themeChoices[id]); });
    // idToggled also reports changes made by code. One change of segment emits it twice, once for
    // the segment left and once for the one chosen; the repeated colouring does no harm.
    connect(theme_, &QButtonGroup::idToggled, this, [this] { markChosenSegment(); });
    // The first segment was checked before the connections existed, so its colour is set by hand.
    markChosenSegment();
    form->addRow(QStringLiteral("Theme"), segments);

    // ---- Sync ----
    column->addWidget(SettingsForm::section(QStringLiteral("Sync"), syncForm_, content));
    auto* server = new QWidget(content);
    auto* serverRow = new QHBoxLayout(server);
    serverRow->setContentsMargins(0, 0, 0, 0);
    serverRow->setSpacing(6);
    serverDot_ = new StatusDot(8, server);
    serverLine_ = SettingsForm::label(QString(), server);
    serverRow->addWidget(serverDot_, 0, Qt::AlignVCenter);
    serverRow->addWidget(serverLine_, 1, Qt::AlignVCenter);
    syncForm_->addRow(QStringLiteral("Server"), server);
    serverError_ = new ThemedLabel(QString(), Theme::textSecondary(), content);
    serverError_->setFixedColor(QColor(Theme::stoppedRed));
    serverError_->setFont(SettingsForm::captionFont());
    serverError_->setWordWrap(true);
    serverError_->setObjectName(QStringLiteral("settings.serverError"));
    // The label takes a whole row of its own. The form is kept in a member because showServer()
    // later hides and shows this row.
    syncForm_->addRow(serverError_);
    lastSync_ = SettingsForm::label(QString(), content);
    syncForm_->addRow(QStringLiteral("Last sync"), lastSync_);
    connect(&state_, &AppState::serverRunningChanged, this, &GeneralSettingsPane::showServer);
    connect(&state_, &AppState::serverErrorChanged, this, &GeneralSettingsPane::showServer);
    connect(&state_, &AppState::lastSyncAtChanged, this, &GeneralSettingsPane::showLastSync);
    // The signals report only changes, so both rows are filled once here, after their widgets
    // exist.
    showServer();
    showLastSync();

    // ---- Translation ----
    column->addWidget(SettingsForm::section(QStringLiteral("Translation"), translationForm_, content));
    translate_ = new QCheckBox(QStringLiteral("Translate posts into my language"), content);
    // Set before the connection below, so that building the page does not write the setting.
    translate_->setChecked(state_.translateEnabled());
    translationForm_->addRow(translate_);
    target_ = new QComboBox(content);
    // The name is what the user sees; the code travels along as item data and is what gets stored
    // and looked up.
    for (const AppState::TranslationLanguage& language : AppState::translationLanguages())
        target_->addItem(language.name, language.code);
    translationForm_->addRow(QStringLiteral("Read posts in"), target_);
    translationForm_->addRow(SettingsForm::note(
        QStringLiteral("Uses Apertium or the local language model (Intelligence tab) for the languages they support. "
                       "Posts in other languages are translated when you open them; the original is always one "
                       "click away."),
        content));
    // Comes after the list is filled, since it looks up the stored code among the items.
    showTarget();
    connect(translate_, &QCheckBox::toggled, this, [this](bool on) {
        state_.setTranslateEnabled(on);
        showTarget();
    });
    // activated is emitted for a choice by the user only. The setCurrentIndex() in showTarget()
    // therefore never overwrites the stored code, not even when it selects nothing.
    connect(target_, &QComboBox::activated, this,
            [this](int index) { state_.setTranslateTarget(target_->itemData(index).toString()); });

    // ---- Sound ----
    column->addWidget(SettingsForm::section(QStringLiteral("Sound"), soundForm_, content));
    sound_ = new QCheckBox(QStringLiteral("Play a sound when bookmarks arrive"), content);
    sound_->setChecked(state_.soundEnabled());
    soundForm_->addRow(sound_);
    // Picker and preview button share one widget, so that a single call can hide them together
    // with their row label.
    soundRow_ = new QWidget(content);
    auto* soundRow = new QHBoxLayout(soundRow_);
    soundRow->setContentsMargins(0, 0, 0, 0);
    soundRow->setSpacing(6);
    soundName_ = new QComboBox(soundRow_);
    soundName_->addItems(AppState::availableSounds());
    // A stored name that is not in the list gives index -1, and the picker then shows no
    // selection; the stored name is left alone.
    soundName_->setCurrentIndex(int(AppState::availableSounds().indexOf(state_.soundName())));
    preview_ = new QToolButton(soundRow_);
    preview_->setAutoRaise(true);
    preview_->setToolTip(QStringLiteral("Preview"));
    soundRow->addWidget(soundName_, 1);
    soundRow->addWidget(preview_);
    soundForm_->addRow(QStringLiteral("Sound"), soundRow_);
    soundForm_->setRowVisible(soundRow_, state_.soundEnabled());
    connect(sound_, &QCheckBox::toggled, this, [this](bool on) {
        state_.setSoundEnabled(on);
        soundForm_->setRowVisible(soundRow_, on);
    });
    // As with the language, only a choice by the user is stored.
    connect(soundName_, &QComboBox::activated, this,
            [this](int index) { state_.setSoundName(soundName_->itemText(index)); });
    // The stored name, which is what the picker shows.
    connect(preview_, &QToolButton::clicked, this, [this] { state_.platform().playSound(state_.soundName()); });

    column->addStretch(1);
}

void GeneralSettingsPane::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icon is drawn in a fixed colour and has to be made again for a new palette. preview_ is
    // null until the constructor reaches the Sound section, and a palette change can arrive before
    // that.
    if (event->type() == QEvent::PaletteChange && preview_)
        preview_->setIcon(IconMap::icon(QStringLiteral("play.circle"), palette().color(QPalette::WindowText), 18));
}

void GeneralSettingsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The stored choice, read again: it may have been written elsewhere since.
    const AppearanceSetting current = state_.appearance();
    // In an exclusive group the checked button ignores setChecked(false); it is released when
    // another one is checked. With Light checked and dark stored, the call for Light does nothing,
    // and the one for Dark then checks Dark and releases Light.
    for (int i = 0; i < 3; ++i)
        theme_->button(i)->setChecked(themeChoices[i] == current);
    // If the choice is the same as before, no toggle is reported, yet the accent may resolve to
    // another colour now.
    markChosenSegment();
    // Gives the button its icon on first showing too, when no palette change has come before.
    preview_->setIcon(IconMap::icon(QStringLiteral("play.circle"), palette().color(QPalette::WindowText), 18));
}

void GeneralSettingsPane::markChosenSegment()
{
    // The chosen segment in the accent colour, the others as the palette draws buttons.
    for (QAbstractButton* segment : theme_->buttons()) {
        if (segment->isChecked()) {
            QPalette chosen = segment->palette();
            // A shade deeper than the accent: the style lightens a button's face, and its white title
            // must still read on it.
            chosen.setColor(QPalette::Button, Theme::accent().resolve(this).darker(125));
            chosen.setColor(QPalette::ButtonText, Qt::white);
            segment->setPalette(chosen);
        } else {
            // An empty palette removes the colours set while the segment was chosen, so it
            // inherits from its parent again.
            segment->setPalette(QPalette());
        }
    }
}

QToolButton* GeneralSettingsPane::themeSegment(int index) const
{
    // The index is the id given in the constructor, 0 to 2. For any other index the group returns
    // null, and so does the cast.
    return qobject_cast<QToolButton*>(theme_->button(index));
}

QLabel* GeneralSettingsPane::serverErrorLine() const
{
    return serverError_;
}

bool GeneralSettingsPane::targetRowShown() const
{
    // Asks the form about the row and not the widget about its visibility, so the answer also
    // holds while the page is not on screen.
    return translationForm_->isRowVisible(target_);
}

bool GeneralSettingsPane::soundRowShown() const
{
    return soundForm_->isRowVisible(soundRow_);
}

void GeneralSettingsPane::showServer()
{
    // One reading decides both the colour and the text. The port is asked for only while the
    // server runs.
    const bool running = state_.serverRunning();
    serverDot_->setColor(QColor(running ? Theme::runningGreen : Theme::stoppedRed));
    serverLine_->setText(running
                             ? QStringLiteral("Running on 127.0.0.1:") + QString::number(state_.ingest().endpointPort())
                             : QStringLiteral("Offline"));
    const std::optional<QString>& error = state_.serverError();
    serverError_->setText(error.value_or(QString()));
    // The row depends on the error alone and not on whether the server runs. Without an error the
    // whole row goes, so no empty line is left in the form.
    syncForm_->setRowVisible(serverError_, error.has_value());
}

void GeneralSettingsPane::showLastSync()
{
    const std::optional<QDateTime>& at = state_.lastSyncAt();
    // Without a recorded sync there is no time to format, and the row says "Never".
    lastSync_->setText(at ? DateText::abbreviatedDateTime(*at) : QStringLiteral("Never"));
}

// Brings the picker and its row in line with the state. Switching translation off only hides the
// row; the chosen language is kept and is selected again when the row returns.
void GeneralSettingsPane::showTarget()
{
    // A stored code outside the list selects nothing; it stays stored and in use.
    target_->setCurrentIndex(target_->findData(state_.translateTarget()));
    translationForm_->setRowVisible(target_, state_.translateEnabled());
}

}   // namespace tallowpin
