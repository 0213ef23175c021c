#pragma once

#include "Intelligence/ModelDownloader.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace tallowpin {

// The download controls of the embedded model, one form per phase of the downloader: the download
// button, "Preparing download…", a progress bar with its percentage and Cancel, "Downloaded" with
// Delete, or the failure with Retry.
class VisionModelDownloadRow : public QWidget {
    Q_OBJECT
public:
    explicit VisionModelDownloadRow(ModelDownloader& downloader, QWidget* parent = nullptr);

    // Shows the form of `phase` (the downloader's own phase is shown whenever it changes).
    void display(const ModelDownloader::Phase& phase);
    // The size on the download button follows the chosen model; call after a change of "visionModel".
    void refreshSize();

    QPushButton* downloadButton() const { return download_; }
    QLabel* preparingLine() const { return preparing_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* percentLine() const { return percent_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* downloadedLine() const { return downloaded_; }
    QPushButton* deleteButton() const { return delete_; }
    QLabel* failureLine() const { return failure_; }
    QPushButton* retryButton() const { return retry_; }
    // The form shown now (one of the five pages).
    QWidget* currentForm() const;

private:
    ModelDownloader& downloader_;
    QStackedWidget* pages_ = nullptr;
    QWidget* idlePage_ = nullptr;
    QWidget* preparingPage_ = nullptr;
    QWidget* downloadingPage_ = nullptr;
    QWidget* completedPage_ = nullptr;
    QWidget* failedPage_ = nullptr;
    QPushButton* download_ = nullptr;
    QLabel* preparing_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percent_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* downloaded_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLabel* failure_ = nullptr;
    QPushButton* retry_ = nullptr;
};

}   // namespace tallowpin
