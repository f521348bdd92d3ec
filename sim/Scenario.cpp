/*
 * Turns the text of a scenario into a list of cards, one line at a time, and refuses the whole of
 * it at the first problem. loadScenario gets the bytes from readScenarioFile and hands them to
 * parseScenario, which cuts them into lines. A fresh LineParser takes a line's words one by one
 * from Words and fills in a vsim_card. Problems come back up as an optional message, where an
 * empty optional means success. A refusal is printed and leaves the program with no cards.
 */
#include "Scenario.h"

#include "Numbers.h"
#include "Report.h"
#include "ScenarioFile.h"
#include "Words.h"

#include <charconv>
#include <cstring>

namespace vsim {
namespace {

// The words of one line: plain words, or a quoted string with \", \\ and
// \xHH escapes (so a name can hold any byte).
class Words {
public:
    explicit Words(std::string_view line) : rest_(line) {}

    // The next word; empty at the end of the line. Sets failed() on a bad string.
    std::optional<std::string> next()
    {
        while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t'))
            rest_.remove_prefix(1);
        // A # starts a comment where a word would begin; inside a word, as in a#b, it is an
        // ordinary character.
        if (rest_.empty() || rest_.front() == '#')
            return std::nullopt;
        if (rest_.front() == '"')
            return quoted();
        const auto end = rest_.find_first_of(" \t");
        std::string word(rest_.substr(0, end));
        // For the last word of a line end is npos, which substr accepts but remove_prefix does
        // not, so the size is given instead.
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
        return word;
    }

    // Empty unless a quoted string was bad. next() returns nullopt for that and for the end of the
    // line alike, so a caller that gets nullopt has to look here to tell them apart.
    [[nodiscard]] const std::string &problem() const { return problem_; }

private:
    // Called with the opening quote still in front. An empty pair of quotes gives an empty word,
    // which is not the same as no word.
    std::optional<std::string> quoted()
    {
        std::string text;
        rest_.remove_prefix(1);
        while (!rest_.empty()) {
            const char c = rest_.front();
            rest_.remove_prefix(1);
            if (c == '"')
                return text;
            if (c != '\\') {
                text += c;
                continue;
            }
            if (rest_.empty())
                break;
            const char escaped = rest_.front();
            rest_.remove_prefix(1);
            if (escaped == '"' || escaped == '\\') {
                text += escaped;
            } else if (escaped == 'x' && rest_.size() >= 2) {
                unsigned value = 0;
                const auto [end, error] =
                    std::from_chars(rest_.data(), rest_.data() + 2, value, 16);
                // Both digits must be used: \x41 gives the byte 65, while \x4G stops after one
                // digit and is refused.
                if (error != std::errc() || end != rest_.data() + 2)
                    return fail("bad escape in a string");
                text += static_cast<char>(value);
                rest_.remove_prefix(2);
            } else {
                return fail("bad escape in a string");
            }
        }
        // Also reached when the line ends right after a backslash.
        return fail("unterminated string");
    }

    std::optional<std::string> fail(const char *problem)
    {
        problem_ = problem;
        // With nothing left to read, further calls of next() return nullopt, so the option loop in
        // LineParser::parse ends and finds the problem.
        rest_ = {};
        return std::nullopt;
    }

    std::string_view rest_;
    std::string problem_;
};

// A word of the file quoted in a message: escaped, and cut when long.
std::string echo(std::string_view word)
{
    return ShownBytes(word, 32);
}

// Any name that fits on a line fits a card.
static_assert(maxScenarioLine <= VSIM_NAME_MAX);

vsim_card newCard(const std::string &name)
{
    vsim_card card{};
    // No length check is needed here: parseScenario bounds the line, and an escape makes the name
    // shorter than its text, so the assertion above covers the copy.
    std::memcpy(card.name, name.data(), name.size());
    card.name_length = static_cast<std::int32_t>(name.size());
    card.generator_pattern = VSIM_COUNTER;
    return card;
}

// Reads one line of the form: card NAME, then options in any order. When an option is repeated,
// the later value replaces the earlier one. The words are used up as they are read, so a parser
// serves for one call of parse().
class LineParser {
public:
    explicit LineParser(std::string_view line) : words_(line) {}

    // Adds the line's card to cards, if it has one; the problem otherwise.
    std::optional<std::string> parse(std::vector<vsim_card> &cards)
    {
        const auto keyword = words_.next();
        // A blank or comment line has no keyword and no problem, so it counts as success and adds
        // no card.
        if (!keyword)
            return problem();
        if (*keyword != "card")
            return "unknown word '" + echo(*keyword) + "'";
        const auto name = words_.next();
        if (!name)
            return problem().value_or("a card needs a name");
        if (cards.size() == VSIM_MAX_CARDS)
            return "too many cards (at most 8)";
        vsim_card card = newCard(*name);
        while (const auto option = words_.next()) {
            if (auto problem = parseOption(*option, card))
                return problem;
        }
        // The loop above also ends at a badly quoted string; without this check the card would be
        // accepted with the options read so far.
        if (auto failure = problem())
            return failure;
        cards.push_back(card);
        return std::nullopt;
    }

private:
    std::optional<std::string> problem() const
    {
        if (words_.problem().empty())
            return std::nullopt;
        return words_.problem();
    }

    // Reads the word after an option into out, which keeps its old value on failure. The type of
    // the card's field picks the number type to parse.
    template <class Number>
    std::optional<std::string> value(const std::string &option, Number &out)
    {
        const auto word = words_.next();
        if (!word)
            return problem().value_or("missing value after '" + echo(option) + "'");
        const auto parsed = ParseNumber<Number>(*word);
        if (!parsed)
            return "bad number '" + echo(*word) + "' after '" + echo(option) + "'";
        out = *parsed;
        return std::nullopt;
    }

    std::optional<std::string> parseOption(const std::string &option, vsim_card &card)
    {
        if (option == "id")
            return value(option, card.device_id);
        if (option == "query-error")
            return value(option, card.query_error);
        // Makes Simulator::queryCardInfo report this number in place of the name's real size.
        if (option == "name-size") {
            // Any 32-bit value, a negative NameSize as its two's complement
            // (0xFFFFFFFF is -1): a number never takes a sign.
            card.fixed_name_size = 1;
            std::uint32_t bits = 0;
            auto problem = value(option, bits);
            card.name_size = static_cast<std::int32_t>(bits);
            return problem;
        }
        if (option == "refuse-schemes")
            return value(option, card.refuse_schemes);
        if (option == "fail-first-wait")
            return value(option, card.fail_first_wait);
        if (option == "storm") {
            card.storm = 1;
            return std::nullopt;
        }
        if (option == "generator")
            return generator(card);
        if (option == "pattern")
            return pattern(card);
        if (option == "stuck-high") {
            // Simulator::generate puts the mask into a single input byte, so 0x100 is already too
            // large.
            auto problem = value(option, card.stuck_high);
            if (!problem && card.stuck_high > 0xFF)
                return "bad mask after 'stuck-high' (0 to 0xFF)";
            return problem;
        }
        return "unknown word '" + echo(option) + "'";
    }

    std::optional<std::string> generator(vsim_card &card)
    {
        const auto word = words_.next();
        if (!word)
            return problem().value_or("missing value after 'generator'");
        const auto period = parseGeneratorRate(*word);
        if (!period)
            return "bad rate '" + echo(*word)
                   + "' after 'generator' (1 to 100000 changes a second, or off)";
        // The card holds a period, not a rate: 4 changes a second are stored as 250000
        // microseconds, 3 as 333333, and off as 0.
        card.generator_period_us = *period;
        return std::nullopt;
    }

    // Chooses what a step of the generator does, not how often it comes; without a generator rate
    // or a storm the pattern has no effect.
    std::optional<std::string> pattern(vsim_card &card)
    {
        const auto word = words_.next();
        if (!word)
            return problem().value_or("missing value after 'pattern'");
        if (*word == "counter") {
            card.generator_pattern = VSIM_COUNTER;
        } else if (*word == "walking-bit") {
            card.generator_pattern = VSIM_WALKING_BIT;
        } else if (*word == "pulse") {
            card.generator_pattern = VSIM_PULSE;
        } else if (*word == "random") {
            card.generator_pattern = VSIM_RANDOM;
            return value("random", card.generator_seed);
        } else {
            return "unknown pattern '" + echo(*word)
                   + "' (counter, walking-bit, pulse or random SEED)";
        }
        return std::nullopt;
    }

    Words words_;
};

} // namespace

ParsedScenario parseScenario(std::string_view text)
{
    ParsedScenario result;
    // Left in place, the mark would become part of the first word and make it unknown.
    if (text.starts_with("\xEF\xBB\xBF")) // a UTF-8 byte-order mark
        text.remove_prefix(3);
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; npos + 1 would wrap to 0, remove nothing and keep
        // the loop on the same line for good.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Words splits at spaces and tabs alone, so the carriage return of a CRLF file would stick
        // to the last word. It is removed before the length is checked and does not count towards
        // the 256.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.size() > maxScenarioLine) {
            result.error = ScenarioError{lineNumber, "line longer than 256 characters"};
            break;
        }
        if (auto problem = LineParser(line).parse(result.cards)) {
            result.error = ScenarioError{lineNumber, std::move(*problem)};
            break;
        }
    }
    // Cards from the lines before the bad one are dropped too.
    if (result.error)
        result.cards.clear();
    return result;
}

std::vector<vsim_card> loadScenario(const std::string &path)
{
    ParsedScenario scenario;
    const ScenarioFile file = readScenarioFile(path);
    if (file.problem.empty())
        scenario = parseScenario(file.text);
    else
        scenario.error = ScenarioError{0, file.problem};
    if (scenario.error) {
        std::string where = ShownBytes(path);
        if (scenario.error->line > 0)
            where += ":" + std::to_string(scenario.error->line);
        report(where + ": " + scenario.error->what + "; running with no cards");
    }
    return scenario.cards;
}

} // namespace vsim
