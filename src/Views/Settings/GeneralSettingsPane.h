#pragma once

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QToolButton;

namespace tallowpin {

class AppState;
class StatusDot;
class ThemedLabel;

// Appearance, the endpoint's state, translation and the arrival sound. Every control reads its
// setting when the pane is built and writes it at once; the Sync rows follow the state's signals.
class GeneralSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsPane(AppState& state, QWidget* parent = nullptr);

    // The Theme segments: System, Light, Dark.
    QToolButton* themeSegment(int index) const;
    StatusDot* serverDot() const { return serverDot_; }
    QLabel* serverLine() const { return serverLine_; }
    QLabel* serverErrorLine() const;
    QLabel* lastSyncLine() const { return lastSync_; }
    QCheckBox* translateSwitch() const { return translate_; }
    QComboBox* targetPicker() const { return target_; }
    bool targetRowShown() const;
    QCheckBox* soundSwitch() const { return sound_; }
    QComboBox* soundPicker() const { return soundName_; }
    QToolButton* previewButton() const { return preview_; }
    bool soundRowShown() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showServer();
    void showLastSync();
    void showTarget();
    void markChosenSegment();

    AppState& state_;
    QButtonGroup* theme_ = nullptr;
    QFormLayout* syncForm_ = nullptr;
    QFormLayout* translationForm_ = nullptr;
    QFormLayout* soundForm_ = nullptr;
    StatusDot* serverDot_ = nullptr;
    QLabel* serverLine_ = nullptr;
    ThemedLabel* serverError_ = nullptr;
    QLabel* lastSync_ = nullptr;
    QCheckBox* translate_ = nullptr;
    QComboBox* target_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QComboBox* soundName_ = nullptr;
    QToolButton* preview_ = nullptr;
    QWidget* soundRow_ = nullptr;
};

}   // namespace tallowpin
