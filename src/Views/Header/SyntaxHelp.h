#pragma once

#include <QFrame>
#include <QPointer>

namespace tallowpin {

// The "Search syntax" card: the query language's keys, each with its meaning, and a note on what
// plain words match. It is a popup, 290 wide, shown under the button that opens it; a click
// anywhere else closes it. A click on that button closes it too, and does not open it again.
class SyntaxHelp : public QFrame {
    Q_OBJECT
public:
    // The token and meaning of every row, in order.
    struct Row {
        QString token;
        QString meaning;
    };
    static const QList<Row>& rows();
    static constexpr int cardWidth = 290;

    explicit SyntaxHelp(QWidget* parent = nullptr);

    // Opens the card with its top edge just below `anchor`, centred on it (kept on the screen).
    void popUpBelow(QWidget* anchor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> anchor_;
};

}   // namespace tallowpin
