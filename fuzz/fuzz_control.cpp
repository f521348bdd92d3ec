// The control protocol: any request gets one well-formed reply.
#include "Control.h"
#include "Simulator.h"

#include <cstdlib>
#include <string_view>

namespace {

vsim::Simulator &simulator()
{
    // The one instance lives as long as the process, so what a request changes in it is still
    // there for the next, and a failure can depend on the requests before it.
    static vsim::Simulator instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view request(reinterpret_cast<const char *>(data), size);
    const std::string reply = vsim::controlReply(simulator(), request);
    if (!(reply.starts_with("ok\n") || reply.starts_with("error ")) || !reply.ends_with('\n'))
        std::abort();
    return 0;
}
