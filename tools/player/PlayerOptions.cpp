// The simulated player's command line, and the serial number and MAC
// address derived from its address.
#include "PlayerOptions.h"

#include <charconv>
#include <cstdio>

#include "PlayerText.h"

using PlayerText::ParseNumber;

std::string DefaultSerial(std::string_view address)
{
    auto bytes = ParseDottedAddress(address);
    if (!bytes) return "SIM00000000";
    char text[16];
    std::snprintf(text, sizeof text, "SIM%02X%02X%02X%02X", (*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]);
    return text;
}

// Writes "02:00" followed by the address bytes in lower-case hex; an address that does not parse
// leaves all four bytes zero.
std::string DefaultMac(std::string_view address)
{
    auto bytes = ParseDottedAddress(address);
    std::array<std::uint8_t, 4> b = bytes ? *bytes : std::array<std::uint8_t, 4>{};
    char text[24];
    std::snprintf(text, sizeof text, "02:00:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3]);
    return text;
}

std::optional<std::array<std::uint8_t, 6>> ParseMac(std::string_view text)
{
    // The text must be 17 characters with ':' or '-' at index 2, and every separator must match
    // that one, so mixing ':' and '-' is refused.
    if (text.size() != 17 || (text[2] != ':' && text[2] != '-')) return std::nullopt;
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        if (i < 5 && text[i * 3 + 2] != text[2]) return std::nullopt;
        unsigned int value = 0;
        auto part = text.substr(i * 3, 2);
        // Each pair is read as base 16 and must use both characters; from_chars takes either
        // letter case, and a non-hex character fails.
        auto [end, ec] = std::from_chars(part.data(), part.data() + 2, value, 16);
        if (ec != std::errc() || end != part.data() + 2) return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

std::optional<PlayerOptions> ParsePlayerOptions(const std::vector<std::string_view>& args,
                                                std::string& error)
{
    PlayerOptions o;
    // Options are read left to right. One given twice keeps its last value, and each option that
    // takes a value consumes the next argument.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--address" || a == "--location") {
            auto bytes = hasValue ? ParseDottedAddress(args[i + 1]) : std::nullopt;
            // A host's address: not "any", not a group, not the broadcast
            // address. One off loopback is checked by Listen.
            if (!bytes || (*bytes)[0] == 0 || (*bytes)[0] >= 224) {
                error = std::string(a) + " needs a loopback address, 127.x.y.z, or the player's address "
                        "in a test network";
                return std::nullopt;
            }
            (a == "--address" ? o.address : o.locationAddress) = std::string(args[i + 1]);
            ++i;
        } else if (a == "--http-port" || a == "--discovery-port" || a == "--wake-port") {
            unsigned int port = 0;
            // These three ports accept 0, which picks a free port, unlike --port below.
            if (!hasValue || !ParseNumber(args[i + 1], port) || port > 65535) {
                error = std::string(a) + " needs a number from 0 (any free port) to 65535";
                return std::nullopt;
            }
            if (a == "--http-port")
                o.httpPort = static_cast<unsigned short>(port);
            else if (a == "--discovery-port")
                o.discoveryPort = static_cast<unsigned short>(port);
            else
                o.wakePort = static_cast<unsigned short>(port);
            ++i;
        } else if (a == "--serial") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--serial needs a text";
                return std::nullopt;
            }
            o.serial = std::string(args[i + 1]);
            ++i;
        } else if (a == "--http-only") {
            o.httpOnly = true;
        } else if (a == "--forbidden") {
            o.forbidden = true;
        } else if (a == "--limited") {
            o.limited = true;
        } else if (a == "--disabled") {
            o.disabled = true;
        } else if (a == "--port") {
            unsigned int port = 0;
            if (!hasValue || !ParseNumber(args[i + 1], port) || port == 0 || port > 65535) {
                error = "--port needs a number from 1 to 65535";
                return std::nullopt;
            }
            o.port = static_cast<unsigned short>(port);
            ++i;
        } else if (a == "--name") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--name needs a text";
                return std::nullopt;
            }
            o.name = std::string(args[i + 1]);
            ++i;
        } else if (a == "--screensaver") {
            o.screensaver = true;
        } else if (a == "--chatty") {
            o.chatty = true;
        } else if (a == "--chatty-bytes") {
            // The count is parsed straight into the 64-bit chattyBytes field, with no upper bound
            // checked here.
            if (!hasValue || !ParseNumber(args[i + 1], o.chattyBytes)) {
                error = "--chatty-bytes needs a number of bytes";
                return std::nullopt;
            }
            ++i;
        } else if (a == "--once") {
            o.once = true;
        } else if (a == "--tv") {
            o.tv = true;
        } else if (a == "--find-remote") {
            o.findRemote = true;
        } else if (a == "--deep-sleep") {
            o.deepSleep = true;
        } else if (a == "--mac") {
            if (!hasValue || !ParseMac(args[i + 1])) {
                error = "--mac needs a MAC address, aa:bb:cc:dd:ee:ff";
                return std::nullopt;
            }
            o.mac = std::string(args[i + 1]);
            ++i;
        } else {
            error = "unknown option: " + std::string(a);
            return std::nullopt;
        }
    }
    // This tests whether a wake port was given, not its number, so --wake-port 0 satisfies it.
    if (o.deepSleep && !o.wakePort) {
        error = "--deep-sleep needs --wake-port, or nothing could wake the player";
        return std::nullopt;
    }
    // Defaults are filled in after every argument is read, so they follow the final --address
    // wherever it appeared; --location does not affect them.
    if (o.serial.empty()) o.serial = DefaultSerial(o.address);
    if (o.mac.empty()) o.mac = DefaultMac(o.address);
    return o;
}
