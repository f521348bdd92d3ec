// The card list's lines from arbitrary driver answers: each line must follow
// the rule, and nothing may be read outside the name buffer. The driver's
// QueryCardInfo is this file's, answering from the fuzzer's bytes.
#include "CardList.h"
#include "veldran.h"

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

// The rule, written out on its own.
std::string expectedLine(std::int32_t card, const Answer &reply)
{
    std::string line = "[" + std::to_string(card) + "] ";
    if (!reply.ok)
        return line + "Error " + std::to_string(reply.error) + " From QueryCardInfo";
    std::string buffer(256, '\0');
    std::copy(reply.written.begin(), reply.written.end(), buffer.begin());
    std::string name;
    if (reply.nameSize >= 1 && reply.nameSize <= 256)
        name = buffer.substr(0, static_cast<std::size_t>(reply.nameSize - 1));
    else if (reply.nameSize > 256)
        name = buffer.substr(0, buffer.find('\0'));
    char id[16];
    std::snprintf(id, sizeof id, "(%04X)", reply.deviceId);
    return line + name + id;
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
    const std::string expected = expectedLine(card, answer);
    if (line != QString::fromLatin1(expected.data(), static_cast<qsizetype>(expected.size()))) {
        std::fprintf(stderr, "line %s\nexpected %s\n", line.toLatin1().constData(),
                     expected.c_str());
        std::abort();
    }
    return 0;
}
