#pragma once

#include "Views/Components/ThemedLabel.h"

namespace tallowpin {

// A section or field caption: small semibold letters with tracking in the secondary text colour,
// shown as plain text. How big, how faint and whether upper-cased is its Look.
class SectionCaption : public ThemedLabel {
    Q_OBJECT
public:
    struct Look {
        double points = 10;
        double tracking = 0.6;
        double opacity = 1.0;
        bool upperCase = true;

        // A field caption of the sheets: 9.5 points, the text as given.
        static Look sheet();
        // A section title of the post details: 10 points, upper-cased.
        static Look details();
        // A section of the sidebar: 10 points, wider tracking, upper-cased.
        static Look sidebar();
    };

    SectionCaption(const QString& text, const Look& look, QWidget* parent = nullptr);

    // The text as the caption shows it.
    static QString shownText(const QString& text, const Look& look);
    static QFont font(const Look& look);
};

}   // namespace tallowpin
