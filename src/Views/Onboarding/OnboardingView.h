#pragma once

#include <QScrollArea>

class QLabel;
class QPushButton;

namespace tallowpin {

class AppState;
class StatusDot;

// The first-run view in the list area while the library is empty: how to install and use the browser
// extension in three steps, whether the endpoint listens (live), and the import of a JSON file instead.
class OnboardingView : public QScrollArea {
    Q_OBJECT
public:
    explicit OnboardingView(AppState& state, QWidget* parent = nullptr);

    StatusDot* statusDot() const { return dot_; }
    QLabel* statusLine() const { return status_; }
    QPushButton* importButton() const { return import_; }
    QWidget* stepsCard() const { return card_; }
    // The detail texts of the three steps, in order.
    QList<QLabel*> stepDetails() const { return details_; }

private:
    void showStatus();
    QWidget* step(int number, const QString& title, const QString& detail);

    AppState& state_;
    QWidget* card_ = nullptr;
    StatusDot* dot_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* import_ = nullptr;
    QList<QLabel*> details_;
};

}   // namespace tallowpin
