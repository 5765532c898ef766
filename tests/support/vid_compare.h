#pragma once
// Two loads of the same bytes compared: the same result and the same blocks.
#include <gtest/gtest.h>

#include "vid/vid_file.h"

inline void ExpectSameResult(const VidLoadResult& got, const VidLoadResult& expected)
{
    EXPECT_EQ(got.Status, expected.Status);
    EXPECT_EQ(got.Offset, expected.Offset);
    EXPECT_EQ(got.BlockIndex, expected.BlockIndex);
}

// Blocks at the same places of their copies, of the same kinds and lengths.
inline void ExpectSameBlocks(const CVidFile& got, const CVidFile& expected)
{
    ASSERT_EQ(got.Blocks().Count, expected.Blocks().Count);
    for (uint32_t b = 0; b < expected.Blocks().Count; ++b) {
        const CVidBlock* one = got.Blocks()[b].Get();
        const CVidBlock* other = expected.Blocks()[b].Get();
        ASSERT_EQ(one->Bytes - got.Blocks()[0]->Bytes, other->Bytes - expected.Blocks()[0]->Bytes) << b;
        ASSERT_EQ(one->Kind(), other->Kind()) << b;
        ASSERT_EQ(one->TotalLength(), other->TotalLength()) << b;
        if (IsFrameKind(one->Kind())) {
            ASSERT_EQ(static_cast<const CVidFrameBlock*>(one)->PaintsEveryPixel,
                      static_cast<const CVidFrameBlock*>(other)->PaintsEveryPixel)
                << b;
        }
    }
}
