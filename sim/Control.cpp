/*
 * Turns one request line into a call on the simulator and the outcome back into text. controlReply
 * splits the line, matches the command together with its word count and parses the operands. The
 * list and get commands format the CardState they read, while the others pass the simulator a
 * commit callback that hands the reply on. No state is kept here between requests.
 */
#include "Control.h"

#include "Numbers.h"
#include "Simulator.h"
#include "veldran.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vsim {
namespace {

// The views point into the caller's text, which must outlive them. A run of blanks separates like
// a single one, so "get  0 1 A" gives four words, and a blank line gives none.
std::vector<std::string_view> split(std::string_view line)
{
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        line.remove_prefix(start);
        const auto end = line.find_first_of(" \t");
        words.push_back(line.substr(0, end));
        // The last word has no blank after it, so end is npos; removing that many characters would
        // be undefined, hence the size instead.
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return words;
}

std::string error(std::uint32_t code, std::string_view text)
{
    return "error " + std::to_string(code) + " " + std::string(text) + "\n";
}

// An empty Error means success. Codes other than VSIM_E_NO_CARD share one text, so the number is
// what tells them apart.
std::string reply(const Error &result)
{
    if (!result)
        return "ok\n";
    return error(*result, *result == VSIM_E_NO_CARD ? "no such card" : "refused by the driver");
}

// Upper-case hexadecimal, at least digits long.
std::string hex(std::uint32_t value, int digits)
{
    // Room for the eight digits of a 32-bit value and the terminator; digits must therefore not
    // exceed 8.
    char text[9];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string hex2(unsigned value)
{
    return hex(value & 0xFF, 2);
}

// The name as a scenario file writes it: quoted, with \", \\ and \xHH escapes,
// so that any name reads back unchanged and a line always parses.
std::string quotedName(const vsim_card &card)
{
    std::string quoted = "\"";
    // The length is a signed field of the card: clamping turns a negative one into an empty name
    // and stops a large one at VSIM_NAME_MAX.
    const auto length = static_cast<std::size_t>(std::clamp(card.name_length, 0, VSIM_NAME_MAX));
    for (const char c : std::string_view(card.name, length)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            quoted += std::string("\\") + c;
        else if (byte >= 0x20 && byte < 0x7F)
            quoted += c;
        else
            quoted += "\\x" + hex2(byte);
    }
    return quoted + "\"";
}

const char *waitText(vsim_wait_state state)
{
    switch (state) {
    case VSIM_PENDING:
        return "pending";
    case VSIM_HELD:
        return "entering";
    default:
        return "none";
    }
}

std::string list(Simulator &simulator)
{
    std::string text = "ok\n";
    // Cards are numbered from 0 without gaps, as the first index with no state ends the list.
    for (std::int32_t index = 0;; ++index) {
        const std::optional<CardState> card = simulator.cardState(index);
        if (!card)
            break;
        text += "card " + std::to_string(index) + " " + quotedName(card->identity) + " id 0x"
                + hex(card->identity.device_id, 4) + " scheme "
                + (card->scheme == 0 ? std::string("none") : "0x" + hex(card->scheme, 8));
        text += std::string(" wait ") + waitText(card->wait);
        if (card->storm)
            text += " storm";
        // A period of zero means no generator, and the test also keeps it out of the division. The
        // remainder is dropped: a count of 300 prints 3333.
        if (card->generatorPeriod.count() > 0)
            text += " generator " + std::to_string(1'000'000 / card->generatorPeriod.count());
        text += "\n";
        for (int ppi = 0; ppi < VSIM_PPIS; ++ppi) {
            text += "  PPI " + std::to_string(ppi);
            for (int p = 0; p < VSIM_PORTS; ++p)
                text += std::string("  ") + static_cast<char>('A' + p) + " "
                        + hex2(card->inputs.at(inputIndex(ppi, p)));
            text += "\n";
        }
    }
    return text;
}

} // namespace

std::string controlReply(Simulator &simulator, std::string_view request, const Deliver &deliver)
{
    // Holds deliver by reference, so the simulator may call it only until controlReply returns.
    const Commit commit =
        deliver ? Commit([&](const Error &result) { return deliver(reply(result)); }) : Commit();
    // What is left to send after a change: nothing, when deliver had it.
    const auto changed = [&](const Error &result) {
        return deliver ? std::string() : reply(result);
    };

    if (request.ends_with('\r')) // a CRLF line end
        request.remove_suffix(1);
    // Checked after the carriage return is gone, so 256 characters pass with either line end and
    // 257 are refused.
    if (request.size() > maxControlRequest)
        return error(VSIM_E_INVALID, "request too long");
    const std::vector<std::string_view> words = split(request);
    if (words.empty())
        return error(VSIM_E_INVALID, "empty request");
    const std::string_view command = words[0];
    const std::size_t count = words.size();
    if (command == "list" && count == 1)
        return list(simulator);
    const auto parsedCard = count > 1 ? ParseNumber<std::int32_t>(words[1]) : std::nullopt;
    if (!parsedCard)
        return error(VSIM_E_INVALID, "malformed request");
    const std::int32_t card = *parsedCard;

    if (command == "set" && count == 5) {
        const auto ppi = ParseNumber<std::int32_t>(words[2]);
        const auto portIndex = parsePort(words[3]);
        const auto value = ParseNumber<std::uint8_t>(words[4]);
        if (ppi && portIndex && value)
            return changed(simulator.setInput(card, *ppi, *portIndex, *value, commit));
    }
    if (command == "get" && count == 4) {
        const auto ppi = ParseNumber<std::int32_t>(words[2]);
        const auto portIndex = parsePort(words[3]);
        // The card is looked up before the other operands are judged, so an unknown card is
        // reported even when the port is malformed too.
        const std::optional<CardState> state = simulator.cardState(card);
        if (!state)
            return reply(VSIM_E_NO_CARD);
        // The range is checked here because the index into inputs is computed here; set leaves
        // that check to the simulator.
        if (ppi && portIndex && *ppi >= 0 && *ppi < VSIM_PPIS)
            return "ok\n0x" + hex2(state->inputs.at(inputIndex(*ppi, *portIndex))) + "\n";
    }
    if (command == "fail" && count == 3) {
        if (const auto code = ParseNumber<std::uint32_t>(words[2]))
            return changed(simulator.failNextWait(card, *code, commit));
    }
    if (command == "storm" && count == 3 && (words[2] == "on" || words[2] == "off"))
        return changed(simulator.setStorm(card, words[2] == "on", commit));
    if (command == "generator" && count == 3) {
        if (const auto period = parseGeneratorRate(words[2]))
            return changed(simulator.setGenerator(card, *period, commit));
    }
    // Reached by unknown commands, wrong word counts and operands that did not parse. It is
    // returned even when deliver is given, since no change was attempted.
    return error(VSIM_E_INVALID, "malformed request");
}

} // namespace vsim
