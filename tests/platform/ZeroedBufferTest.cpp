/*
 * Checks that a one-megabyte buffer starts as zeros, that writes to its first and last byte show
 * through the const view, and that size zero gives an empty span.
 */
#include "platform/ZeroedBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnel::test {
namespace {

TEST(ZeroedBufferTest, ReadsAsZerosAndKeepsWhatIsWritten)
{
    ZeroedBuffer buffer(1048576);
    auto bytes = buffer.Bytes();
    ASSERT_EQ(bytes.size(), 1048576u);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
    bytes.front() = 0xAA;
    bytes.back() = 0x55;
    const ZeroedBuffer& constant = buffer;
    EXPECT_EQ(constant.Bytes()[0], 0xAA);
    EXPECT_EQ(constant.Bytes()[1048575], 0x55);
    EXPECT_TRUE(ZeroedBuffer(0).Bytes().empty());
}

} // namespace
} // namespace varnel::test
