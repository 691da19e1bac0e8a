// Tests that skip as the suite's own do, run by the test of what `make test` says about
// skipped tests; not part of the suite itself.
#include <gtest/gtest.h>

TEST(Sample, SkipsWithAReason) { GTEST_SKIP() << "needs <root> & \"quotes\""; }
TEST(Sample, SkipsOverTwoLines) { GTEST_SKIP() << "first line\nsecond line"; }
TEST(Sample, SkipsWithoutAReason) { GTEST_SKIP(); }
TEST(Sample, Passes) { SUCCEED(); }
