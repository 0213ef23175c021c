#pragma once

#include "App/SidebarSelection.h"
#include "Views/Components/PaintedWidget.h"

#include <QColor>
#include <QString>

class QVariantAnimation;

namespace tallowpin {

class AppState;

// One selectable row of the sidebar, painted: indentation by depth, the collapse chevron of a
// category with children, the symbol in its colour, the label, and at the trailing end a spinner
// while the row's board is being curated, else its count when above 0. Filled while selected, or
// faintly while the pointer is over it. A click anywhere selects the row's scope (the state reloads
// only when that changes); a click on the chevron collapses or expands the category instead.
class SidebarRow : public PaintedWidget {
    Q_OBJECT
public:
    struct Spec {
        QString label;
        QString symbol;
        QColor color;
        qint64 count = 0;
        SidebarSelection selection;
        int depth = 0;
        bool hasChildren = false;
        bool isCollapsed = false;

        bool operator==(const Spec&) const = default;
    };

    static constexpr double indentPerLevel = 14;

    explicit SidebarRow(AppState& state, QWidget* parent = nullptr);

    void setSpec(const Spec& spec);
    const Spec& spec() const { return spec_; }
    void setCount(qint64 count);
    // A board row under curation shows a spinner in place of its count.
    void setCurating(bool curating);
    bool isCurating() const { return curating_; }

    bool isSelected() const;
    bool isHovering() const { return hovering_; }
    bool showsChevron() const;
    // The chevron's turn as drawn now: 90 degrees (pointing down) expanded, 0 collapsed.
    double chevronAngle() const { return chevronAngle_; }
    // The chevron's 12 × 12 hit area, in row coordinates; empty without one.
    QRectF chevronRect() const;
    // The count as shown: plain digits, no grouping; empty while none shows.
    QString countText() const;

    // The width a top-level row needs to show `label` whole, selected (in its heavier weight), beside
    // `count` digits of its count.
    static double widthToShow(const QString& label, int countDigits);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpinner();
    double contentLeft() const;

    AppState& state_;
    Spec spec_;
    bool hovering_ = false;
    bool curating_ = false;
    bool pressed_ = false;
    QVariantAnimation* spin_ = nullptr;
    double angle_ = 0;
    // The chevron's turn in degrees (90 expanded, 0 collapsed), eased over 0.15 s when it changes.
    double chevronAngle_ = 90;
    QVariantAnimation* chevronTurn_ = nullptr;
};

}   // namespace tallowpin
