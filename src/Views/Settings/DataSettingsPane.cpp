/*
 * Builds the page for backup, storage and erasing, and passes the actual work on to the library
 * actions, the platform and the media store. Showing the page refreshes the colour of the erase
 * button and starts a measurement of the media cache, whose result comes back later and is shown
 * only if no newer one was started. Erasing goes through a confirmation box, of which one at most
 * is open at a time.
 */
#include "Views/Settings/DataSettingsPane.h"

#include "Views/ThemeInk.h"

#include "App/AppState.h"
#include "App/LibraryActions.h"
#include "Media/MediaStore.h"
#include "Platform/Delivery.h"
#include "Platform/Platform.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsText.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {

DataSettingsPane::DataSettingsPane(AppState& state, MediaStore& media, QWidget* parent)
    : QWidget(parent), state_(state), media_(media)
{
    setObjectName(QStringLiteral("settings.data"));
    QVBoxLayout* column = nullptr;
    QWidget* content = SettingsForm::page(this, column);

    // The same variable serves all three sections: each call of section() points it at the new
    // form, so rows have to be added before the next call.
    QFormLayout* form = nullptr;
    column->addWidget(SettingsForm::section(QStringLiteral("Backup"), form, content));
    export_ = new QPushButton(QStringLiteral("Export library as JSON\u2026"), content);
    form->addRow(export_);
    form->addRow(SettingsForm::note(
        QStringLiteral("Re-importable from General \u2192 or File \u2192 Import Bookmarks JSON."), content));
    import_ = new QPushButton(QStringLiteral("Import bookmarks from JSON\u2026"), content);
    form->addRow(import_);
    connect(export_, &QPushButton::clicked, this, [this] { state_.library().exportLibraryJSON(); });
    connect(import_, &QPushButton::clicked, this, [this] { state_.library().importJSONFromPanel(); });

    column->addWidget(SettingsForm::section(QStringLiteral("Storage"), form, content));
    // Shows a size of zero until the first measurement arrives.
    cacheSize_ = SettingsForm::label(SettingsText::dataSize(0), content);
    form->addRow(QStringLiteral("Media cache"), cacheSize_);
    reveal_ = new QPushButton(QStringLiteral("Show media folder"), content);
    form->addRow(reveal_);
    connect(reveal_, &QPushButton::clicked, this, [this] { state_.platform().revealInFileBrowser(media_.basePath()); });

    column->addWidget(SettingsForm::section(QStringLiteral("Danger Zone"), form, content));
    erase_ = new QPushButton(QStringLiteral("Erase library\u2026"), content);
    // Needs erase_, so it comes right after the button is made.
    showDanger();
    form->addRow(erase_);
    form->addRow(SettingsForm::note(QStringLiteral("Deletes every bookmark and downloaded media from this computer. "
                                                   "Your bookmarks on X are not affected. This cannot be undone."),
                                    content));
    connect(erase_, &QPushButton::clicked, this, &DataSettingsPane::askToErase);

    column->addStretch(1);
}

QString DataSettingsPane::eraseMessage(qint64 total)
{
    // The number is written without digit grouping: a total of 1200 gives "1200 bookmarks and all
    // downloaded media".
    return QString::number(total)
        + QStringLiteral(" bookmarks and all downloaded media will be deleted from this computer.");
}

void DataSettingsPane::showDanger()
{
    QPalette danger = erase_->palette();
    danger.setColor(QPalette::ButtonText, Theme::destructiveText().resolve(this));
    erase_->setPalette(danger);
}

void DataSettingsPane::showEvent(QShowEvent* event)
{
    // The appearance may have changed while the window was closed.
    showDanger();
    QWidget::showEvent(event);
    measure();
}

// Starts a measurement on the global thread pool and shows the result when it is delivered. Each
// start takes the next generation number. If the pane is shown twice in quick succession, the runs
// are 1 and 2; when run 1 finishes, generation_ is already 2 and its result is dropped.
void DataSettingsPane::measure()
{
    const quint64 generation = ++generation_;
    // The worker gets the store's address and not the pane, so it touches no widget or member from
    // the other thread. The store has to outlive a running measurement.
    MediaStore* media = &media_;
    after(this, QtConcurrent::run(QThreadPool::globalInstance(), [media] { return media->diskUsageBytes(); }))
        .next([this, generation](qint64 bytes) {
            if (generation != generation_)
                return;
            cacheSize_->setText(SettingsText::dataSize(bytes));
            // Counts results that were shown, not measurements that were started.
            ++measurements_;
        });
}

void DataSettingsPane::askToErase()
{
    // confirm_ is a QPointer and turns null by itself once the closed box is deleted, so the next
    // click can open a new one.
    if (confirm_)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Erase the entire library?"),
                                QStringLiteral("Erase the entire library?"), QMessageBox::NoButton, this);
    // The total is taken when the box opens and is not updated while it stays open.
    box->setInformativeText(eraseMessage(state_.counts().total));
    box->setTextFormat(Qt::PlainText);
    QPushButton* erase = box->addButton(QStringLiteral("Erase Everything"), QMessageBox::DestructiveRole);
    erase->setObjectName(QStringLiteral("settings.eraseEverything"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both lead to Cancel, so erasing takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Only a click on the erase button acts; any other way of closing the box leaves the library
    // as it is.
    connect(box, &QMessageBox::buttonClicked, this, [this, erase](QAbstractButton* button) {
        if (button == erase)
            state_.library().eraseLibrary();   // nothing without a library
    });
    confirm_ = box;
    // open() returns at once, so the answer arrives through the connection above and not as a
    // return value.
    box->open();
}

}   // namespace tallowpin
