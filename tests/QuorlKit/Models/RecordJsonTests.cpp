// JSON forms of the records (Parts 1.101, 1.102, 1.106, 1.107, 1.108): exact text with keys in
// declaration order and absent optionals left out, and the outcome of reading each kind of bad input.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Models/Action.h"
#include "QuorlKit/Models/DataEnvelope.h"
#include "QuorlKit/Models/MCPToolDTOs.h"
#include "QuorlKit/Models/Pairing.h"
#include "QuorlKit/Models/PairingPayload.h"
#include "QuorlKit/Models/WidgetIcon.h"
#include "QuorlKit/Models/WidgetManifest.h"
#include "QuorlKit/Models/WidgetVersion.h"
#include "tests/QuorlKit/Json/JsonTestSupport.h"

using namespace quorl::kit;
using namespace quorl::kit::testing;
using Kind = DecodeError::Kind;
using Object = JSONValue::Object;
using Array = JSONValue::Array;

namespace {

// Shared png icon. The equality test reuses its value with a different kind, so the icon kind is
// the only thing that differs there.
const WidgetIcon kPng{WidgetIcon::Kind::png, "iVBORw0KGgo="};
// All four optional fields are absent, so the encoding holds only the five required keys. Decoding
// a manifest whose icon is null must also give exactly this value.
const WidgetManifest kBareManifest{"m1",         "Clock",      1500,         "ab12",      1,
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt};
// Every optional field is set. The constructor's argument order is the order the keys must appear
// in the encoded text, from id through builtInVersion.
const WidgetManifest kFullManifest{"m2", "Stats", 2000, "cd34", 3, 1700000000.25, kPng, "system-stats", 4};
// The note is absent. Decoding the same record with "note":null must give a value equal to this
// one, so a null optional and a missing one end up the same.
const WidgetVersion kVersion{2, "ab12", 1700000000.5, std::nullopt, true};

// A manifest text with one key replaced (or removed with a null replacement of the text).
std::string manifestWith(const std::string& key, const char* json) {
    // The text starts as "{". The comma check below relies on a size of 1 meaning that no member
    // has been written yet.
    std::string text = "{";
    // Walks the five required keys in declaration order. The structured binding copies each pair,
    // so changing v below never alters the list. A key not in the list is handled after the loop.
    for (auto [k, v] : {std::pair{"id", "\"m1\""},
                        {"name", "\"Clock\""},
                        {"refreshMs", "1500"},
                        {"htmlHash", "\"ab12\""},
                        {"version", "1"}}) {
        // A matching key takes the caller's text. A null json pointer makes v null, and the next
        // line then drops the key entirely.
        if (k == key) v = json;
        // This is how a required key goes missing. For example, manifestWith("refreshMs", nullptr)
        // gives {"id":"m1","name":"Clock","htmlHash":"ab12","version":1}.
        if (!v) continue;
        // Puts a comma before every member except the first.
        if (text.size() > 1) text += ",";
        text += "\"" + std::string(k) + "\":" + v;
    }
    // Any other key is appended after version, but only with non-null text. So
    // manifestWith("icon", "null") ends in ,"version":1,"icon":null, while manifestWith("",
    // nullptr) is the unchanged five-key text.
    if (key != "id" && key != "name" && key != "refreshMs" && key != "htmlHash" && key != "version" && json) {
        text += ",\"" + key + "\":" + json;
    }
    return text + "}";
}

}  // namespace

// Each case pairs a value with the exact text its encoding must produce. Keys come in declaration
// order, and nullopt fields are left out. A JSON null (nullptr) is still written as null.
// Whole-number doubles print without a fraction: 1700000000.0 gives 1700000000 and 12.0 gives 12.
TEST(RecordJson, exactTextInDeclarationOrderWithAbsentOptionalsLeftOut) {
    // Cases worth noticing: an empty argKeys vector is written as [] while an absent one
    // disappears. ActiveWidget with no id writes only version. An empty id string is still written
    // as "". A negative revert version is written as it stands.
    expectEncodings({
        // JSON value and data envelope
        encodeCase("envelope", DataEnvelope{"w", Object{{"temp", 21.5}}, 1700000000.0},
                   R"({"widgetId":"w","data":{"temp":21.5},"ts":1700000000})"),
        encodeCase("envelope with null data", DataEnvelope{"w", nullptr, 0.5},
                   R"({"widgetId":"w","data":null,"ts":0.5})"),
        // widget records
        encodeCase("sfSymbol icon", WidgetIcon{WidgetIcon::Kind::sfSymbol, "hand.rays.fill"},
                   R"({"kind":"sfSymbol","value":"hand.rays.fill"})"),
        encodeCase("emoji icon", WidgetIcon{WidgetIcon::Kind::emoji, "\xe2\x8f\xb0"},
                   "{\"kind\":\"emoji\",\"value\":\"\xe2\x8f\xb0\"}"),
        encodeCase("png icon", kPng, R"({"kind":"png","value":"iVBORw0KGgo="})"),
        encodeCase("bare manifest", kBareManifest,
                   R"({"id":"m1","name":"Clock","refreshMs":1500,"htmlHash":"ab12","version":1})"),
        encodeCase(
            "full manifest", kFullManifest,
            R"({"id":"m2","name":"Stats","refreshMs":2000,"htmlHash":"cd34","version":3,"publishedAt":1700000000.25,)"
            R"("icon":{"kind":"png","value":"iVBORw0KGgo="},"builtInSlug":"system-stats","builtInVersion":4})"),
        encodeCase("version without note", kVersion,
                   R"({"version":2,"htmlHash":"ab12","updatedAt":1700000000.5,"isCurrent":true})"),
        encodeCase("version with note", WidgetVersion{1, "ef", 12.0, "built-in v2", false},
                   R"({"version":1,"htmlHash":"ef","updatedAt":12,"note":"built-in v2","isCurrent":false})"),
        // admin and tool records
        encodeCase("publish, name and html only", PublishWidgetArgs{"n", "<p>", std::nullopt, std::nullopt},
                   R"({"name":"n","html":"<p>"})"),
        encodeCase(
            "publish, everything", PublishWidgetArgs{"n", "<p>", 250, kPng},
            R"({"name":"n","html":"<p>","refreshMs":250,"icon":{"kind":"png","value":"iVBORw0KGgo="}})"),
        encodeCase("publish result", PublishWidgetResult{"id1"}, R"({"id":"id1"})"),
        encodeCase("update without icon", UpdateWidgetArgs{"id1", "<b>", std::nullopt},
                   R"({"id":"id1","html":"<b>"})"),
        encodeCase("update with icon",
                   UpdateWidgetArgs{"id1", "<b>", WidgetIcon{WidgetIcon::Kind::emoji, "x"}},
                   R"({"id":"id1","html":"<b>","icon":{"kind":"emoji","value":"x"}})"),
        encodeCase("set icon", SetWidgetIconArgs{"id1", kPng},
                   R"({"id":"id1","icon":{"kind":"png","value":"iVBORw0KGgo="}})"),
        encodeCase("no versions", ListVersionsResult{}, R"({"versions":[]})"),
        encodeCase(
            "versions", ListVersionsResult{{kVersion}},
            R"({"versions":[{"version":2,"htmlHash":"ab12","updatedAt":1700000000.5,"isCurrent":true}]})"),
        encodeCase("revert", RevertWidgetArgs{"id1", -1}, R"({"id":"id1","version":-1})"),
        encodeCase("widget id", WidgetIDArgs{""}, R"({"id":""})"),
        encodeCase("no widgets, none active", ListWidgetsResult{}, R"({"widgets":[]})"),
        encodeCase(
            "widgets, one active", ListWidgetsResult{{kBareManifest}, "m1"},
            R"({"widgets":[{"id":"m1","name":"Clock","refreshMs":1500,"htmlHash":"ab12","version":1}],"activeWidgetId":"m1"})"),
        encodeCase("push null data", PushDataArgs{"w", nullptr}, R"({"id":"w","data":null})"),
        encodeCase("push array data", PushDataArgs{"w", Array{1, "two"}}, R"({"id":"w","data":[1,"two"]})"),
        encodeCase("data endpoint", DataEndpoint{"https://10.0.0.2:8443/api/data/w", "tok"},
                   R"({"url":"https://10.0.0.2:8443/api/data/w","token":"tok"})"),
        encodeCase("nothing active", ActiveWidget{std::nullopt, 7}, R"({"version":7})"),
        encodeCase("active widget", ActiveWidget{"w", 7}, R"({"id":"w","version":7})"),
        encodeCase("not paired", PairStatus{false, false, std::nullopt},
                   R"({"paired":false,"connected":false})"),
        encodeCase("paired", PairStatus{true, true, "Phone"},
                   R"({"paired":true,"connected":true,"deviceName":"Phone"})"),
        // pairing records
        encodeCase("pair request", PairRequest{"pt", "dev", "Phone"},
                   R"({"pairingToken":"pt","deviceId":"dev","deviceName":"Phone"})"),
        encodeCase("pair response", PairResponse{"st", "Mac"}, R"({"sessionToken":"st","macName":"Mac"})"),
        encodeCase("pairing record", PairingRecord{"dev", "Phone", "st", 1700000000.75},
                   R"({"deviceId":"dev","deviceName":"Phone","sessionToken":"st","pairedAt":1700000000.75})"),
        // action records
        encodeCase("bare action", ActionDefinition{"a", "echo hi", std::nullopt, std::nullopt},
                   R"({"actionId":"a","command":"echo hi"})"),
        encodeCase("action with no allowed keys",
                   ActionDefinition{"a", "c", std::nullopt, std::vector<std::string>{}},
                   R"({"actionId":"a","command":"c","argKeys":[]})"),
        encodeCase("full action", ActionDefinition{"a", "c", "does a", std::vector<std::string>{"x", "y"}},
                   R"({"actionId":"a","command":"c","description":"does a","argKeys":["x","y"]})"),
        encodeCase("register action",
                   RegisterActionArgs{"w", "a", "c", std::nullopt, std::vector<std::string>{"k"}},
                   R"({"widgetId":"w","actionId":"a","command":"c","argKeys":["k"]})"),
        encodeCase("invocation with a number", ActionInvocation{5}, R"({"args":5})"),
        encodeCase("invocation with null", ActionInvocation{nullptr}, R"({"args":null})"),
    });
}

// Each row gives a label, a decoder, the input text and the expected outcome. The failure kinds
// follow a pattern. A missing required key fails with keyNotFound at the path of the object that
// lacks it: "" at top level, "icon" or "widgets[1]" when nested. Null for a required key is
// valueNotFound at that key. A wrong JSON type is typeMismatch. The right type with an unusable
// value (fractional integer, unknown icon kind, text that is not JSON) is dataCorrupted.
TEST(RecordJson, decodingOutcomes) {
    // Decoders are built once here and shared by the rows that use them. Record types tested only
    // once build theirs inline.
    const auto manifest = decoderFor<WidgetManifest>();
    const auto version = decoderFor<WidgetVersion>();
    const auto widgets = decoderFor<ListWidgetsResult>();
    const auto envelope = decoderFor<DataEnvelope>();
    const auto publish = decoderFor<PublishWidgetArgs>();
    const auto action = decoderFor<ActionDefinition>();
    // The five-key manifest with no change. It serves as a valid element inside the widget lists
    // below.
    const std::string good = manifestWith("", nullptr);
    // Paths join nested keys with "." and list elements with "[n]", so the third list element's
    // icon kind reports "widgets[2].icon.kind". Keys may come in any order, unknown keys are
    // ignored, and null for an optional decodes. Icon kinds match case-sensitively. Booleans
    // accept neither 1 nor "true". ActionInvocation's args takes any JSON value, even a string.
    // Only the final row's broken text fails at the parse stage, with an empty path.
    expectDecodings({
        // DataEnvelope
        {"envelope with an extra key", envelope, R"({"widgetId":"w","data":1,"ts":2,"more":[]})", kDecoded},
        {"envelope, data null", envelope, R"({"widgetId":"w","data":null,"ts":2})", kDecoded},
        {"envelope without ts", envelope, R"({"widgetId":"w","data":1})", failsWith(Kind::keyNotFound, "")},
        {"envelope without data", envelope, R"({"widgetId":"w","ts":1})", failsWith(Kind::keyNotFound, "")},
        {"envelope, ts null", envelope, R"({"widgetId":"w","data":1,"ts":null})",
         failsWith(Kind::valueNotFound, "ts")},
        {"envelope, widgetId null", envelope, R"({"widgetId":null,"data":1,"ts":1})",
         failsWith(Kind::valueNotFound, "widgetId")},
        {"envelope, ts text", envelope, R"({"widgetId":"w","data":1,"ts":"1"})",
         failsWith(Kind::typeMismatch, "ts")},
        {"envelope, widgetId number", envelope, R"({"widgetId":1,"data":1,"ts":1})",
         failsWith(Kind::typeMismatch, "widgetId")},
        {"envelope as an array", envelope, R"([])", failsWith(Kind::typeMismatch, "")},
        // WidgetManifest, WidgetIcon, WidgetVersion
        {"manifest", manifest, good, kDecoded},
        {"manifest, keys in another order", manifest,
         R"({"version":1,"htmlHash":"ab12","refreshMs":1500,"name":"Clock","id":"m1"})", kDecoded},
        {"manifest without refreshMs", manifest, manifestWith("refreshMs", nullptr),
         failsWith(Kind::keyNotFound, "")},
        {"manifest, refreshMs text", manifest, manifestWith("refreshMs", "\"1500\""),
         failsWith(Kind::typeMismatch, "refreshMs")},
        {"manifest, refreshMs null", manifest, manifestWith("refreshMs", "null"),
         failsWith(Kind::valueNotFound, "refreshMs")},
        {"manifest, name number", manifest, manifestWith("name", "5"), failsWith(Kind::typeMismatch, "name")},
        {"manifest, icon null", manifest, manifestWith("icon", "null"), kDecoded},
        {"manifest, png icon", manifest, manifestWith("icon", R"({"kind":"png","value":"x"})"), kDecoded},
        {"manifest, icon kind PNG", manifest, manifestWith("icon", R"({"kind":"PNG","value":"x"})"),
         failsWith(Kind::dataCorrupted, "icon.kind")},
        {"manifest, icon kind other", manifest, manifestWith("icon", R"({"kind":"svg","value":"x"})"),
         failsWith(Kind::dataCorrupted, "icon.kind")},
        {"manifest, icon kind number", manifest, manifestWith("icon", R"({"kind":1,"value":"x"})"),
         failsWith(Kind::typeMismatch, "icon.kind")},
        {"manifest, icon without value", manifest, manifestWith("icon", R"({"kind":"png"})"),
         failsWith(Kind::keyNotFound, "icon")},
        {"manifest, icon a string", manifest, manifestWith("icon", R"("png")"),
         failsWith(Kind::typeMismatch, "icon")},
        {"manifest, publishedAt text", manifest, manifestWith("publishedAt", "\"now\""),
         failsWith(Kind::typeMismatch, "publishedAt")},
        {"manifest, publishedAt null", manifest, manifestWith("publishedAt", "null"), kDecoded},
        {"manifest, builtInVersion fraction", manifest, manifestWith("builtInVersion", "1.5"),
         failsWith(Kind::dataCorrupted, "builtInVersion")},
        {"manifest, builtInSlug false", manifest, manifestWith("builtInSlug", "false"),
         failsWith(Kind::typeMismatch, "builtInSlug")},
        {"manifest with a newer field", manifest, manifestWith("colour", R"({"r":1})"), kDecoded},
        {"version without isCurrent", version, R"({"version":1,"htmlHash":"h","updatedAt":1})",
         failsWith(Kind::keyNotFound, "")},
        {"version, note null", version,
         R"({"version":1,"htmlHash":"h","updatedAt":1,"note":null,"isCurrent":true})", kDecoded},
        {"version, isCurrent text", version,
         R"({"version":1,"htmlHash":"h","updatedAt":1,"isCurrent":"true"})",
         failsWith(Kind::typeMismatch, "isCurrent")},
        {"version, isCurrent 1", version, R"({"version":1,"htmlHash":"h","updatedAt":1,"isCurrent":1})",
         failsWith(Kind::typeMismatch, "isCurrent")},
        // one bad element fails the whole list, at its path
        {"widgets, bad second element", widgets,
         "{\"widgets\":[" + good + "," + manifestWith("htmlHash", nullptr) + "]}",
         failsWith(Kind::keyNotFound, "widgets[1]")},
        {"widgets, refreshMs fraction", widgets,
         "{\"widgets\":[" + manifestWith("refreshMs", "1500.5") + "]}",
         failsWith(Kind::dataCorrupted, "widgets[0].refreshMs")},
        {"widgets, icon kind", widgets,
         "{\"widgets\":[" + good + "," + good + "," +
             manifestWith("icon", R"({"kind":"Emoji","value":"x"})") + "]}",
         failsWith(Kind::dataCorrupted, "widgets[2].icon.kind")},
        {"widgets, null element", widgets, "{\"widgets\":[null]}",
         failsWith(Kind::valueNotFound, "widgets[0]")},
        {"widgets, number element", widgets, "{\"widgets\":[1]}",
         failsWith(Kind::typeMismatch, "widgets[0]")},
        {"widgets null", widgets, R"({"widgets":null})", failsWith(Kind::valueNotFound, "widgets")},
        {"widgets an object", widgets, R"({"widgets":{}})", failsWith(Kind::typeMismatch, "widgets")},
        {"widgets, activeWidgetId null", widgets, R"({"widgets":[],"activeWidgetId":null})", kDecoded},
        {"widgets, activeWidgetId number", widgets, R"({"widgets":[],"activeWidgetId":5})",
         failsWith(Kind::typeMismatch, "activeWidgetId")},
        {"versions, bad element", decoderFor<ListVersionsResult>(),
         R"({"versions":[{"version":1,"htmlHash":"h","updatedAt":1}]})",
         failsWith(Kind::keyNotFound, "versions[0]")},
        {"publish, name and html", publish, R"({"name":"n","html":"h"})", kDecoded},
        {"publish, refreshMs null", publish, R"({"name":"n","html":"h","refreshMs":null})", kDecoded},
        {"publish, refreshMs 1500.5", publish, R"({"name":"n","html":"h","refreshMs":1500.5})",
         failsWith(Kind::dataCorrupted, "refreshMs")},
        {"publish, refreshMs text", publish, R"({"name":"n","html":"h","refreshMs":"1500"})",
         failsWith(Kind::typeMismatch, "refreshMs")},
        {"publish, refreshMs true", publish, R"({"name":"n","html":"h","refreshMs":true})",
         failsWith(Kind::typeMismatch, "refreshMs")},
        {"publish, unknown key", publish, R"({"name":"n","html":"h","colour":"red"})", kDecoded},
        {"publish, bad icon kind", publish, R"({"name":"n","html":"h","icon":{"kind":"gif","value":"x"}})",
         failsWith(Kind::dataCorrupted, "icon.kind")},
        {"publish without html", publish, R"({"name":"n"})", failsWith(Kind::keyNotFound, "")},
        {"update without html", decoderFor<UpdateWidgetArgs>(), R"({"id":"i"})",
         failsWith(Kind::keyNotFound, "")},
        {"update without icon", decoderFor<UpdateWidgetArgs>(), R"({"id":"i","html":"h"})", kDecoded},
        {"set icon without icon", decoderFor<SetWidgetIconArgs>(), R"({"id":"i"})",
         failsWith(Kind::keyNotFound, "")},
        {"set icon, icon null", decoderFor<SetWidgetIconArgs>(), R"({"id":"i","icon":null})",
         failsWith(Kind::valueNotFound, "icon")},
        {"revert without version", decoderFor<RevertWidgetArgs>(), R"({"id":"i"})",
         failsWith(Kind::keyNotFound, "")},
        {"widget id, id number", decoderFor<WidgetIDArgs>(), R"({"id":1})",
         failsWith(Kind::typeMismatch, "id")},
        {"push without data", decoderFor<PushDataArgs>(), R"({"id":"w"})", failsWith(Kind::keyNotFound, "")},
        {"push, data null", decoderFor<PushDataArgs>(), R"({"id":"w","data":null})", kDecoded},
        {"data endpoint, token null", decoderFor<DataEndpoint>(), R"({"url":"u","token":null})",
         failsWith(Kind::valueNotFound, "token")},
        {"active, version only", decoderFor<ActiveWidget>(), R"({"version":0})", kDecoded},
        {"active without version", decoderFor<ActiveWidget>(), R"({"id":"w"})",
         failsWith(Kind::keyNotFound, "")},
        {"pair status, paired text", decoderFor<PairStatus>(), R"({"paired":"false","connected":false})",
         failsWith(Kind::typeMismatch, "paired")},
        {"pair status, connected 0", decoderFor<PairStatus>(), R"({"paired":false,"connected":0})",
         failsWith(Kind::typeMismatch, "connected")},
        {"pair status without connected", decoderFor<PairStatus>(), R"({"paired":false})",
         failsWith(Kind::keyNotFound, "")},
        // pairing records
        {"pair request without deviceName", decoderFor<PairRequest>(),
         R"({"pairingToken":"p","deviceId":"d"})", failsWith(Kind::keyNotFound, "")},
        {"pair response, token number", decoderFor<PairResponse>(), R"({"sessionToken":1,"macName":"m"})",
         failsWith(Kind::typeMismatch, "sessionToken")},
        {"pairing record without pairedAt", decoderFor<PairingRecord>(),
         R"({"deviceId":"d","deviceName":"n","sessionToken":"s"})", failsWith(Kind::keyNotFound, "")},
        {"pairing record, integer pairedAt", decoderFor<PairingRecord>(),
         R"({"deviceId":"d","deviceName":"n","sessionToken":"s","pairedAt":1})", kDecoded},
        {"pairing records, one bad", decoderFor<std::vector<PairingRecord>>(),
         R"([{"deviceId":"d","deviceName":"n","sessionToken":"s","pairedAt":1},{"deviceId":"e"}])",
         failsWith(Kind::keyNotFound, "[1]")},
        // action records
        {"action, argKeys null", action, R"({"actionId":"a","command":"c","argKeys":null})", kDecoded},
        {"action, argKeys a string", action, R"({"actionId":"a","command":"c","argKeys":"x"})",
         failsWith(Kind::typeMismatch, "argKeys")},
        {"action, argKeys number element", action, R"({"actionId":"a","command":"c","argKeys":["x",1]})",
         failsWith(Kind::typeMismatch, "argKeys[1]")},
        {"action, argKeys null element", action, R"({"actionId":"a","command":"c","argKeys":[null]})",
         failsWith(Kind::valueNotFound, "argKeys[0]")},
        {"action, description number", action, R"({"actionId":"a","command":"c","description":5})",
         failsWith(Kind::typeMismatch, "description")},
        {"action without command", action, R"({"actionId":"a"})", failsWith(Kind::keyNotFound, "")},
        {"register without widgetId", decoderFor<RegisterActionArgs>(), R"({"actionId":"a","command":"c"})",
         failsWith(Kind::keyNotFound, "")},
        {"register with a note", decoderFor<RegisterActionArgs>(),
         R"({"widgetId":"w","actionId":"a","command":"c","note":"x"})", kDecoded},
        {"invocation, empty object", decoderFor<ActionInvocation>(), R"({})",
         failsWith(Kind::keyNotFound, "")},
        {"invocation, args null", decoderFor<ActionInvocation>(), R"({"args":null})", kDecoded},
        {"invocation, args a string", decoderFor<ActionInvocation>(), R"({"args":"x"})", kDecoded},
        {"invocation, not JSON", decoderFor<ActionInvocation>(), R"({"args":})",
         failsWith(Kind::dataCorrupted, "")},
    });
}

// The values that the decodings above produce, where absence or null matters.
TEST(RecordJson, decodedValues) {
    // Shuffled key order and the unknown key "x" make no difference. "ts":2 becomes the double 2,
    // and null data is kept as a JSON null value.
    EXPECT_EQ(decodedValue<DataEnvelope>(R"({"ts":2,"data":null,"x":1,"widgetId":"w"})"),
              (DataEnvelope{"w", nullptr, 2}));
    // A null data field decodes to a JSONValue of kind null rather than failing. The same JSON
    // earlier decoded successfully as a required-key case.
    EXPECT_EQ(decodedValue<PushDataArgs>(R"({"id":"w","data":null})").data.kind(), JSONValue::Kind::null);
    EXPECT_EQ(decodedValue<ActionInvocation>(R"({"args":5})"), ActionInvocation{5});
    // A null args is kept as a JSON null inside the invocation, equal to one built from nullptr.
    EXPECT_EQ(decodedValue<ActionInvocation>(R"({"args":null})"), ActionInvocation{nullptr});
    // A null refreshMs decodes to nullopt, so this equals a record that never had the key.
    EXPECT_EQ(decodedValue<PublishWidgetArgs>(R"({"name":"n","html":"h","refreshMs":null})"),
              (PublishWidgetArgs{"n", "h", std::nullopt, std::nullopt}));
    // A null argKeys becomes nullopt, while [] on the next check becomes an empty vector. The two
    // stay distinct, matching the encoder writing [] only for the empty vector.
    EXPECT_EQ(decodedValue<ActionDefinition>(R"({"actionId":"a","command":"c","argKeys":null})").argKeys,
              std::nullopt);
    EXPECT_EQ(decodedValue<ActionDefinition>(R"({"actionId":"a","command":"c","argKeys":[]})").argKeys,
              std::vector<std::string>{});
    // Decoding with icon null gives a value equal to kBareManifest, whose icon is nullopt.
    EXPECT_EQ(decodedValue<WidgetManifest>(manifestWith("icon", "null")), kBareManifest);
    // A null note decodes to nullopt, so the result equals kVersion, which was built without a
    // note.
    EXPECT_EQ(decodedValue<WidgetVersion>(
                  R"({"version":2,"htmlHash":"ab12","updatedAt":1700000000.5,"note":null,"isCurrent":true})"),
              kVersion);

    // An unknown key is dropped: writing the result does not bring it back.
    auto withExtra = decodedValue<WidgetManifest>(manifestWith("colour", "\"red\""));
    // Re-encoding gives only the five known keys, so the unknown "colour" key is not carried in
    // the decoded value.
    EXPECT_EQ(encodedText(withExtra),
              R"({"id":"m1","name":"Clock","refreshMs":1500,"htmlHash":"ab12","version":1})");
}

// Each row stores the result of one comparison next to the result it should have. A failing row is
// reported under its label.
TEST(RecordJson, equalityComparesEveryField) {
    WidgetManifest later = kFullManifest;
    // Moves publishedAt from 1700000000.25 to 1700000001.25, leaving every other field the same.
    later.publishedAt = *later.publishedAt + 1;
    WidgetManifest emojiIcon = kFullManifest;
    // Same value string as kPng, but with the emoji kind.
    emojiIcon.icon = WidgetIcon{WidgetIcon::Kind::emoji, kPng.value};
    // The two records share device id "d", session "s" and pairedAt 1, and differ only in
    // deviceName.
    PairingRecord phone{"d", "Phone", "s", 1}, renamed{"d", "Phone 2", "s", 1};
    struct Case {
        const char* label;
        bool equal;
        bool expected;
    };
    // An absent refreshMs is not equal to one of 1500, and absent argKeys is not equal to empty.
    // The JSON numbers 1 and 1.0 compare equal. Envelopes holding NaN data compare unequal even to
    // an identical envelope, because NaN never equals itself.
    const Case cases[] = {
        {"manifests differing in publishedAt", later == kFullManifest, false},
        {"icons with one value, different kinds", emojiIcon == kFullManifest, false},
        {"publish without refreshMs and with 1500",
         PublishWidgetArgs{"n", "h", std::nullopt, std::nullopt} ==
             PublishWidgetArgs{"n", "h", 1500, std::nullopt},
         false},
        {"pairing records differing in name", phone == renamed, false},
        {"their ids", phone.id() == renamed.id(), true},
        {"argKeys absent and empty",
         ActionDefinition{"a", "c", std::nullopt, std::nullopt} ==
             ActionDefinition{"a", "c", std::nullopt, std::vector<std::string>{}},
         false},
        {"invocations with 1 and 1.0", ActionInvocation{1} == ActionInvocation{1.0}, true},
        {"envelopes with NaN data", DataEnvelope{"w", std::nan(""), 1} == DataEnvelope{"w", std::nan(""), 1},
         false},
    };
    // The label streamed after the check names the row that failed.
    for (const auto& c : cases) EXPECT_EQ(c.equal, c.expected) << c.label;
}

// rawValue and kindFromRawValue must be inverses for all three kinds. The text is the exact
// case-sensitive spelling also used as "kind" in the JSON.
TEST(RecordJson, iconKindText) {
    using K = WidgetIcon::Kind;
    for (auto [kind, text] : {std::pair{K::sfSymbol, "sfSymbol"}, {K::emoji, "emoji"}, {K::png, "png"}}) {
        EXPECT_EQ(WidgetIcon::rawValue(kind), text);
        EXPECT_EQ(WidgetIcon::kindFromRawValue(text), kind);
    }
    // An empty string, wrong capitals and trailing spaces all fail to match a kind, giving nullopt
    // rather than a nearest kind.
    for (const char* other : {"", "PNG", "Emoji", "sfsymbol", "png ", "svg"}) {
        EXPECT_EQ(WidgetIcon::kindFromRawValue(other), std::nullopt) << other;
    }
}
