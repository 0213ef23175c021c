/*
 * Lays out the playback controls and keeps them in step with a PlayerModel. Input runs in a
 * circle: a button or slider calls the model, the model emits changed, and refresh writes the new
 * state into the widgets, so no handler updates a widget itself. The sliders hold integers at 1000
 * per unit: milliseconds for the position, thousandths for the volume. The model is held by a
 * QPointer, so once it is gone the handlers and refresh do nothing.
 */
#include "Views/Viewer/VideoControlBar.h"

#include "Views/Theme.h"
#include "Views/UiFont.h"
#include "Views/Viewer/PlayerModel.h"
#include "Views/Components/SymbolButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace tallowpin {

namespace {

QLabel* timeLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(uiFont(10.5, QFont::Medium));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, withOpacity(Qt::white, 0.75));
    label->setPalette(palette);
    return label;
}

QSlider* whiteSlider(int width, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    // With the focus, a slider would take the Left and Right keys that the viewer uses for
    // stepping.
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setFixedWidth(width);
    slider->setAttribute(Qt::WA_MacMiniSize);
    QPalette palette = slider->palette();
    palette.setColor(QPalette::Highlight, Qt::white);
    palette.setColor(QPalette::Button, withOpacity(Qt::white, 0.9));
    palette.setColor(QPalette::Window, withOpacity(Qt::white, 0.25));
    slider->setPalette(palette);
    return slider;
}

}   // namespace

VideoControlBar::VideoControlBar(PlayerModel& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);

    play_ = new SymbolButton(QStringLiteral("pause.fill"), 13, SymbolButton::Look::overMedia(26, 1.0, 0.2, 0), this);
    elapsed_ = timeLabel(this);
    scrub_ = whiteSlider(260, this);
    total_ = timeLabel(this);

    mute_ = new SymbolButton(QStringLiteral("speaker.wave.2.fill"), 11.5,
                             SymbolButton::Look::overMedia(18, 0.85, 0.2, 0), this);
    mute_->setToolTip(QStringLiteral("Mute / unmute"));
    volumeSlider_ = whiteSlider(64, this);
    volumeSlider_->setRange(0, sliderScale);

    auto* volumeGroup = new QHBoxLayout;
    volumeGroup->setSpacing(7);
    volumeGroup->addWidget(mute_);
    volumeGroup->addWidget(volumeSlider_);

    row->addWidget(play_, 0, Qt::AlignVCenter);
    row->addWidget(elapsed_, 0, Qt::AlignVCenter);
    row->addWidget(scrub_, 0, Qt::AlignVCenter);
    row->addWidget(total_, 0, Qt::AlignVCenter);
    row->addLayout(volumeGroup);

    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (model_)
            model_->togglePlay();
    });
    connect(scrub_, &QSlider::sliderPressed, this, [this] {
        if (model_)
            model_->setScrubbing(true);
    });
    connect(scrub_, &QSlider::sliderReleased, this, [this] {
        if (model_)
            model_->setScrubbing(false);
    });
    // Only values the user gives (a drag, a click on the track, a wheel turn) trigger actions; the
    // position the bar sets itself does not.
    connect(scrub_, &QSlider::actionTriggered, this, [this](int) {
        // When this signal arrives, the slider's position is already the new one but its value is
        // still the old, so the position is read: 5250 becomes 5.25 s.
        if (model_)
            model_->scrub(double(scrub_->sliderPosition()) / sliderScale);
    });
    connect(mute_, &QAbstractButton::clicked, this, [this] {
        if (model_)
            model_->setVolume(mutePressed(model_->volume()));
    });
    connect(volumeSlider_, &QSlider::valueChanged, this, [this](int value) {
        if (model_)
            model_->setVolume(double(value) / sliderScale);
    });
    connect(&model, &PlayerModel::changed, this, &VideoControlBar::refresh);
    // Needs all the widgets above, and fills them without waiting for the first change signal.
    refresh();
}

QString VideoControlBar::timeString(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    // Rounding comes before the split, so 59.6 gives 60 and reads 1:00, not 0:60; 3725 reads
    // 62:05.
    const long long n = std::llround(seconds);
    return QString::asprintf("%lld:%02lld", n / 60, n % 60);
}

QString VideoControlBar::volumeSymbol(double volume)
{
    if (volume <= 0.01)
        return QStringLiteral("speaker.slash.fill");
    if (volume < 0.5)
        return QStringLiteral("speaker.wave.1.fill");
    return QStringLiteral("speaker.wave.2.fill");
}

double VideoControlBar::mutePressed(double volume)
{
    // The earlier level is not remembered: 0.3 goes to 0, and the next press gives 1.
    return volume > 0 ? 0.0 : 1.0;
}

double VideoControlBar::scrubUpperBound(double duration)
{
    // While the length is unknown it is 0, and the slider still gets a usable range of 0 to 100.
    return std::max(duration, 0.1);
}

void VideoControlBar::refresh()
{
    if (!model_)
        return;
    const PlayerModel& model = *model_;
    play_->setSymbol(model.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    play_->setToolTip(model.isPlaying() ? QStringLiteral("Pause (Space)") : QStringLiteral("Play (Space)"));
    elapsed_->setText(timeString(model.currentTime()));
    total_->setText(timeString(model.duration()));
    {
        const QSignalBlocker block(scrub_);
        // The range goes first because setValue clamps to it: with 0 to 100 still in place, a
        // position of 5 s would end up at 100 instead of 5000.
        scrub_->setRange(0, int(std::lround(scrubUpperBound(model.duration()) * sliderScale)));
        // During a drag the handle follows the mouse, so the model's position must not move it.
        if (!scrub_->isSliderDown())
            scrub_->setValue(int(std::lround(std::max(0.0, model.currentTime()) * sliderScale)));
    }
    mute_->setSymbol(volumeSymbol(model.volume()));
    {
        // Unblocked, setValue would send the rounded level back to the model: 0.3337 becomes 334
        // and would return as 0.334.
        const QSignalBlocker block(volumeSlider_);
        volumeSlider_->setValue(int(std::lround(std::clamp(model.volume(), 0.0, 1.0) * sliderScale)));
    }
}

void VideoControlBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    const double radius = frame.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Qt::white, 0.10));
    painter.drawRoundedRect(frame, radius, radius);
}

}   // namespace tallowpin
