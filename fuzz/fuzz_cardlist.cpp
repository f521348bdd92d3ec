// The card list's lines from arbitrary driver answers: each line must follow
// the rule, and nothing may be read outside the name buffer. The driver's
// QueryCardInfo is this file's, answering from the fuzzer's bytes.
#include "CardList.h"
#include "veldran.h"

#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Answer {
    bool ok = false;
    std::uint32_t error = 0;
    std::uint32_t deviceId = 0;
    std::vector<char> written; // at most the announced size
    std::int32_t nameSize = 0;
};

FuzzedDataProvider *input = nullptr;
Answer answer;

// The name's bytes by the rule, before decoding.
std::string nameBytes(const Answer &reply)
{
    std::string buffer(256, '\0');
    std::copy(reply.written.begin(), reply.written.end(), buffer.begin());
    if (reply.nameSize >= 1 && reply.nameSize <= 256)
        return buffer.substr(0, static_cast<std::size_t>(reply.nameSize - 1));
    if (reply.nameSize > 256)
        return buffer.substr(0, buffer.find('\0'));
    return {};
}

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The line against the rule: the index before, the identifier (or the
// error) after, no control character anywhere, and a name of printable
// ASCII exactly as the driver wrote it.
bool followsTheRule(const QString &line, std::int32_t card, const Answer &reply)
{
    const QString prefix = QStringLiteral("[%1] ").arg(card);
    if (!reply.ok)
        return line == prefix + QStringLiteral("Error %1 From QueryCardInfo").arg(reply.error);
    char id[16];
    std::snprintf(id, sizeof id, "(%04X)", reply.deviceId);
    const QString suffix = QLatin1String(id);
    if (!line.startsWith(prefix) || !line.endsWith(suffix)
        || std::any_of(line.begin(), line.end(), [](QChar c) { return isControl(c.unicode()); }))
        return false;
    const std::string bytes = nameBytes(reply);
    const bool printable =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    const QString name = line.mid(prefix.size(), line.size() - prefix.size() - suffix.size());
    return !printable || name == QLatin1String(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

extern "C" int32_t VELDRAN_CALL QueryCardInfo(int32_t, uint32_t *deviceId, void *reserved,
                                              int32_t *nameSize, char *name)
{
    if (reserved != nullptr || *nameSize != 256)
        std::abort(); // the program's side of the contract
    answer = {};
    answer.ok = input->ConsumeBool();
    if (!answer.ok) {
        answer.error = input->ConsumeIntegral<std::uint32_t>();
        errno = static_cast<int>(answer.error);
        return 0;
    }
    answer.deviceId = input->ConsumeIntegral<std::uint32_t>();
    answer.nameSize = input->ConsumeIntegral<std::int32_t>();
    answer.written = input->ConsumeBytes<char>(
        input->ConsumeIntegralInRange<std::size_t>(0, static_cast<std::size_t>(*nameSize)));
    std::copy(answer.written.begin(), answer.written.end(), name);
    *deviceId = answer.deviceId;
    *nameSize = answer.nameSize;
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    input = &provider;
    const auto card = provider.ConsumeIntegralInRange<std::int32_t>(0, 1000);
    const QString line = CardListLine(card);
    if (!followsTheRule(line, card, answer)) {
        std::fprintf(stderr, "line %s\n", line.toUtf8().constData());
        std::abort();
    }
    return 0;
}
