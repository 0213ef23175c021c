/*
 * Builds one page per downloader phase in a stacked widget and shows the page that matches the
 * current phase. The buttons only call the downloader (start, cancel, deleteModel) and never
 * switch pages themselves; the visible form changes when phaseChanged arrives and display() reads
 * the phase again. The downloader is held by reference and is used from every click, so it has to
 * outlive the row.
 */
#include "Views/Settings/VisionModelDownloadRow.h"

#include "Intelligence/VisionBackend.h"
#include "Intelligence/VisionSettings.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsText.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tallowpin {

namespace {

// The download size of the chosen model; 3.4 GB for an id outside the catalogue.
double chosenModelSize()
{
    const QString id = VisionSettings::visionModel();
    for (const VisionBackend::ModelOption& option : VisionBackend::modelOptions()) {
        if (option.id == id)
            return option.downloadGB;
    }
    return 3.4;
}

// Installs the layout on the page it is given, so it may run only once per page: a widget that
// already has a layout does not take a second one.
QHBoxLayout* rowOf(QWidget* page, int spacing)
{
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QPushButton* smallButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(SettingsForm::captionFont());
    return button;
}

}   // namespace

VisionModelDownloadRow::VisionModelDownloadRow(ModelDownloader& downloader, QWidget* parent)
    : QWidget(parent), downloader_(downloader)
{
    setObjectName(QStringLiteral("settings.downloadRow"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    idlePage_ = new QWidget(pages_);
    download_ = new QPushButton(idlePage_);
    rowOf(idlePage_, 0)->addWidget(download_, 0, Qt::AlignLeft);
    connect(download_, &QPushButton::clicked, this, [this] { downloader_.start(); });

    preparingPage_ = new QWidget(pages_);
    auto* spinner = new QProgressBar(preparingPage_);
    spinner->setRange(0, 0);   // busy
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    preparing_ = new ThemedLabel(QStringLiteral("Preparing download\u2026"), Theme::textSecondary(), preparingPage_);
    preparing_->setFont(SettingsForm::captionFont());
    QHBoxLayout* preparingRow = rowOf(preparingPage_, 8);
    preparingRow->addWidget(spinner, 0, Qt::AlignVCenter);
    preparingRow->addWidget(preparing_, 1, Qt::AlignVCenter);

    downloadingPage_ = new QWidget(pages_);
    progress_ = new QProgressBar(downloadingPage_);
    // A thousand steps rather than a hundred, so that the bar moves by tenths of a percent;
    // display() scales to the same range.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    percent_ = new ThemedLabel(QString(), Theme::textSecondary(), downloadingPage_);
    percent_->setFont(SettingsForm::captionFont());   // its digits all have one width
    // Reserves the width of the widest text, measured after the font is set, so that the bar
    // beside it keeps its length as the number grows from one digit to three.
    percent_->setMinimumWidth(QFontMetrics(percent_->font()).horizontalAdvance(QStringLiteral("100%")));
    cancel_ = smallButton(QStringLiteral("Cancel"), downloadingPage_);
    QHBoxLayout* downloadingRow = rowOf(downloadingPage_, 10);
    downloadingRow->addWidget(progress_, 1, Qt::AlignVCenter);
    downloadingRow->addWidget(percent_, 0, Qt::AlignVCenter);
    downloadingRow->addWidget(cancel_, 0, Qt::AlignVCenter);
    connect(cancel_, &QPushButton::clicked, this, [this] { downloader_.cancel(); });

    completedPage_ = new QWidget(pages_);
    QHBoxLayout* completedRow = rowOf(completedPage_, 10);
    completedRow->addWidget(SettingsForm::label(QStringLiteral("Embedded model"), completedPage_), 0, Qt::AlignVCenter);
    completedRow->addStretch(1);
    downloaded_ = SettingsForm::label(QStringLiteral("Downloaded"), completedPage_);
    delete_ = smallButton(QStringLiteral("Delete"), completedPage_);
    completedRow->addWidget(downloaded_, 0, Qt::AlignVCenter);
    completedRow->addWidget(delete_, 0, Qt::AlignVCenter);
    connect(delete_, &QPushButton::clicked, this, [this] { downloader_.deleteModel(); });

    failedPage_ = new QWidget(pages_);
    auto* failedColumn = new QVBoxLayout(failedPage_);
    failedColumn->setContentsMargins(0, 0, 0, 0);
    failedColumn->setSpacing(4);
    auto* failure = new ThemedLabel(QString(), Theme::textSecondary(), failedPage_);
    failure->setFixedColor(QColor(Theme::stoppedRed));
    failure->setFont(SettingsForm::captionFont());
    failure->setWordWrap(true);
    // Kept in a local until here because setFixedColor() belongs to ThemedLabel, while the field
    // is a plain QLabel pointer.
    failure_ = failure;
    retry_ = smallButton(QStringLiteral("Retry"), failedPage_);
    failedColumn->addWidget(failure_);
    failedColumn->addWidget(retry_, 0, Qt::AlignLeft);
    // Starts afresh: whatever is left of the failed run is abandoned first.
    connect(retry_, &QPushButton::clicked, this, [this] {
        downloader_.cancel();
        downloader_.start();
    });

    // Having pages_ as parent does not make a widget one of its pages; setCurrentWidget() works
    // only for those added here.
    for (QWidget* page : {idlePage_, preparingPage_, downloadingPage_, completedPage_, failedPage_})
        pages_->addWidget(page);

    // Reads the phase when the signal is handled instead of taking it from the signal. With this
    // row as context the connection ends when the row is destroyed.
    connect(&downloader_, &ModelDownloader::phaseChanged, this, [this] { display(downloader_.phase()); });
    // display() sets the size only for the idle phase, so it is set here too: the download button
    // has its text even if the row opens in the middle of a download.
    refreshSize();
    display(downloader_.phase());
}

void VisionModelDownloadRow::refreshSize()
{
    download_->setText(SettingsText::downloadButtonText(chosenModelSize()));
}

QWidget* VisionModelDownloadRow::currentForm() const
{
    return pages_->currentWidget();
}

void VisionModelDownloadRow::display(const ModelDownloader::Phase& phase)
{
    using Kind = ModelDownloader::Phase::Kind;
    switch (phase.kind) {
    case Kind::idle:
        // The chosen model may have changed since the idle page was last shown, so its size is
        // read again.
        refreshSize();
        pages_->setCurrentWidget(idlePage_);
        break;
    case Kind::fetchingManifest:
        pages_->setCurrentWidget(preparingPage_);
        break;
    case Kind::downloading: {
        // At least 1, so that a total of zero does not divide by zero.
        const qint64 total = std::max<qint64>(phase.total, 1);
        // Multiplies before dividing, since integer division first would give 0 until the end.
        // With 512 done of 2048 the value is 512000 / 2048 = 250, a quarter of the bar; a done
        // count beyond the total is held at 1000.
        progress_->setValue(int(std::clamp<qint64>(phase.done * 1000 / total, 0, 1000)));
        percent_->setText(QString::number(SettingsText::percentDone(phase.done, phase.total)) + QLatin1Char('%'));
        pages_->setCurrentWidget(downloadingPage_);
        break;
    }
    case Kind::completed:
        pages_->setCurrentWidget(completedPage_);
        break;
    case Kind::failed:
        // The text is set before the page is switched, so the message of an earlier failure does
        // not show.
        failure_->setText(QStringLiteral("Download failed: ") + phase.message);
        pages_->setCurrentWidget(failedPage_);
        break;
    }
}

}   // namespace tallowpin
