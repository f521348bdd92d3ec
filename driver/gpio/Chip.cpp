/*
 * Finds GPIO chips and opens them for use as cards. OpenChip opens a path directly, or tries the
 * chips from ChipPaths in turn until a label matches, then takes over the descriptor and derives
 * the identifier from the sysfs location and label. Errors travel as codes in the returned
 * structs, with no descriptor held beside them.
 */
#include "Chip.h"

#include "veldran_gpio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vgpio {

namespace {

// FNV-1a, 32 bits.
std::uint32_t Hash(std::string_view text)
{
    // The cast matters where char is signed: a byte above 127 would otherwise be sign-extended and
    // change the upper bits of the hash.
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// The chip's device in sysfs without its gpiochipN (its parent device: a
// PCI slot, an ISA port, a platform device), or "" when sysfs does not say.
std::string ParentDevice(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return {};
    const std::string link = "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":"
                             + std::to_string(minor(info.st_rdev));
    std::error_code error;
    // The link resolves to a directory that ends in gpiochipN; that number can change between
    // boots, so only the part above it is kept.
    const auto device = std::filesystem::canonical(link, error);
    return error ? std::string() : device.parent_path().string();
}

struct Opened {
    UniqueFd fd;
    std::uint32_t error = 0;
    gpiochip_info info{};
};

Opened Open(const std::string &path)
{
    Opened opened;
    opened.fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!opened.fd) {
        opened.error = SystemError(errno);
    } else if (::ioctl(opened.fd.get(), GPIO_GET_CHIPINFO_IOCTL, &opened.info) != 0) {
        opened.error = SystemError(errno);
        opened.fd.reset();
    }
    return opened;
}

} // namespace

std::uint32_t SystemError(int error) noexcept
{
    return error == EPERM ? EACCES : static_cast<std::uint32_t>(error);
}

std::vector<std::string> ChipPaths()
{
    std::vector<std::pair<unsigned long, std::string>> chips;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        // A length of 8 is the bare prefix, with no number after it.
        if (!name.starts_with("gpiochip") || name.size() == 8)
            continue;
        char *end = nullptr;
        const unsigned long number = std::strtoul(name.c_str() + 8, &end, 10);
        if (*end == '\0')
            chips.emplace_back(number, entry.path().string());
    }
    // Sorting by number puts gpiochip2 before gpiochip10, which sorting by name would not.
    std::sort(chips.begin(), chips.end());
    std::vector<std::string> paths;
    paths.reserve(chips.size());
    for (auto &chip : chips)
        paths.push_back(std::move(chip.second));
    return paths;
}

Chip OpenChip(const CardConfig &card)
{
    Chip chip;
    Opened opened;
    if (card.by == ChipBy::path) {
        opened = Open(card.chip);
    } else {
        // ENOENT stands unless a label matches; chips that cannot be opened are passed over, and
        // their own errors are not reported.
        opened.error = ENOENT;
        for (const std::string &path : ChipPaths()) {
            Opened candidate = Open(path);
            if (candidate.fd && card.chip == candidate.info.label) {
                opened = std::move(candidate);
                break;
            }
        }
    }
    if (opened.error != 0) {
        chip.error = opened.error;
        return chip;
    }
    chip.fd = std::move(opened.fd);
    chip.label.assign(opened.info.label, ::strnlen(opened.info.label, sizeof opened.info.label));
    chip.lines = opened.info.lines;
    chip.id = Hash(ParentDevice(chip.fd.get()) + "/" + chip.label);
    return chip;
}

} // namespace vgpio
