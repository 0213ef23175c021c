#pragma once

#include "Models/MediaItem.h"
#include "Views/Components/ThumbnailImage.h"

#include <QAbstractButton>
#include <QString>
#include <QToolButton>
#include <QWidget>

namespace tallowpin {

class ClampedLabel;
class PlainButton;
class Spinner;

// One media item of the post at its own aspect ratio, as wide as the column, with rounded corners,
// a hairline border and, for videos and GIFs, the play badge. The whole tile takes clicks.
class MediaTile : public ThumbnailImage {
    Q_OBJECT
public:
    MediaTile(const MediaItem& item, ThumbnailLoader& loader, QWidget* parent = nullptr);

    const MediaItem& item() const { return item_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(40, 30); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const QImage& scaledImage();

    MediaItem item_;
    QImage scaled_;
    qint64 scaledFrom_ = 0;
};

// A titled text in a box, collapsed to a few lines, with a copy button and, for a long text,
// "Show more" / "Show less" (the recognised text and the transcript).
class CollapsibleText : public QWidget {
    Q_OBJECT
public:
    CollapsibleText(const QString& title, const QString& copyTip, bool monospaced, QWidget* parent = nullptr);

    void setText(const QString& text, bool expanded);
    bool isExpanded() const { return expanded_; }
    const QString& text() const { return text_; }
    ClampedLabel* label() const { return label_; }
    PlainButton* expandButton() const { return expand_; }
    PlainButton* copyButton() const { return copy_; }

signals:
    void expandClicked();
    void copyClicked();

private:
    QString text_;
    bool expanded_ = false;
    bool offersExpand_ = false;
    bool shown_ = false;
    ClampedLabel* label_ = nullptr;
    PlainButton* expand_ = nullptr;
    PlainButton* copy_ = nullptr;
};

// The menu button of the category section: its label row on a rounded secondary fill.
class CategoryMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit CategoryMenuButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Open in X": a prominent button filling the width it is given.
class OpenButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OpenButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// The reprocess button: sparkles, or a small spinner (and no clicks) while the post is analysed.
class ReprocessButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ReprocessButton(QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool busy_ = false;
    Spinner* spinner_ = nullptr;
};

} // namespace tallowpin
