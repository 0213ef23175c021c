#pragma once

#include "Views/IconMap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tallowpin::test {

// Contrast as a person sees it: a part of the window is drawn offscreen, and in each labelled area the
// surface (the colour most of the area shows) and the ink (the pixel that stands out most from it)
// are read from the picture and their contrast ratio computed as the web's accessibility guidelines
// do. Text wants 4.5:1; the edge of a control, read on a band just inside it against the surface
// just outside it, wants 3:1.
class ContrastProbe {
public:
    enum class Kind { text, edge };
    struct Area {
        std::string label;
        QRect rect;   // in the picture
        Kind kind = Kind::text;
    };

    static double luminance(QRgb c)
    {
        const auto linear = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    }
    static double ratio(QRgb a, QRgb b)
    {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // The picture of `top` and everything on it, at one device pixel per logical pixel.
    explicit ContrastProbe(QWidget& top) : top_(top)
    {
        QApplication::processEvents();
        picture_ = top.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    const QImage& picture() const { return picture_; }

    // The area of `widget` (or of `inner`, in the widget's coordinates) in the picture.
    QRect areaOf(const QWidget& widget, QRect inner = {}) const
    {
        if (inner.isNull())
            inner = widget.rect();
        return QRect(widget.mapTo(&top_, inner.topLeft()), inner.size()).intersected(picture_.rect());
    }

    void addText(const std::string& label, const QRect& rect) { areas_.push_back({label, rect, Kind::text}); }
    void addEdge(const std::string& label, const QRect& rect) { areas_.push_back({label, rect, Kind::edge}); }

    // Every text that a widget on `top` shows by itself: labels (symbols drawn from the icon font
    // excepted) and the titles of buttons, check boxes and radio buttons; and the edges of the check
    // boxes, radio buttons, framed text fields, pop-up and spin boxes.
    void addWidgets(const std::string& scene)
    {
        const QString iconFamily = IconMap::font(12).family();
        for (QWidget* w : top_.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&top_) || w->width() < 4 || w->height() < 4 || !visibleOnTop(*w))
                continue;
            const std::string name = scene + " " + describe(*w);
            if (auto* label = qobject_cast<QLabel*>(w)) {
                if (label->text().trimmed().isEmpty() || label->font().family() == iconFamily
                    || !label->pixmap().isNull())
                    continue;
                addText(name, areaOf(*label, label->contentsRect()));
            } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
                addCheckable(name, *check, QStyle::SE_CheckBoxIndicator, QStyle::SE_CheckBoxContents);
            } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
                addCheckable(name, *radio, QStyle::SE_RadioButtonIndicator, QStyle::SE_RadioButtonContents);
            } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
                if (line->hasFrame())
                    addEdge(name, areaOf(*line));
            } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                addEdge(name, areaOf(*combo));
                addText(name + " text", areaOf(*combo, combo->rect().adjusted(6, 4, -22, -4)));
            } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
                addEdge(name, areaOf(*spin));
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                if (!button->text().trimmed().isEmpty() && button->width() > 12 && button->height() > 12)
                    addText(name, areaOf(*button, button->rect().adjusted(5, 4, -5, -4)));
            }
        }
    }

    // Every item of a menu shown on its own.
    static void checkMenu(QMenu& menu, const std::string& scene, bool expectDark)
    {
        menu.popup(QPoint(0, 0));
        QApplication::processEvents();
        ContrastProbe probe(menu);
        for (QAction* action : menu.actions()) {
            if (action->isSeparator() || !action->isVisible() || action->text().isEmpty())
                continue;
            const QRect item = menu.actionGeometry(action);
            probe.addText(scene + " item \"" + action->text().toStdString() + "\"", item.adjusted(24, 2, -4, -2));
        }
        probe.check();
        if (expectDark) {
            const QRgb surface = probe.mostCommon(QRect(QPoint(0, 0), menu.size()).adjusted(2, 2, -2, -2));
            EXPECT_LT(luminance(surface), 0.1) << scene << ": the menu is drawn light";
        }
        menu.hide();
    }

    // Asserts every area; returns how many were read.
    int check() const
    {
        int read = 0;
        for (const Area& area : areas_) {
            if (area.rect.width() < 2 || area.rect.height() < 2)
                continue;
            ++read;
            if (area.kind == Kind::text) {
                const QRgb surface = mostCommon(area.rect);
                const QRgb ink = standsOut(area.rect, surface, {});
                const double r = ratio(ink, surface);
                EXPECT_GE(r, 4.5) << area.label << ": text " << hex(ink) << " on " << hex(surface) << " reads " << r
                                  << ":1";
            } else {
                const QRect outside = area.rect.adjusted(-3, -3, 3, 3).intersected(picture_.rect());
                const QRgb surface = mostCommon(outside, area.rect.adjusted(-1, -1, 1, 1));
                const QRgb edge = standsOut(area.rect, surface, area.rect.adjusted(3, 3, -3, -3));
                const double r = ratio(edge, surface);
                EXPECT_GE(r, 3.0) << area.label << ": edge " << hex(edge) << " on " << hex(surface) << " reads " << r
                                  << ":1";
            }
        }
        return read;
    }

    // The colour most pixels of `rect` show (outside `except`).
    QRgb mostCommon(const QRect& rect, const QRect& except = {}) const
    {
        QHash<QRgb, int> counts;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (!except.contains(QPoint(x, y)))
                    ++counts[picture_.pixel(x, y)];
        QRgb best = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        return best;
    }

private:
    static std::string hex(QRgb c) { return QColor(c).name().toStdString(); }

    static std::string describe(const QWidget& w)
    {
        std::string text = w.metaObject()->className();
        if (!w.objectName().isEmpty())
            text += " #" + w.objectName().toStdString();
        QString shown;
        if (auto* label = qobject_cast<const QLabel*>(&w))
            shown = label->text();
        else if (auto* button = qobject_cast<const QAbstractButton*>(&w))
            shown = button->text();
        else if (auto* combo = qobject_cast<const QComboBox*>(&w))
            shown = combo->currentText();
        if (!shown.isEmpty())
            text += " \"" + shown.left(40).toStdString() + "\"";
        return text;
    }

    // Whether no ancestor clips the widget away entirely (a page of a stack, a scrolled-off row).
    bool visibleOnTop(const QWidget& w) const
    {
        return !w.visibleRegion().isEmpty() && picture_.rect().intersects(areaOf(w));
    }

    template <typename Button>
    void addCheckable(const std::string& name, Button& button, QStyle::SubElement indicator,
                      QStyle::SubElement contents)
    {
        QStyleOptionButton option;
        option.initFrom(&button);
        addEdge(name, areaOf(button, button.style()->subElementRect(indicator, &option, &button)));
        if (!button.text().trimmed().isEmpty())
            addText(name, areaOf(button, button.style()->subElementRect(contents, &option, &button)));
    }

    // The pixel of `rect` (outside `except`) with the highest contrast against `surface`.
    QRgb standsOut(const QRect& rect, QRgb surface, const QRect& except) const
    {
        QRgb best = surface;
        double most = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                if (except.isValid() && except.contains(QPoint(x, y)))
                    continue;
                const QRgb c = picture_.pixel(x, y);
                const double r = ratio(c, surface);
                if (r > most) {
                    most = r;
                    best = c;
                }
            }
        return best;
    }

    QWidget& top_;
    QImage picture_;
    std::vector<Area> areas_;
};

}   // namespace tallowpin::test
