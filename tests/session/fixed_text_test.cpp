// 16.16 values as the hosts show them in their help and --info texts.
#include <gtest/gtest.h>

#include "session/declared_effect.h"

namespace {

TEST(FixedText, ShowsDecimalsAsShortAsTheyGo) {
    struct Case {
        int64_t fixed;
        const char *text;
    };
    const Case cases[] = {
        {0, "0"},
        {50 << 16, "50"},
        {600 << 16, "600"},
        {1 << 15, "0.5"},
        {(12 << 16) + (1 << 14), "12.25"},
        {-(3 << 15), "-1.5"},
        {1, "0"},                                     // below the fourth place
        {int64_t(123.456 * 65536 + 0.5), "123.456"},  // all its places, not 4 digits
        {int64_t(32767) << 16, "32767"},              // no exponent
    };
    for (const Case &c : cases) EXPECT_EQ(FixedText(c.fixed), c.text) << c.fixed;
}

}  // namespace
