#include "Views/Onboarding/OnboardingView.h"

#include "App/AppState.h"
#include "Views/CenteredNotice.h"

#include <QVBoxLayout>

namespace tallowpin {

OnboardingView::OnboardingView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), notice_(new CenteredNotice)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(notice_);
    // The port is known for certain once the endpoint listens (a test or the environment may move it).
    connect(&state_, &AppState::serverRunningChanged, this, &OnboardingView::refresh);
    connect(&state_, &AppState::serverChanged, this, &OnboardingView::refresh);
    refresh();
}

void OnboardingView::refresh()
{
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(state_.endpointPort());
    notice_->setContent({
        QStringLiteral("tray.fill"),
        QStringLiteral("Your library is empty"),
        {QStringLiteral("Tallowpin receives your bookmarks from its browser extension. Point the extension at %1 "
                        "and keep Tallowpin running; new bookmarks appear here as they arrive.")
             .arg(address),
         QStringLiteral("You can also import a JSON file with File › Import Bookmarks JSON…")},
    });
}

} // namespace tallowpin
