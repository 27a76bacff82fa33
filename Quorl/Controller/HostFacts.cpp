/*
 * Answers questions about this machine: its LAN addresses (passed through to the server's
 * interface helpers), the name it shows, and what kind of computer it is. The name comes from the
 * PRETTY_HOSTNAME line of the machine-info file, else the system host name, else "Computer". The
 * kind is worked out from the product-name file and the power-supply folder on the first call,
 * then cached in macKind_. The parsing steps are free functions over text, and the SystemHostFacts
 * methods only feed them file contents.
 */
#include "Quorl/Controller/HostFacts.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <system_error>

#include "QuorlServer/NetworkInterfaces.h"

namespace quorl::app {

namespace {

std::string readSmallFile(const std::filesystem::path& path) {
    // A missing or unreadable file leaves the stream failed with gcount 0, so the result is empty,
    // which every caller treats as no value.
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::array<char, 4096> buffer{};
    in.read(buffer.data(), buffer.size());  // the files read here are a few bytes; more is not needed
    text.assign(buffer.data(), static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string trimmed(std::string_view text) {
    // Strips only space, tab, CR and LF from both ends; for example, "Battery\n" gives "Battery".
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A shell-style value: quotes around it removed, a backslash in double quotes keeps the next character.
std::string unquoted(std::string_view value) {
    // Single quotes are removed with no escape handling inside, so 'a\b' gives a\b.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return std::string(value.substr(1, value.size() - 2));
    }
    // Unquoted or mismatched text, or a lone quote character (size 1), comes back unchanged.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
    std::string text;
    value = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash is dropped and the character after it is kept as is, so "a\"b" gives a"b. A
        // backslash at the very end has nothing after it and is kept.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        text += value[i];
    }
    return text;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> prettyHostName(std::string_view machineInfo) {
    std::istringstream lines{std::string(machineInfo)};
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    for (std::string line; std::getline(lines, line);) {
        std::string entry = trimmed(line);
        if (!entry.starts_with(key)) continue;
        // Trimming happens before and after unquoting, so PRETTY_HOSTNAME=" My Box " gives My Box.
        // A value that is empty or only quotes is skipped, which lets a later line still answer.
        std::string name = trimmed(unquoted(trimmed(std::string_view(entry).substr(key.size()))));
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

std::string shownHostName(const std::optional<std::string>& prettyName, std::string_view systemName) {
    if (prettyName) return *prettyName;
    if (!systemName.empty()) return std::string(systemName);
    return "Computer";
}

std::string macKindFor(bool hasInternalBattery, std::string_view hardwareModel) {
    // A battery decides first. Otherwise the model is lowercased and searched for each substring
    // in turn, with joined or spaced spellings alike. The first hit wins, and no hit gives
    // desktop.
    if (hasInternalBattery) return "laptop";
    std::string model(hardwareModel);
    std::transform(model.begin(), model.end(), model.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (contains(model, "imac")) return "imac";
    if (contains(model, "macmini") || contains(model, "mac mini")) return "macmini";
    if (contains(model, "macstudio") || contains(model, "mac studio")) return "macstudio";
    if (contains(model, "macpro") || contains(model, "mac pro")) return "macpro";
    return "desktop";
}

std::vector<std::string> SystemHostFacts::lanIPv4Addresses() {
    return server::NetworkInterfaces::lanIPv4Addresses();
}

bool SystemHostFacts::isPointToPoint(const std::string& address) {
    return server::NetworkInterfaces::isPointToPoint(address);
}

std::optional<std::string> SystemHostFacts::macAddress(const std::string& address) {
    return server::NetworkInterfaces::macAddress(address);
}

std::string SystemHostFacts::hostName() {
    std::array<char, 256> name{};
    // Passing size - 1 leaves the zeroed last byte untouched, so the buffer ends in a terminator
    // even when the name is cut. A failed call empties the name so that shownHostName falls back.
    if (::gethostname(name.data(), name.size() - 1) != 0) name[0] = '\0';
    return shownHostName(prettyHostName(readSmallFile(paths_.machineInfo)), name.data());
}

std::string SystemHostFacts::macKind() {
    // Worked out once. A later change in the battery or product-name files is not seen by this
    // object.
    if (!macKind_) macKind_ = macKindFor(hasInternalBattery(), trimmed(readSmallFile(paths_.productName)));
    return *macKind_;
}

bool SystemHostFacts::hasInternalBattery() const {
    // A wireless mouse or headset reports a battery too, with the scope "Device".
    std::error_code error;
    // A folder that cannot be listed, or an error partway through, ends the loop and counts as no
    // battery.
    for (std::filesystem::directory_iterator it(paths_.powerSupplies, error), end; !error && it != end;
         it.increment(error)) {
        const auto& supply = it->path();
        // A missing scope file reads as empty, so a supply of type Battery with no scope counts as
        // internal.
        if (trimmed(readSmallFile(supply / "type")) == "Battery" &&
            trimmed(readSmallFile(supply / "scope")) != "Device") {
            return true;
        }
    }
    return false;
}

}  // namespace quorl::app
