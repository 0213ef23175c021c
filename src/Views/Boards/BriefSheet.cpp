#include "Views/Boards/BriefSheet.h"

#include "Views/PlaceholderSheet.h"

namespace tallowpin {

BriefSheet::BriefSheet(AppState&, QWidget* parent) : QDialog(parent)
{
    fillPlaceholderSheet(*this, QStringLiteral("Design Brief"), QStringLiteral("Design briefs are not built yet."));
}

} // namespace tallowpin
