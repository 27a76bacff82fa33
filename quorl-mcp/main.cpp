// quorl-mcp: the MCP server that AI coding assistants start. Reads QUORL_URL and QUORL_TOKEN once,
// then serves the widget tools on standard input and output until the input ends. Standard output
// carries protocol messages only; the program's own words go to standard error.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Mcp/LineReader.h"
#include "Platform/Mcp/LineWriter.h"
#include "Platform/Mcp/McpServer.h"
#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Net/CurlUrl.h"
#include "QuorlKit/Net/QuorlClient.h"
#include "quorl-mcp/ToolCatalogue.h"
#include "quorl-mcp/WidgetTools.h"

namespace {

constexpr const char* kDefaultURL = "http://127.0.0.1:8444";

std::string environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// One write per line, so the line is never split among other processes' output.
void writeErrorLine(std::string line) {
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t count = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (count <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
}

}  // namespace

int main() {
    const std::string baseURLString = environment("QUORL_URL", kDefaultURL);
    const std::string writeToken = environment("QUORL_TOKEN", "");

    // libcurl's own parser, the one that will later make the requests; an empty string does not parse.
    if (!quorl::kit::CurlUrl::parse(baseURLString)) {
        writeErrorLine("quorl-mcp: invalid QUORL_URL '" + baseURLString + "'");
        return 1;
    }
    // The token goes out even when empty ("Bearer "), so the hub answers 401 rather than guessing.
    const quorl::kit::QuorlClient client(baseURLString, std::nullopt, writeToken);
    writeErrorLine("quorl-mcp: admin surface " + baseURLString + ", token " +
                   (writeToken.empty() ? "MISSING" : "present"));

    const quorl::tools::WidgetTools widgetTools(client);
    quorl::mcp::LineWriter output(STDOUT_FILENO);
    quorl::mcp::McpServerOptions options;
    // The kit's parser, so an integer argument is judged on its text before anything rounds it.
    options.parseLine = [](std::string_view line) -> std::optional<nlohmann::json> {
        auto parsed = quorl::kit::parseJson(line);
        if (!parsed) return std::nullopt;
        return std::move(parsed).value();
    };
    quorl::mcp::McpServer server(
        {"quorl", "0.1.0"}, quorl::tools::makeToolCatalogue(),
        [&widgetTools](const std::string& name, const nlohmann::json& arguments) {
            return widgetTools.call(name, arguments);
        },
        [&output](std::string_view line) { output.writeLine(line); }, std::move(options));
    quorl::mcp::LineReader input(STDIN_FILENO);
    server.serve(input);
    return 0;
}
