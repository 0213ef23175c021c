/*
 * Builds the settings page for the language model, the vision model, learning and bulk
 * reclassification, and keeps it in step with the stored values. Controls write their setting as
 * soon as the user commits a change, and the lines that depend on it are then asked again. Those
 * lines are filled by asynchronous answers: each request takes a number from its own counter, and
 * an answer with an older number is dropped. Showing the pane reads the switches and the vision
 * model again and starts all three requests.
 */
#include "Views/Settings/IntelligenceSettingsPane.h"

#include "App/AppState.h"
#include "App/CategoryBoardActions.h"
#include "App/PostActions.h"
#include "App/AppStateHelpers.h"
#include "Platform/Platform.h"
#include "Intelligence/ModelDownloader.h"
#include "Intelligence/VisionBackend.h"
#include "Intelligence/VisionSettings.h"
#include "Platform/SettingsKeys.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsText.h"
#include "Views/Settings/VisionModelDownloadRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tallowpin {

namespace {

// Shown in both status lines until their first answer; later refreshes leave the previous answer
// standing instead of returning to this text.
const QString checking = QStringLiteral("Checking\u2026");

}   // namespace

// Services are resolved before any widget is made, because the download row takes the downloader
// by reference. Each control gets its stored value before its signal is connected, so filling the
// page writes nothing back.
IntelligenceSettingsPane::IntelligenceSettingsPane(AppState& state, const SettingsServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services.resolved(state.viewServices()))
{
    setObjectName(QStringLiteral("settings.intelligence"));
    QVBoxLayout* column = nullptr;
    QWidget* content = SettingsForm::page(this, column);

    // ---- the language model ----
    column->addWidget(SettingsForm::section(QStringLiteral("Language Model"), languageForm_, content));
    availability_ = SettingsForm::statusLine(checking, content);
    languageForm_->addRow(QStringLiteral("Status"), availability_);
    server_ = new QLineEdit(SettingsKeys::readTextOr(SettingsKeys::textModelBase), content);
    server_->setPlaceholderText(QStringLiteral("http://127.0.0.1:11434"));
    languageForm_->addRow(QStringLiteral("Server"), server_);
    kind_ = new QComboBox(content);
    kind_->addItem(QStringLiteral("Ollama"), QStringLiteral("ollama"));
    kind_->addItem(QStringLiteral("OpenAI-compatible"), QStringLiteral("openai"));
    // findData gives -1 for a stored kind that is neither "ollama" nor "openai", and index -1
    // leaves the box blank rather than naming a kind that is not in force.
    kind_->setCurrentIndex(kind_->findData(SettingsKeys::readTextOr(SettingsKeys::textModelFlavor)));
    languageForm_->addRow(QStringLiteral("Kind"), kind_);
    textModel_ = new QLineEdit(SettingsKeys::readTextOr(SettingsKeys::textModel), content);
    textModel_->setPlaceholderText(QStringLiteral("model name"));
    languageForm_->addRow(QStringLiteral("Model"), textModel_);
    // The line follows the model: one the classifier has given up on reads so at once.
    if (services_.availabilityChanges) {
        // A hidden pane skips the probe; showEvent asks again when it next appears.
        connect(services_.availabilityChanges, &LanguageModelChanges::availabilityChanged, this, [this] {
            if (isVisible())
                refreshAvailability();
        });
    }
    // editingFinished also comes when a field merely loses the focus, so the slot compares the
    // values with the stored ones before it writes or probes.
    connect(server_, &QLineEdit::editingFinished, this, &IntelligenceSettingsPane::writeTextModelSettings);
    connect(textModel_, &QLineEdit::editingFinished, this, &IntelligenceSettingsPane::writeTextModelSettings);
    // Unlike currentIndexChanged, activated comes only from a choice of the user's, so selecting
    // an index in code does not store anything.
    connect(kind_, &QComboBox::activated, this, &IntelligenceSettingsPane::writeTextModelSettings);
    classify_ = new QCheckBox(QStringLiteral("Categorize new bookmarks automatically"), content);
    classify_->setChecked(state_.aiEnabled());
    languageForm_->addRow(classify_);
    connect(classify_, &QCheckBox::toggled, this, [this](bool on) { state_.setAiEnabled(on); });
    languageForm_->addRow(SettingsForm::note(
        QStringLiteral("Runs fully on-device: category, topic tags and a one-line summary for every bookmark. Text "
                       "inside images is extracted with OCR and searchable either way."),
        content));

    // ---- the local vision model ----
    column->addWidget(SettingsForm::section(QStringLiteral("Local Vision Model"), visionForm_, content));
    vision_ = new QCheckBox(QStringLiteral("Refine visual categories with a local vision model"), content);
    vision_->setChecked(state_.visionEnabled());
    visionForm_->addRow(vision_);
    model_ = new QComboBox(content);
    for (const VisionBackend::ModelOption& option : VisionBackend::modelOptions())
        model_->addItem(option.label + QStringLiteral(" \u00B7 ") + option.detail, option.id);
    // The box asks for the width of about 20 characters instead of its longest entry. The page has
    // no sideways scrolling, so a long label and detail could otherwise push the form past its
    // edge.
    model_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    model_->setMinimumContentsLength(20);
    visionForm_->addRow(QStringLiteral("Model"), model_);
    // selectStoredModel moves the index without raising this signal; otherwise chooseModel, which
    // calls it, would be entered again.
    connect(model_, &QComboBox::activated, this,
            [this](int index) { chooseModel(model_->itemData(index).toString()); });
    backend_ = SettingsForm::statusLine(checking, content);
    visionForm_->addRow(QStringLiteral("Backend"), backend_);
    downloadRow_ = new VisionModelDownloadRow(*services_.downloader, content);
    visionForm_->addRow(downloadRow_);
    // Every phase of the download may change what the backend line says ("downloaded", say).
    connect(services_.downloader, &ModelDownloader::phaseChanged, this, [this] {
        if (!choosingModel_)
            refreshStatus();
    });
    // Has to come before showVisionRows below, which also shows or hides the program row and its
    // problem line.
    buildProgramRow(content);
    visionForm_->addRow(SettingsForm::note(
        QStringLiteral("Looks at the actual images when deciding between visual subcategories (UI vs Logo vs "
                       "Mockup). Uses a running Ollama if found; otherwise the llama-server program named in these "
                       "settings (or placed beside Tallowpin) runs its model, downloaded once (~3.5 GB), fully "
                       "offline."),
        content));
    selectStoredModel();
    showVisionRows(state_.visionEnabled());
    // Connected after the initial setChecked, so only later changes reach the application state.
    // showEvent blocks this signal for the same reason.
    connect(vision_, &QCheckBox::toggled, this, [this](bool on) {
        state_.setVisionEnabled(on);
        showVisionRows(on);
        refreshStatus();
    });

    // ---- learning ----
    QFormLayout* form = nullptr;
    column->addWidget(SettingsForm::section(QStringLiteral("Learning"), form, content));
    examples_ = SettingsForm::label(counted(0, "example"), content);
    form->addRow(QStringLiteral("Your corrections"), examples_);
    form->addRow(SettingsForm::note(
        QStringLiteral("Every bookmark you file manually becomes a training example. The AI checks the author and "
                       "semantic similarity against your examples first, and only then falls back to its own "
                       "judgment \u2014 so it gradually categorizes the way you do."),
        content));

    // ---- bulk reclassification ----
    column->addWidget(SettingsForm::section(QString(), form, content));
    // The call above has pointed form at the layout of a new box without a title, so the two
    // buttons land there and not under "Learning".
    lowConfidence_ = new QPushButton(QStringLiteral("Fix low-confidence categories"), content);
    lowConfidence_->setToolTip(QStringLiteral("Re-runs only weakly categorized bookmarks (e.g. ones classified while "
                                              "the AI was unavailable). Confident results stay put."));
    reclassifyAll_ = new QPushButton(QStringLiteral("Reclassify all bookmarks"), content);
    reclassifyAll_->setToolTip(QStringLiteral("Re-runs classification with everything learned so far. Bookmarks you "
                                              "filed manually are never touched."));
    form->addRow(lowConfidence_);
    form->addRow(reclassifyAll_);
    connect(lowConfidence_, &QPushButton::clicked, this,
            [this] { state_.categoriesAndBoards().reclassifyLowConfidence(); });
    connect(reclassifyAll_, &QPushButton::clicked, this, [this] { state_.posts().reclassifyAll(); });

    column->addStretch(1);
}

// The model row answers for the whole group, since showVisionRows switches it together with the
// backend, download and program rows. The problem line may be hidden while this is true.
bool IntelligenceSettingsPane::visionRowsShown() const
{
    return visionForm_->isRowVisible(model_);
}

// The stored values may have changed while the pane was hidden, so they are read again here before
// the three lines are asked. The text fields are not reloaded.
void IntelligenceSettingsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    {
        // The switches show the stored values; setting them is not a change of the user's.
        const QSignalBlocker visionQuiet(vision_);
        const QSignalBlocker classifyQuiet(classify_);
        vision_->setChecked(state_.visionEnabled());
        classify_->setChecked(state_.aiEnabled());
    }
    // The blocked toggled signal has not run its handler, so the rows must be matched to the
    // switch by hand.
    showVisionRows(vision_->isChecked());
    selectStoredModel();
    downloadRow_->refreshSize();
    refreshCount();
    refreshAvailability();
    refreshStatus();
}

// The id is stored first, because the picker's row is afterwards set from the settings and not
// from the argument. A call from elsewhere therefore moves the picker just as a choice in it does.
void IntelligenceSettingsPane::chooseModel(const QString& id)
{
    SettingsKeys::write(SettingsKeys::visionModel, id);
    {
        // One refresh for the choice below, whatever the downloader's phase does meanwhile.
        const QScopedValueRollback choosing(choosingModel_, true);
        // A phase change signalled during this call finds choosingModel_ set and starts no request
        // of its own; the flag returns to its former value at the end of the block, even if the
        // call throws.
        services_.downloader->refreshForModelChange();
    }
    selectStoredModel();
    downloadRow_->refreshSize();
    refreshStatus();
}

void IntelligenceSettingsPane::selectStoredModel()
{
    // An id outside the catalogue marks no row.
    model_->setCurrentIndex(model_->findData(VisionSettings::visionModel()));
}

// Hiding a row of the form takes its label along and closes the gap, which hiding only the field
// would not do.
void IntelligenceSettingsPane::showVisionRows(bool shown)
{
    visionForm_->setRowVisible(model_, shown);
    visionForm_->setRowVisible(backend_, shown);
    visionForm_->setRowVisible(downloadRow_, shown);
    visionForm_->setRowVisible(programRow_, shown);
    // The problem line needs both conditions: with no text it would leave an empty row under a
    // valid path.
    visionForm_->setRowVisible(programProblem_, shown && !programProblem_->text().isEmpty());
}

// Adds to visionForm_, so the vision section must exist already. The field and button share one
// container widget, which lets the form show and hide them as a single row.
void IntelligenceSettingsPane::buildProgramRow(QWidget* content)
{
    programRow_ = new QWidget(content);
    auto* row = new QHBoxLayout(programRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    program_ = new QLineEdit(VisionSettings::llamaServerPath(), programRow_);
    program_->setObjectName(QStringLiteral("llamaServerPath"));
    program_->setPlaceholderText(QStringLiteral("/usr/local/bin/llama-server"));
    program_->setClearButtonEnabled(true);
    row->addWidget(program_, 1);
    chooseProgram_ = new QPushButton(QStringLiteral("Choose\u2026"), programRow_);
    chooseProgram_->setObjectName(QStringLiteral("chooseLlamaServer"));
    row->addWidget(chooseProgram_);
    visionForm_->addRow(QStringLiteral("llama-server"), programRow_);
    programProblem_ = SettingsForm::note(QString(), content);
    programProblem_->setObjectName(QStringLiteral("llamaServerProblem"));
    visionForm_->addRow(programProblem_);
    connect(program_, &QLineEdit::editingFinished, this, [this] { setProgramPath(program_->text()); });
    connect(chooseProgram_, &QPushButton::clicked, this, [this] {
        const std::optional<QString> chosen =
            state_.platform().openFile(OpenFileRequest{QStringLiteral("Choose the llama-server program"), {}});
        // A dismissed file panel leaves the field, the stored path and the problem line untouched.
        if (!chosen)
            return;
        // setText does not raise editingFinished, so the chosen path has to be passed on
        // explicitly to be checked and stored.
        program_->setText(*chosen);
        setProgramPath(*chosen);
    });
    showProgramProblem(VisionSettings::llamaServerPath());
}

// Storing and complaining are separate decisions. " /opt/llama-server " is trimmed and stored even
// if no such file exists yet, with the problem line saying so; "bin/llama-server" gets the problem
// line too, but the path stored before stays in force and the backend is not asked again.
void IntelligenceSettingsPane::setProgramPath(const QString& typed)
{
    const QString path = typed.trimmed();
    showProgramProblem(path);
    // Only an absolute path is kept; an empty field goes back to the program beside the application.
    if (path.isEmpty())
        SettingsKeys::remove(SettingsKeys::llamaServerPath);
    else if (QFileInfo(path).isAbsolute())
        SettingsKeys::write(SettingsKeys::llamaServerPath, path);
    else
        return;
    refreshStatus();
}

// Tests run from the general to the particular and the first that fails gives the text; an empty
// path is no problem. isFile is tested besides isExecutable because a directory can carry the
// execute permission as well.
void IntelligenceSettingsPane::showProgramProblem(const QString& path)
{
    const QFileInfo info(path);
    QString problem;
    if (path.isEmpty())
        problem = QString();
    else if (!info.isAbsolute())
        problem = QStringLiteral("Enter the full path of the program, starting with /.");
    else if (!info.isFile() || !info.isExecutable())
        problem = QStringLiteral("No executable program at this path.");
    programProblem_->setText(problem);
    // While the vision switch is off the program row is hidden, and the message must not appear
    // alone. Its text is kept, and showVisionRows brings it up when the switch goes on.
    visionForm_->setRowVisible(programProblem_, !problem.isEmpty() && visionForm_->isRowVisible(programRow_));
}

void IntelligenceSettingsPane::refreshStatus()
{
    // The line keeps its text until an answer arrives; only the newest refresh may replace it.
    const quint64 generation = ++statusGeneration_;
    // With requests 4 and 5 both open, statusGeneration_ is 5: answer 4 returns early whenever it
    // arrives, and answer 5 sets the text. Dropped answers do not count in statusAnswers_.
    after(this, services_.visionStatus()).next([this, generation](const QString& status) {
        if (generation != statusGeneration_)
            return;
        backend_->setText(status);
        ++statusAnswers_;
    });
}

// A probe ends in an availability or is canceled. Both endings go through the same lambda, so the
// generation check and the answer count hold for either.
void IntelligenceSettingsPane::refreshAvailability()
{
    const quint64 generation = ++availabilityGeneration_;
    const auto show = [this, generation](const QString& line) {
        if (generation != availabilityGeneration_)
            return;
        availability_->setText(line);
        ++availabilityAnswers_;
    };
    after(this, services_.availability())
        .next([show](LanguageModel::Availability availability) {
            // The names are read when the answer arrives, not when it was asked for. They still
            // belong together: writeTextModelSettings raises the generation right after writing,
            // so an answer about the former server is dropped instead of being shown with the new
            // address.
            show(SettingsText::availabilityLine(availability, SettingsKeys::readTextOr(SettingsKeys::textModel),
                                                SettingsKeys::readTextOr(SettingsKeys::textModelBase)));
        })
        .ifCanceled([show] { show(SettingsText::unavailableLine()); });
}

// Called from showEvent alone, so bookmarks filed while the pane stays open are counted the next
// time it is shown.
void IntelligenceSettingsPane::refreshCount()
{
    const quint64 generation = ++countGeneration_;
    after(this, state_.categoriesAndBoards().manualExampleCount()).next([this, generation](int count) {
        if (generation != countGeneration_)
            return;
        examples_->setText(counted(count, "example"));
        ++countAnswers_;
    });
}

// Server, kind and model are handled as one setting: a change in any of them writes all three and
// starts a single probe. Comparison uses the trimmed text, so adding only a space at the end of
// the server address writes nothing and asks nothing.
void IntelligenceSettingsPane::writeTextModelSettings()
{
    const QString base = server_->text().trimmed();
    // A stored kind outside the two offered stays as it is until one is chosen.
    const QString flavor = kind_->currentIndex() >= 0 ? kind_->currentData().toString()
                                                      : SettingsKeys::readTextOr(SettingsKeys::textModelFlavor);
    const QString model = textModel_->text().trimmed();
    if (base == SettingsKeys::readTextOr(SettingsKeys::textModelBase)
        && flavor == SettingsKeys::readTextOr(SettingsKeys::textModelFlavor)
        && model == SettingsKeys::readTextOr(SettingsKeys::textModel))
        return;
    SettingsKeys::write(SettingsKeys::textModelBase, base);
    SettingsKeys::write(SettingsKeys::textModelFlavor, flavor);
    SettingsKeys::write(SettingsKeys::textModel, model);
    // Must follow all three writes, so that the new probe does not start on a mixture of old and
    // new values.
    refreshAvailability();
}

}   // namespace tallowpin
