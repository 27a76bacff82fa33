// The pairing QR payload: its exact bytes with and without the optionals, and
// reading QR bytes back.
#include "QuorlKit/Models/PairingPayload.h"

#include <gtest/gtest.h>

#include "tests/QuorlKit/Json/JsonTestSupport.h"

using namespace quorl::kit;
using namespace quorl::kit::testing;
using Kind = DecodeError::Kind;

namespace {

// The two trailing std::nullopt values leave both optional fields empty, so they are left out of
// the encoded text.
const PairingPayload kBare{1, "192.168.1.20", 8443, "pt-43", "ab12cd", "Studio", std::nullopt, std::nullopt};
// Expected bytes with both optionals empty. The optionals are omitted rather than written as null,
// and keys follow a fixed field order, not alphabetical order.
const char* const kBareText =
    R"({"schemaVersion":1,"host":"192.168.1.20","port":8443,"pairingToken":"pt-43","certFingerprint":"ab12cd","macName":"Studio"})";

}  // namespace

// Each payload must encode to exactly its bytes. Those bytes must hold no raw carriage return or
// line feed, and fromQrData must read them back equal. Line breaks inside the name come out as the
// escapes \n and \r\n.
TEST(PairingPayload, qrBytes) {
    PairingPayload full = kBare;
    full.macAddress = "a4:83:e7:01:02:03";
    full.macKind = "macmini";
    PairingPayload multiline = kBare;
    multiline.macName = "Line one\nLine two\r\n";
    struct Case {
        const char* label;
        PairingPayload payload;
        std::string bytes;
    };
    const Case cases[] = {
        {"exactly the six required keys", kBare, kBareText},
        {"with address and kind", full,
         R"({"schemaVersion":1,"host":"192.168.1.20","port":8443,"pairingToken":"pt-43","certFingerprint":"ab12cd",)"
         R"("macName":"Studio","macAddress":"a4:83:e7:01:02:03","macKind":"macmini"})"},
        {"line breaks in a name are escaped", multiline,
         R"({"schemaVersion":1,"host":"192.168.1.20","port":8443,"pairingToken":"pt-43","certFingerprint":"ab12cd",)"
         R"("macName":"Line one\nLine two\r\n"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto bytes = c.payload.qrEncoded();
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(*bytes, c.bytes);
        // find_first_of gives npos only when neither byte appears anywhere in the output. This is
        // what makes the multiline row prove the escaping.
        EXPECT_EQ(bytes->find_first_of("\r\n"), std::string::npos);
        auto back = PairingPayload::fromQrData(*bytes);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, c.payload);
    }
    // A default-constructed payload takes the current schema version, 1.
    EXPECT_EQ(PairingPayload::currentSchemaVersion, 1);
    EXPECT_EQ(PairingPayload{}.schemaVersion, 1);
}

// Every successful row carries macName "Studio" and no macKind. A null macKind reads as absent,
// unknown keys such as "future" are ignored, and schema version 2 is kept rather than rejected. A
// missing required key fails as keyNotFound at the root. A field of the wrong type fails as
// typeMismatch at that field. Non-object input fails as typeMismatch, and non-JSON or empty text
// as dataCorrupted.
TEST(PairingPayload, readingQrBytes) {
    struct Case {
        const char* label;
        std::string bytes;
        Outcome outcome;
        // The schema version a decoded row must carry. The default of 1 means only the version-2
        // row sets it.
        std::int64_t schemaVersion = 1;
    };
    const Case cases[] = {
        {"the writer's bytes", kBareText, kDecoded},
        {"schema version 2 is kept",
         R"({"schemaVersion":2,"host":"192.168.1.20","port":8443,"pairingToken":"pt-43","certFingerprint":"ab12cd","macName":"Studio"})",
         kDecoded, 2},
        {"macKind null and extra keys",
         R"({"macKind":null,"macName":"Studio","future":[1],"certFingerprint":"ab12cd","pairingToken":"pt-43","port":8443,"host":"192.168.1.20","schemaVersion":1})",
         kDecoded},
        {"port as text",
         R"({"schemaVersion":1,"host":"h","port":"8443","pairingToken":"p","certFingerprint":"c","macName":"m"})",
         failsWith(Kind::typeMismatch, "port")},
        {"without macName",
         R"({"schemaVersion":1,"host":"h","port":8443,"pairingToken":"p","certFingerprint":"c"})",
         failsWith(Kind::keyNotFound, "")},
        {"macAddress a number",
         R"({"schemaVersion":1,"host":"h","port":8443,"pairingToken":"p","certFingerprint":"c","macName":"m","macAddress":1})",
         failsWith(Kind::typeMismatch, "macAddress")},
        {"an array", "[]", failsWith(Kind::typeMismatch, "")},
        {"a string", R"("pair me")", failsWith(Kind::typeMismatch, "")},
        {"not JSON", "quorl://pair", failsWith(Kind::dataCorrupted, "")},
        {"empty", "", failsWith(Kind::dataCorrupted, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decodeOutcome<PairingPayload>(c.bytes), c.outcome);
        auto payload = PairingPayload::fromQrData(c.bytes);
        // fromQrData is checked only for agreeing on success. The error's kind and path are
        // compared on the decodeOutcome line above.
        EXPECT_EQ(payload.ok(), !c.outcome.failure);
        if (payload.ok()) {
            EXPECT_EQ(payload->schemaVersion, c.schemaVersion);
            EXPECT_EQ(payload->macKind, std::nullopt);
            EXPECT_EQ(payload->macName, "Studio");
        }
    }
}
