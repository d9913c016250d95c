/*
 * Checks that the ui library builds, links and answers a call.
 */
#include "platform/ui/ui.h"
#include <gtest/gtest.h>
TEST(Ui, Builds) { EXPECT_EQ(plat::ui::error_text(0), ""); }
