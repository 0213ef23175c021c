#pragma once

#include "Views/Settings/SettingsServices.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tallowpin {

class AppState;
class VisionModelDownloadRow;

// Classification with the language model and its server, the local vision model with its backend line
// and download, the number of manual filings the classifier learns from, and the two bulk
// reclassifications. Its own state is the example count, the availability line and the backend line;
// each is asked anew off the main thread when the pane is shown, and of overlapping refreshes of one
// line the one started last is the one shown.
class IntelligenceSettingsPane : public QWidget {
    Q_OBJECT
public:
    IntelligenceSettingsPane(AppState& state, const SettingsServices& services, QWidget* parent = nullptr);

    QLabel* availabilityLine() const { return availability_; }
    QLineEdit* serverField() const { return server_; }
    QComboBox* kindPicker() const { return kind_; }
    QLineEdit* textModelField() const { return textModel_; }
    QCheckBox* classifySwitch() const { return classify_; }
    QCheckBox* visionSwitch() const { return vision_; }
    QComboBox* modelPicker() const { return model_; }
    QLabel* backendLine() const { return backend_; }
    VisionModelDownloadRow* downloadRow() const { return downloadRow_; }
    // The llama-server program: its path, the button that opens a file panel, and the line that says
    // what is wrong with the path (empty when nothing is).
    QLineEdit* programField() const { return program_; }
    QPushButton* chooseProgramButton() const { return chooseProgram_; }
    QLabel* programProblemLine() const { return programProblem_; }
    bool visionRowsShown() const;
    QLabel* examplesLine() const { return examples_; }
    QPushButton* lowConfidenceButton() const { return lowConfidence_; }
    QPushButton* reclassifyAllButton() const { return reclassifyAll_; }

    // Chooses a vision model as the picker does: stores it, tells the downloader, refreshes the line.
    void chooseModel(const QString& id);

    // Answers received so far: backend lines, availability lines, example counts.
    int statusAnswers() const { return statusAnswers_; }
    int availabilityAnswers() const { return availabilityAnswers_; }
    int countAnswers() const { return countAnswers_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshStatus();
    void refreshAvailability();
    void refreshCount();
    void showVisionRows(bool shown);
    void selectStoredModel();
    void writeTextModelSettings();
    void buildProgramRow(QWidget* content);
    // Stores the program's path when it is absolute (an empty one removes it) and refreshes the line.
    void setProgramPath(const QString& typed);
    void showProgramProblem(const QString& path);

    AppState& state_;
    SettingsServices services_;
    QFormLayout* languageForm_ = nullptr;
    QFormLayout* visionForm_ = nullptr;
    QLabel* availability_ = nullptr;
    QLineEdit* server_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLineEdit* textModel_ = nullptr;
    QCheckBox* classify_ = nullptr;
    QCheckBox* vision_ = nullptr;
    QComboBox* model_ = nullptr;
    QLabel* backend_ = nullptr;
    VisionModelDownloadRow* downloadRow_ = nullptr;
    QWidget* programRow_ = nullptr;
    QLineEdit* program_ = nullptr;
    QPushButton* chooseProgram_ = nullptr;
    QLabel* programProblem_ = nullptr;
    QLabel* examples_ = nullptr;
    QPushButton* lowConfidence_ = nullptr;
    QPushButton* reclassifyAll_ = nullptr;
    bool choosingModel_ = false;
    quint64 statusGeneration_ = 0;
    quint64 availabilityGeneration_ = 0;
    quint64 countGeneration_ = 0;
    int statusAnswers_ = 0;
    int availabilityAnswers_ = 0;
    int countAnswers_ = 0;
};

}   // namespace tallowpin
