#pragma once

#include "Views/Components/PaintedWidget.h"

#include <QColor>

#include <optional>

namespace tallowpin {

// A one-pixel rule: between panes, between rows of a card, between groups of a bar. By default in
// Theme::border, resolved against the divider's own palette. Which way it runs, how faint, where it
// starts and whether it has a fixed length and colour is its Look.
class Divider : public PaintedWidget {
    Q_OBJECT
public:
    struct Look {
        Qt::Orientation orientation = Qt::Horizontal;
        double opacity = 1.0;
        // Points left free at the leading end (the left, or the right in right-to-left layouts; the top).
        double indent = 0;
        // A fixed colour in both appearances in place of the border colour.
        std::optional<QColor> color;
        // A fixed length along the rule (0: as long as its place) and room on each side across it.
        int length = 0;
        int margin = 0;

        // A rule between panes.
        static Look pane(Qt::Orientation orientation);
        // A rule across a card or a list, at an opacity, starting `indent` points in.
        static Look row(double opacity, double indent = 0);
    };

    explicit Divider(const Look& look, QWidget* parent = nullptr);
    // A horizontal rule in the border colour.
    explicit Divider(QWidget* parent = nullptr);
    // A horizontal rule at an opacity, starting `indent` points in.
    explicit Divider(double opacity, double indent = 0, QWidget* parent = nullptr);
    // A rule between panes: 1 point across and as long as its place.
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    Qt::Orientation orientation() const { return look_.orientation; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

}   // namespace tallowpin
