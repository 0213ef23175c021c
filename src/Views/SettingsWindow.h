#pragma once

#include "Views/Settings/SettingsServices.h"

#include <QWidget>

class QTabWidget;

namespace tallowpin {

class AppState;
class GeneralSettingsPane;
class IntelligenceSettingsPane;
class TagsSettingsPane;
class DataSettingsPane;
class AboutSettingsPane;
class CategoryManagerContent;

// The settings window: six tabs (General, Categories, Intelligence, Tags, Data, About) at a fixed
// 520 × 600. Opening it changes nothing in the application state.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 520;
    static constexpr int fixedHeight = 600;

    // The application's services.
    explicit SettingsWindow(AppState& state, QWidget* parent = nullptr);
    // Services in place of the application's (tests).
    SettingsWindow(AppState& state, const SettingsServices& services, QWidget* parent = nullptr);

    AppState& state() const { return state_; }
    QTabWidget* tabs() const { return tabs_; }
    GeneralSettingsPane* general() const { return general_; }
    CategoryManagerContent* categories() const { return categories_; }
    IntelligenceSettingsPane* intelligence() const { return intelligence_; }
    TagsSettingsPane* tagsPane() const { return tags_; }
    DataSettingsPane* data() const { return data_; }
    AboutSettingsPane* about() const { return about_; }

    static SettingsServices applicationServices();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Draws the tab symbols in the text colour of the current palette.
    void paintTabIcons();

    AppState& state_;
    QTabWidget* tabs_ = nullptr;
    GeneralSettingsPane* general_ = nullptr;
    CategoryManagerContent* categories_ = nullptr;
    IntelligenceSettingsPane* intelligence_ = nullptr;
    TagsSettingsPane* tags_ = nullptr;
    DataSettingsPane* data_ = nullptr;
    AboutSettingsPane* about_ = nullptr;
};

}   // namespace tallowpin
