#include "Views/Categories/CategoryManagerView.h"

#include "Views/PlaceholderSheet.h"

namespace tallowpin {

CategoryManagerView::CategoryManagerView(AppState&, QWidget* parent) : QDialog(parent)
{
    fillPlaceholderSheet(*this, QStringLiteral("Categories"), QStringLiteral("The category editor is not built yet."));
}

} // namespace tallowpin
