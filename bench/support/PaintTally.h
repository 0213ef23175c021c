#pragma once

#include <QApplication>
#include <QMap>
#include <QPaintEvent>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <utility>

namespace tallowpin::bench {

// The paint events the application's widgets get while it lives: per kind of widget (its class, and
// its parent's), how many and how many pixels they were asked to paint. Main thread only.
class PaintTally : public QObject {
public:
    PaintTally() { qApp->installEventFilter(this); }
    ~PaintTally() override { qApp->removeEventFilter(this); }
    void clear() { tally_.clear(); }
    // Pixels asked for by every paint event so far, all widgets together.
    long long pixels() const
    {
        long long total = 0;
        for (const auto& entry : tally_)
            total += entry.second;
        return total;
    }
    // Paint events so far, all widgets together.
    long long events() const
    {
        long long total = 0;
        for (const auto& entry : tally_)
            total += entry.first;
        return total;
    }
    // Printed to standard error when TALLOWPIN_BENCH_PAINTS is set.
    void print(const char* what) const
    {
        if (qEnvironmentVariableIsEmpty("TALLOWPIN_BENCH_PAINTS"))
            return;
        for (auto it = tally_.begin(); it != tally_.end(); ++it)
            fprintf(stderr, "%s: %-40s %6d paints %12lld px\n", what, qPrintable(it.key()), it->first, it->second);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            QString name = QString::fromLatin1(watched->metaObject()->className());
            if (widget && widget->parentWidget())
                name += QLatin1Char('<') + QString::fromLatin1(widget->parentWidget()->metaObject()->className());
            auto& entry = tally_[name];
            ++entry.first;
            long long area = 0;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                area += (long long)rect.width() * rect.height();
            entry.second += area;
        }
        return false;
    }

private:
    QMap<QString, std::pair<int, long long>> tally_;
};

}   // namespace tallowpin::bench
