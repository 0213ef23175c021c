#pragma once

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace tallowpin::test {

// Whether the screen shows `part` of a shown window as a paint of it afresh does: the screen's
// pixels are the window's own repaints (its backing store), so a part that leaves pixels of the
// window beneath or of an earlier frame shows there. A repaint on its way is given a moment to land
// (the window's update requests follow a short timer), well under the gallery's 200 ms after which
// it repaints everything anyway.
inline bool screenShowsFreshPaint(QWidget& part)
{
    QWidget* window = part.window();
    for (int attempt = 0; attempt < 12; ++attempt) {
        QApplication::processEvents();
        const QRect area(part.mapTo(window, QPoint()), part.size());
        const QImage screen = window->screen()->grabWindow(window->winId()).toImage().copy(area);
        const QImage fresh = part.grab().toImage();
        if (screen.convertToFormat(QImage::Format_RGB32) == fresh.convertToFormat(QImage::Format_RGB32))
            return true;
        QTest::qWait(2);
    }
    return false;
}

}   // namespace tallowpin::test
