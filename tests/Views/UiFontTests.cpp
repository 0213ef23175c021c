#include "Views/Library/CardGeometry.h"
#include "Views/UiFont.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace tallowpin {
namespace {

// Japanese in the interface font is drawn from the CJK face of the same weight: the regular face for
// regular text (as the card's), the bold one for bold, never a heavier face than the Latin beside it.
TEST(UiFont, JapaneseTakesTheCjkFaceOfTheSameWeight)
{
    const struct {
        QFont font;
        const char* style;
    } cases[] = {{CardGeometry::textFont(), "Regular"}, {uiFont(12.5), "Regular"}, {uiFont(13, QFont::Bold), "Bold"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        QTextLayout layout(QStringLiteral("Latin 日本語のテキスト"), c.font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool japanese = false;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            if (run.rawFont().familyName() != QStringLiteral("Noto Sans CJK JP"))
                continue;
            japanese = true;
            EXPECT_EQ(run.rawFont().styleName(), QString::fromLatin1(c.style));
        }
        EXPECT_TRUE(japanese);
    }
}

}   // namespace
}   // namespace tallowpin
