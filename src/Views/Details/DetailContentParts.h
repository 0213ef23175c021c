#pragma once

#include "Models/MediaItem.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Components/ThumbnailImage.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Theme.h"
#include "Views/ThemeInk.h"

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QToolButton>
#include <QWidget>

namespace tallowpin {

class ClampedLabel;
class ThemedLabel;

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

// The viewer's preview of the one item it shows: the image covers a frame as wide as the column and
// 130 points high at the item's ratio, clipped to rounded corners, under the "MP4" / "IMG" badge. It
// takes no clicks.
class MediaPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr double frameHeight = 130;
    static constexpr double maxPixel = 500;

    explicit MediaPreview(ThumbnailLoader& loader, QWidget* parent = nullptr);
    void setItem(const MediaItem& item);
    QString badgeText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    ThumbnailImage* image_ = nullptr;
    QLabel* badge_ = nullptr;
    double ratio_ = 4.0 / 3.0;
};

// A titled text in a box, collapsed to a few lines, with a copy button and, for a long text,
// "Show more" / "Show less" (the recognised text and the transcript). How it looks is its Look.
class CollapsibleText : public QWidget {
    Q_OBJECT
public:
    struct Look {
        // The room between the title row, the box and "Show more"; between the title and the copy
        // button (below 0: the style's).
        int spacing = 7;
        int headerSpacing = -1;
        SectionTitleLook title;
        SymbolButton::Look copy = SymbolButton::Look::inlineText();
        double copyPoints = 10;
        DynamicColor fill = Theme::cardSecondary();
        // The text's font, or its monospaced font (the recognised text), and its ink.
        QFont font;
        QFont monospacedFont;
        DynamicColor ink = Theme::textSecondary();
        double inkOpacity = 1.0;
        PrimaryButton::Look expand = PrimaryButton::Look::inlineText(Theme::accentText(), 11, QFont::Medium);

        // The inspector's: 11.5 points in the secondary text colour on the secondary card colour.
        static Look inspector();
    };

    // `copyTip` is the copy button's help text and name (none when empty).
    CollapsibleText(const QString& title, const QString& copyTip, bool monospaced, const Look& look = Look::inspector(),
                    QWidget* parent = nullptr);

    void setText(const QString& text, bool expanded);
    bool isExpanded() const { return expanded_; }
    const QString& text() const { return text_; }
    ClampedLabel* label() const { return label_; }
    QAbstractButton* expandButton() const { return expand_; }
    QAbstractButton* copyButton() const { return copy_; }

signals:
    void expandClicked();
    void copyClicked();

private:
    QString text_;
    bool expanded_ = false;
    bool offersExpand_ = false;
    bool shown_ = false;
    ClampedLabel* label_ = nullptr;
    QAbstractButton* expand_ = nullptr;
    QAbstractButton* copy_ = nullptr;
};

// The menu button of the category section: its label row on a rounded fill (the secondary card
// colour, or the given one at an opacity).
class CategoryMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit CategoryMenuButton(QWidget* parent = nullptr);
    CategoryMenuButton(const DynamicColor& fill, double opacity, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor fill_;
    double opacity_ = 1;
};

}   // namespace tallowpin
