#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;

class QPushButton;

namespace tallowpin {

class AppState;
class MediaStore;

// Backup, the media cache and erasing the library. The cache size is measured off the main thread each
// time the pane is shown; the erase asks first, in a window-modal message box.
class DataSettingsPane : public QWidget {
    Q_OBJECT
public:
    DataSettingsPane(AppState& state, MediaStore& media, QWidget* parent = nullptr);

    QLabel* mediaCacheLine() const { return cacheSize_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* eraseButton() const { return erase_; }
    // The open erase confirmation, if any.
    QMessageBox* eraseConfirmation() const { return confirm_; }
    // The number of cache measurements shown so far.
    int measurements() const { return measurements_; }

    // The confirmation's message for a library of `total` posts.
    static QString eraseMessage(qint64 total);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showDanger();
    void measure();
    void askToErase();

    AppState& state_;
    MediaStore& media_;
    QLabel* cacheSize_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* erase_ = nullptr;
    QPointer<QMessageBox> confirm_;
    quint64 generation_ = 0;
    int measurements_ = 0;
};

}   // namespace tallowpin
