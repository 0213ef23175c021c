#include "Views/ThemeStyle.h"

#include <gtest/gtest.h>

namespace tallowpin {
namespace {

// Every view test draws with the application's style, as the application does from its start.
class ThemeStyleEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ThemeStyle::install(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ThemeStyleEnvironment);

}   // namespace
}   // namespace tallowpin
