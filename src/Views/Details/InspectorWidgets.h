#pragma once

#include "Views/Components/PaintedWidget.h"
#include "Views/Components/SectionCaption.h"
#include "Views/Components/Surface.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Theme.h"

#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QString>

namespace tallowpin {

// The small widgets the post's detail views are made of. Colours are Theme colours resolved again
// whenever the application switches between light and dark.

// How a setup of the details draws its section titles: the caption's size and tracking, in an ink. By
// default upper-cased, small semibold letters with tracking, in the secondary colour.
struct SectionTitleLook {
    SectionCaption::Look caption = SectionCaption::Look::details();
    DynamicColor ink = Theme::textSecondary();
    double opacity = 1.0;
};
ThemedLabel* sectionTitleLabel(const QString& title, const SectionTitleLook& look);

// What of a text fits in `maxLines` lines of `width` in `font`: whole lines, the last one ending in
// "…" when text is left over. Line breaks in the text start new lines.
struct ClampedText {
    QString text;
    bool truncated = false;
};
ClampedText clampLines(const QString& text, const QFont& font, double width, int maxLines);

// A wrapping label that shows at most `maxLines` lines of its text (0: all of them), cut at the end.
class ClampedLabel : public ThemedLabel {
    Q_OBJECT
public:
    ClampedLabel(const QFont& font, const DynamicColor& color, double opacity = 1, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    void setMaxLines(int lines);
    int maxLines() const { return maxLines_; }
    bool isTruncated() const { return truncated_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QString fullText_;
    int maxLines_ = 0;
    int laidOutWidth_ = -1;
    bool truncated_ = false;
};

}   // namespace tallowpin
