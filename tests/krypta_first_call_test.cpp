// Runs in a process of its own, so that the call below is the first one after
// libKRYPTA.so has been loaded.
#include <gtest/gtest.h>

#include <string>

#include "KRYPTA.h"
#include "krypta_test_support.h"

using krypta_test::Bytes;
using krypta_test::FromHex;

TEST(KryptaFirstCall, FirstFrameCarriesCounterOneAndTheNextSchemeContinuesIt) {
    const Bytes key = FromHex("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    const Bytes ak = FromHex("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
    ASSERT_EQ(KRYPTA_encrypt(key.data(), "abc"), 1);
    ASSERT_EQ(KRYPTA_encrypt_get_encrypted_length(), 33);
    const uint8_t* frame = KRYPTA_encrypt_get_encrypted_frame();
    EXPECT_EQ(Bytes(frame, frame + 18), FromHex("DB082D4E6F727665782D8200143000000001"));

    ASSERT_EQ(SAGEMCOM_encrypt(key.data(), ak.data(), "abc"), 1);
    frame = SAGEMCOM_encrypt_get_encrypted_frame();
    EXPECT_EQ(Bytes(frame + 14, frame + 18), FromHex("00000002"));
}
