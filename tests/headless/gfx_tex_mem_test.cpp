// The texture memory estimate: four bytes a texel and a third more for mipmaps, and the padding share,
// in 64 bits so that large textures neither overflow nor go negative.
#include <gtest/gtest.h>

#include "ryn_gfx.h"

namespace {

TEST(GfxTexMem, EstimateAndPaddingShare) {
    struct Case {
        int w, h, tw, th;
        int64_t mem, waste;
    } cases[] = {
        {4, 2, 4, 2, 42, 0},                                // padding estimate above the size: none
        {1000, 1000, 1024, 1024, 5592405, 173397},          // 1024 x 1024 x 16 / 3; minus 1008 x 16 x 1008 / 3
        {10000, 10000, 16384, 16384, 1431655765, 897468757},  // 16384 x 16384 x 16 overflows 32 bits
        {0, 0, 0, 0, 0, 0},                                 // a failed decode
    };
    for (const Case& c : cases) {
        int64_t waste = -1;
        EXPECT_EQ(_gfx_tex_mem(c.w, c.h, c.tw, c.th, &waste), c.mem) << c.tw << "x" << c.th;
        EXPECT_EQ(waste, c.waste) << c.tw << "x" << c.th;
    }
}

}  // namespace
