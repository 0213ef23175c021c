/*
 * Fills the About page with read-only rows for version, engine and sync. The constructor builds
 * the form once, and afterwards only the sync line can change, through setPort().
 */
#include "Views/Settings/AboutSettingsPane.h"

#include "Sync/SyncPort.h"

#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsText.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tallowpin {

AboutSettingsPane::AboutSettingsPane(const QString& version, const QString& build, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings.about"));
    QVBoxLayout* column = nullptr;
    // Hands back the page's content widget and sets column, which is null until then.
    QWidget* content = SettingsForm::page(this, column);
    QFormLayout* form = nullptr;
    column->addWidget(SettingsForm::section(QString(), form, content));
    version_ = SettingsForm::label(SettingsText::versionLine(version, build), content);
    form->addRow(QStringLiteral("Version"), version_);
    form->addRow(
        QStringLiteral("Engine"),
        SettingsForm::label(QStringLiteral("SQLite FTS5 \u00B7 Tesseract OCR \u00B7 local model server"), content));
    sync_ = SettingsForm::label(QString(), content);
    sync_->setObjectName(QStringLiteral("syncLine"));
    form->addRow(QStringLiteral("Sync"), sync_);
    // Shows the standard port until a caller passes another one. The call has to follow the
    // creation of sync_, which setPort() writes to without a check.
    setPort(SyncPort::standard);
    column->addStretch(1);
}

void AboutSettingsPane::setPort(quint16 port)
{
    sync_->setText(QStringLiteral("Chrome extension \u2192 127.0.0.1:") + QString::number(port));
}

}   // namespace tallowpin
