#pragma once

#include "Views/Components/PaintedWidget.h"

#include <QString>
#include <QStringList>

namespace tallowpin {

// A notice centred in its area: a faint symbol, a title and a few lines of hint, one under the other
// (10 points apart). The texts are drawn as plain text.
class CenteredNotice : public PaintedWidget {
    Q_OBJECT
public:
    struct Content {
        QString symbol;   // empty: no symbol
        QString title;
        QStringList lines;   // each wraps to the widget's width
    };

    explicit CenteredNotice(Content content = {}, QWidget* parent = nullptr);

    void setContent(Content content);
    const Content& content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content content_;
};

}   // namespace tallowpin
