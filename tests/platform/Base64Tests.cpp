/*
 * Checks that bytes survive encoding and decoding, and that near misses of valid text are refused.
 */
#include "platform/Base64.h"

#include <gtest/gtest.h>

using namespace velorama;

TEST(Base64, RoundTripsAndRefusesAnythingButCanonicalText)
{
    for (size_t length : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 64u}) {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 37 + 250);
        EXPECT_EQ(base64::decode(base64::encode(bytes)), bytes) << length;
    }
    EXPECT_EQ(base64::encode(std::vector<uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
    // Zm9vYh== differs from the text above only in spare bits: h is 100001, whose low four bits
    // carry no data.
    for (const char* bad : {"Zm9vYg=", "Zm9vYg", "Zm9v\nYg==", " Zm9vYg==", "Zm9vYg==\n", "Zm9=Yg==", "Zm9vYh==",
                            "Zm9vYg=A", "Zm-vYg==", "===="}) {
        EXPECT_EQ(base64::decode(bad), std::nullopt) << bad;
    }
}
