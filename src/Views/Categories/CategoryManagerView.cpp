/*
 * Builds a window-modal dialog from a header row, a divider and the category editing content,
 * stacked without gaps, and fills its background with the card colour. The close button ends the
 * dialog through accept, while the editing itself is left to the content widget, which gets the
 * application state directly.
 */
#include "Views/Categories/CategoryManagerView.h"

#include "Views/Categories/CategoryButtons.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Categories/CategoryManagerContent.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tallowpin {

CategoryManagerView::CategoryManagerView(AppState& state, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Categories"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(500);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This constraint keeps the dialog at the layout's size hint, so its height follows what the
    // content asks for. It takes over the width too, which stays 500 because the content below is
    // fixed to that.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(QStringLiteral("Categories"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(uiFont(15, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch();
    auto* close =
        new SymbolButton(QStringLiteral("xmark.circle.fill"), 16, SymbolButton::Look::tileFrame(QSizeF(22, 22)), this);
    close->setObjectName(QStringLiteral("closeCategories"));
    close->setToolTip(QStringLiteral("Close"));
    QObject::connect(close, &SymbolButton::clicked, this, &QDialog::accept);
    header->addWidget(close);
    column->addLayout(header);

    column->addWidget(sheetDivider(this));

    content_ = new CategoryManagerContent(state, 480, this);
    content_->setFixedWidth(500);
    column->addWidget(content_);
}

void CategoryManagerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::card().resolve(this));
}

}   // namespace tallowpin
