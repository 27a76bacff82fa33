/*
 * Builds the fixed list of eleven MCP tools that an assistant sees, each made of a name, a
 * description and a JSON Schema for its input object. The descriptions are constant raw strings.
 * makeToolCatalogue assembles the schemas from a few shared fragments (string, number, icon,
 * id-only) through the local schema helper. Ordered JSON keeps keys in insertion order, so each
 * schema reads "type", "properties", "required" and lists its properties as written. WidgetTools
 * routes calls by exact name, so each name here must equal one in its dispatch table, or a call to
 * it ends as "Unknown tool".
 */
#include "quorl-mcp/ToolCatalogue.h"

namespace quorl::tools {

namespace {

using OrderedJson = nlohmann::ordered_json;

// The descriptions are all the guidance an assistant gets, and carry the page shell's contract
// (layout classes, CSS variables, the script bridge): keep their wording exactly.

const char* const kIconDescription =
    R"~(Widget icon. kind 'sfSymbol' → value is an SF Symbol name (e.g. "hifispeaker", "cpu", "hand.tap.fill") — best default, crisp and tint-safe. kind 'emoji' → value is a single emoji. kind 'png' → value is base64-encoded PNG bytes of a small (≈256px), TRANSPARENT-background silhouette (≤256 KiB); the alpha is what shows when tinted, so design it as a one-colour glyph, not a photo. You can author an SVG and rasterize it to PNG, then base64 it.)~";

const char* const kPairStatus = R"~(Is an iPhone paired with this computer, and is it currently connected?)~";

// Adjacent literals are joined by the compiler into one string. Each single "\n" ends a bullet
// line, and two in a row leave a blank line before the LAYOUT CONTRACT and ICON sections.
const char* const kPublishWidget =
    R"~(Create a new widget from a single self-contained HTML document and show it fullscreen on the phone. The widget receives live data via window.QUORL.onData(cb) — it must do no network itself. Returns the widget id.)~"
    "\n"
    "\n"
    R"~(LAYOUT CONTRACT (the native app injects these — use them, don't re-implement):)~"
    "\n"
    R"~(• The web view is full-bleed. Paint the page background on <body> (it fills the whole screen, incl. behind the notch). Wrap your content in <div class="quorl-safe">: it clears the notch / Dynamic Island (top + balanced sides) and BLEEDS to the bottom edge. Use <div class="quorl-display"> instead when you want content vertically centered — it adds a symmetric bottom chin so content sits at the true center. CSS vars --quorl-safe-{top,right,bottom,left} and --quorl-display-bottom are available if you need them directly.)~"
    "\n"
    R"~(• Orientation: the classes 'quorl-landscape' / 'quorl-portrait' are kept in sync on <html> and <body> automatically — style per-orientation in pure CSS (e.g. `.quorl-landscape .row { flex-direction: row }`). Do NOT add your own resize/orientationchange listeners.)~"
    "\n"
    R"~(• Sizing: use vmin-based units (e.g. font-size: 5vmin) so elements stay the SAME physical size in both orientations. Reflow layout with the orientation classes; keep element sizes in vmin.)~"
    "\n"
    R"~(• Background hue: add class="quorl-glow" to <body> for the signature Quorl wash — a radial hue rising from the bottom edge and fading into the page. Tune it with CSS custom properties: --quorl-glow-color (any CSS color), --quorl-glow-base (the colour it fades into; set to your page bg), and --quorl-glow-intensity (0–1: 0.5 = the standard Quorl hue, 1 = fills the entire safe view). e.g. body { --quorl-glow-color:#1a1530; --quorl-glow-base:#0a0a0c; --quorl-glow-intensity:.5; })~"
    "\n"
    R"~(• window.QUORL.pulse(detail?) — echo the Quorl bird beat on this computer (a side-effect-free UI ping; works in release). If the user has granted the 'notifications' capability (window.QUORL.requestPermission('notifications') → observe window.QUORL.onPermission), each pulse also posts a Quorl notification. Pass e.g. { count: n } as detail.)~"
    "\n"
    "\n"
    R"~(ICON: pass `icon` to give the widget a glyph for the phone's switcher and the computer's list (generate it alongside the HTML). Prefer an SF Symbol that fits the widget; use a base64 PNG silhouette only for custom art.)~";

// The promise to keep the current icon when it is omitted matches the schema below, where only id
// and html are required.
const char* const kUpdateWidget =
    R"~(Replace a widget's HTML. If it is the active widget, the phone reloads it. Optionally also replace its icon (omit `icon` to keep the current one).)~";

const char* const kSetWidgetIcon =
    R"~(Set or replace a widget's icon without re-sending its HTML. Shown on the phone's switcher cards and the computer's widget list.)~";

// The order, fields and bound are only promised to the assistant here. The reply is whatever
// record the hub returns, rendered as JSON text.
const char* const kListVersions =
    R"~(List a widget's code history (newest first): each entry has a version number, htmlHash, updatedAt, and an optional note. Every publish + update appends one (bounded). Pair with revert_widget.)~";

// The version to pass is a number from list_versions. Its schema requires both id and version.
const char* const kRevertWidget =
    R"~(Revert a widget to an earlier version of its code (from list_versions). Re-applies that snapshot's HTML as a new current version (history stays forward-only); if it's the active widget the phone reloads it.)~";

const char* const kSetActiveWidget = R"~(Choose which widget shows fullscreen on the phone.)~";

const char* const kListWidgets = R"~(List published widgets and which one is active.)~";

const char* const kDeleteWidget = R"~(Remove a widget.)~";

// The schema below types `data` only as an object, with no properties of its own.
const char* const kPushData =
    R"~(Set the live JSON feed for a widget. The phone polls this and injects it into the running widget — no code re-runs. `data` is arbitrary JSON the widget understands.)~";

// The reply to this tool carries the bearer token in plain text to the assistant.
const char* const kGetDataEndpoint =
    R"~(Return the URL + bearer token an external script/cron can POST JSON to, to update a widget's data without the MCP.)~";

// Wraps a property map as an object schema. "required" is added only when the list is non-empty,
// so the no-argument tools carry no "required" key. Example: schema({{"id", string}}, {"id"})
// gives {"type":"object","properties":{"id":{"type":"string"}},"required":["id"]}.
OrderedJson schema(OrderedJson properties, std::vector<std::string> required = {}) {
    OrderedJson result = OrderedJson::object();
    result["type"] = "object";
    // Callers with no properties pass OrderedJson::object(), so this stays {} instead of a
    // default-constructed null.
    result["properties"] = std::move(properties);
    // The vector of names converts to a JSON array of strings, such as ["name","html"].
    if (!required.empty()) result["required"] = std::move(required);
    return result;
}

}  // namespace

// Builds a fresh vector on every call. The entries keep the order in which they are written.
std::vector<mcp::Tool> makeToolCatalogue() {
    const OrderedJson stringSchema = {{"type", "string"}};
    const OrderedJson numberSchema = {{"type", "number"}};
    // Shared by publish_widget, update_widget and set_widget_icon. The description sits on the
    // icon property itself, so the icon rules travel with each of those tools. Both kind and value
    // are required once an icon is given, and kind is limited to the three enum strings.
    const OrderedJson iconSchema = {
        {"type", "object"},
        {"description", kIconDescription},
        {"properties",
         {{"kind", {{"type", "string"}, {"enum", {"sfSymbol", "emoji", "png"}}}}, {"value", stringSchema}}},
        {"required", {"kind", "value"}},
    };
    // Reused by the four tools whose only argument is a widget id: list_versions,
    // set_active_widget, delete_widget and get_data_endpoint.
    const OrderedJson idOnly = schema({{"id", stringSchema}}, {"id"});

    // In publish_widget only name and html are required, and refreshMs and icon may be omitted.
    // set_widget_icon is the one tool that requires icon.
    return {
        {"pair_status", kPairStatus, schema(OrderedJson::object())},
        {"publish_widget", kPublishWidget,
         schema({{"name", stringSchema},
                 {"html", stringSchema},
                 {"refreshMs", numberSchema},
                 {"icon", iconSchema}},
                {"name", "html"})},
        {"update_widget", kUpdateWidget,
         schema({{"id", stringSchema}, {"html", stringSchema}, {"icon", iconSchema}}, {"id", "html"})},
        {"set_widget_icon", kSetWidgetIcon,
         schema({{"id", stringSchema}, {"icon", iconSchema}}, {"id", "icon"})},
        {"list_versions", kListVersions, idOnly},
        {"revert_widget", kRevertWidget,
         schema({{"id", stringSchema}, {"version", numberSchema}}, {"id", "version"})},
        {"set_active_widget", kSetActiveWidget, idOnly},
        {"list_widgets", kListWidgets, schema(OrderedJson::object())},
        {"delete_widget", kDeleteWidget, idOnly},
        {"push_data", kPushData,
         schema({{"id", stringSchema}, {"data", {{"type", "object"}}}}, {"id", "data"})},
        {"get_data_endpoint", kGetDataEndpoint, idOnly},
    };
}

}  // namespace quorl::tools
