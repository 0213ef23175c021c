#pragma once

#include "Desktop/AppearancePalette.h"
#include "Views/Motion.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace tallowpin::test {

// Widgets drawn on the light palette with motion off; a test may switch to dark, and the palette
// and motion come back afterwards.
class ViewsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = QApplication::palette();
        QApplication::setPalette(AppearancePalette::light());
        Motion::setEnabled(false);
    }
    void TearDown() override
    {
        Motion::setEnabled(true);
        QApplication::setPalette(saved_);
    }

    static void useDark() { QApplication::setPalette(AppearancePalette::dark()); }
    static void useLight() { QApplication::setPalette(AppearancePalette::light()); }

private:
    QPalette saved_;
};

}   // namespace tallowpin::test
