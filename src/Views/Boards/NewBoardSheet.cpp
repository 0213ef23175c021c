#include "Views/Boards/NewBoardSheet.h"

#include "Views/PlaceholderSheet.h"

namespace tallowpin {

NewBoardSheet::NewBoardSheet(AppState&, QWidget* parent) : QDialog(parent)
{
    fillPlaceholderSheet(*this, QStringLiteral("New Board"), QStringLiteral("Creating boards here is not built yet."));
}

} // namespace tallowpin
