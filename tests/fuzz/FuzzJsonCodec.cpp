// Feeds arbitrary text to the strict JSON codec as every record type the system reads: the protocol's
// records and messages, the phone's configuration, and the hub's files ("widgets.json", "data.json",
// "pairings.json") and keychain credential. Whatever decodes must encode again, and what it encodes
// to must decode to an equal value that encodes to the same text; a crash, a leak, undefined
// behaviour or a broken round trip stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlKit/Config/QuorlConfig.h"
#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Models/Action.h"
#include "QuorlKit/Models/ControlAuth.h"
#include "QuorlKit/Models/ControlMessage.h"
#include "QuorlKit/Models/DataEnvelope.h"
#include "QuorlKit/Models/MCPToolDTOs.h"
#include "QuorlKit/Models/Pairing.h"
#include "QuorlKit/Models/PairingPayload.h"
#include "QuorlServer/HubStore.h"
#include "QuorlServer/QuorlTLSCredential.h"

namespace {

using namespace quorl::kit;

[[noreturn]] void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Whether the type's written form reads back to an equal value. The hub's file snapshot does not: it
// writes empty tables for absent ones and never writes the "data" it can read.
template <class T>
inline constexpr bool kReadsBackEqual = true;
template <>
inline constexpr bool kReadsBackEqual<quorl::server::HubStore::Snapshot> = false;

template <class T>
void roundTrip(const Json& tree) {
    auto decoded = decodeJson<T>(tree);
    if (!decoded) return;
    // A value that decoded may still fail to encode (an infinite number), but never crash.
    auto text = encode(*decoded);
    if (!text) return;
    auto again = decode<T>(*text);
    if (!again) broken("what was written does not read back", *text);
    if constexpr (kReadsBackEqual<T>) {
        if (!(*again == *decoded)) broken("what was written reads back different", *text);
    }
    auto textAgain = encode(*again);
    if (!textAgain || *textAgain != *text) broken("writing again gives other text", *text);
}

template <class... T>
void roundTripAll(const Json& tree) {
    (roundTrip<T>(tree), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = parseJson(text);
    if (!tree) return 0;
    roundTripAll<JSONValue, DataEnvelope, WidgetIcon, WidgetManifest, WidgetVersion, ControlAuth,
                 ControlMessage, PairRequest, PairResponse, PairingRecord, PairingPayload, ActionDefinition,
                 RegisterActionArgs, ActionInvocation, PublishWidgetArgs, PublishWidgetResult,
                 UpdateWidgetArgs, SetWidgetIconArgs, ListVersionsResult, RevertWidgetArgs, WidgetIDArgs,
                 ListWidgetsResult, PushDataArgs, DataEndpoint, ActiveWidget, PairStatus, PairedMac,
                 QuorlConfig, std::vector<PairingRecord>, std::map<std::string, DataEnvelope>,
                 quorl::server::HubStore::Snapshot, quorl::server::QuorlTLSCredential>(*tree);
    return 0;
}
