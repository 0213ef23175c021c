#include "SidebarViewsFixture.h"

#include "Views/Boards/NewBoardSheet.h"
#include "Views/Categories/CategoryDraftRow.h"
#include "Views/Header/SearchField.h"
#include "Views/Inspector/InspectorWidgets.h"
#include "Views/Viewer/ViewerDetailsPanel.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>

namespace tallowpin {
namespace {

// The ink of typed text: of the field's pixels, the one farthest from its most common colour (the
// field's own background).
QColor typedInk(QWidget& field)
{
    const QImage image = field.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const QColor base(background);
    QColor ink = base;
    int farthest = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor c(it.key());
        const int d = std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) + std::abs(c.blue() - base.blue());
        if (d > farthest) {
            farthest = d;
            ink = c;
        }
    }
    return ink;
}

class TextInputColoursTest : public test::SidebarViewsFixture {};

// Text typed into every text input reads in the appearance it is drawn in: dark ink on light fields,
// light ink on dark ones, whether the field was made before or after the appearance changed; the media
// viewer's panel is dark in both appearances, so its note is light in both.
TEST_F(TextInputColoursTest, TypedTextFollowsTheAppearance)
{
    AppState& s = makeState();
    using Make = std::function<QWidget*(QWidget& host)>;
    const auto typeInto = [](QWidget* field) {
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->setText(QStringLiteral("MMMM WWWW"));
        else if (auto* text = qobject_cast<QPlainTextEdit*>(field))
            text->setPlainText(QStringLiteral("MMMM WWWW"));
        return field;
    };
    const struct {
        const char* label;
        Make make;
        bool alwaysDark;
    } fields[] = {
        {"search", [&](QWidget& host) {
             auto* search = new SearchField(s, &host);
             search->resize(380, search->sizeHint().height());
             return typeInto(search->findChild<QLineEdit*>(QStringLiteral("searchText")));
         }, false},
        {"inspector note", [&](QWidget& host) { return typeInto(new NoteEditor(&host)); }, false},
        {"category name", [&](QWidget& host) { return typeInto((new CategoryDraftRow(&host))->field()); }, false},
        {"board name", [&](QWidget& host) { return typeInto((new NewBoardSheet(s, &host))->nameField()); }, false},
        {"board prompt", [&](QWidget& host) { return typeInto((new NewBoardSheet(s, &host))->promptField()); }, false},
        {"viewer note", [&](QWidget& host) { return typeInto((new ViewerDetailsPanel(s, &host))->noteEditor()); }, true},
    };
    for (const auto& f : fields) {
        for (const bool dark : {false, true}) {
            for (const bool madeBefore : {false, true}) {
                SCOPED_TRACE(std::string(f.label) + (dark ? " dark" : " light") + (madeBefore ? ", made before" : ""));
                // Made in the other appearance and switched (as at a fresh start), or made in this one.
                if (madeBefore == dark)
                    useLight();
                else
                    useDark();
                QWidget host;
                host.resize(420, 400);
                QWidget* field = f.make(host);
                ASSERT_NE(field, nullptr);
                host.show();
                if (dark)
                    useDark();
                else
                    useLight();
                QApplication::processEvents();
                field->setFocus();
                QApplication::processEvents();
                const QColor ink = typedInk(*field);
                if (dark || f.alwaysDark)
                    EXPECT_GT(ink.lightness(), 170) << ink.name().toStdString();
                else
                    EXPECT_LT(ink.lightness(), 90) << ink.name().toStdString();
            }
        }
    }
}

} // namespace
} // namespace tallowpin
