/*
 * Finds the neighbour of a preset among the preset files in its folder. SteppedPreset splits the
 * path, has PresetSetNames list, filters and sorts the folder, and then searches the result by the
 * same NaturalLess that sorted it; the two must agree or the binary search fails. No list is kept
 * between calls, so each step sees the folder as it is then.
 */
#include "storage/PresetSet.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace quorvane {

namespace {

constexpr std::string_view kPresetEnd = ".qv";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
unsigned char Folded(char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// <0, 0 or >0 as a comes before, with or after b by value of digit runs and folded letters.
int NaturalCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Dropping zeros makes "007" equal to "7". Runs are then compared by length and text,
            // never converted, so a long run cannot overflow.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            std::size_t endA = i, endB = j;
            while (endA < a.size() && IsDigit(a[endA]))
                ++endA;
            while (endB < b.size() && IsDigit(b[endB]))
                ++endB;
            // Without leading zeros, the longer run is the larger number.
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;
            if (const int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j));
                digits != 0)
                return digits;
            i = endA;
            j = endB;
            continue;
        }
        // A digit against a non-digit is decided here too, by character code: '2' comes before
        // 'a'.
        if (Folded(a[i]) != Folded(b[j]))
            return Folded(a[i]) < Folded(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is the start of the other, and the shorter comes first.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

bool EndsAsPreset(std::string_view name) {
    // A bare ".qv" is no preset; the test also keeps the subtraction below from wrapping.
    if (name.size() <= kPresetEnd.size())
        return false;
    const std::string_view end = name.substr(name.size() - kPresetEnd.size());
    return std::equal(end.begin(), end.end(), kPresetEnd.begin(),
                      [](char x, char y) { return Folded(x) == Folded(y); });
}

std::string_view WithoutEnd(std::string_view name) {
    return EndsAsPreset(name) ? name.substr(0, name.size() - kPresetEnd.size()) : name;
}

struct Place {
    std::string folder; // with its trailing '/', empty for the working directory
    std::string name;
};

Place PlaceOf(const std::string& presetPath) {
    const std::size_t slash = presetPath.rfind('/');
    if (slash == std::string::npos)
        return {{}, presetPath};
    return {presetPath.substr(0, slash + 1), presetPath.substr(slash + 1)};
}

} // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
    if (const int order = NaturalCompare(WithoutEnd(a), WithoutEnd(b)); order != 0)
        return order < 0;
    // Reached when the stems are equal, as for "1.qv" and "01.qv"; these tie here as well, and the
    // bytes put "01.qv" first.
    if (const int order = NaturalCompare(a, b); order != 0)
        return order < 0;
    return a < b;
}

std::vector<std::string> PresetSetNames(const std::string& presetPath, const FileOps& files) {
    const Place place = PlaceOf(presetPath);
    // Only the listing needs "."; place.folder stays empty, so paths built from it gain no "./".
    const std::string folder = place.folder.empty() ? std::string(".") : place.folder;
    std::vector<std::string> names;
    if (files.ListDirectory(folder.c_str(), names) != 0) {
        if (errno != ENOENT)
            files.Tell({FileEvent::Kind::ListFailed, folder,
                        FileCause{FileProblem::Unreadable, errno, "opendir"}});
        return {};
    }
    // The name tests run first, so Stat is called only for likely presets. A directory named
    // "x.qv" or a file gone since the listing drops out.
    std::erase_if(names, [&](const std::string& name) {
        if (name.starts_with('.') || !EndsAsPreset(name))
            return true;
        struct stat status {};
        const std::string path = place.folder + name;
        return files.Stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode);
    });
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

std::optional<std::string> SteppedPreset(const std::string& presetPath, PresetStep step,
                                         const FileOps& files) {
    if (step == PresetStep::None || presetPath.empty())
        return std::nullopt;
    const Place place = PlaceOf(presetPath);
    const std::vector<std::string> names = PresetSetNames(presetPath, files);
    // The first name not before the current one: the current one itself where it is there.
    const auto at = std::lower_bound(names.begin(), names.end(), place.name, NaturalLess);
    // The search gives only a position; this tells whether the current name is really there.
    const bool here = at != names.end() && *at == place.name;
    std::vector<std::string>::const_iterator to;
    if (step == PresetStep::Next) {
        // With "1.qv" and "3.qv" present and "2.qv" current but deleted, at is "3.qv": Next takes
        // it as it is, and Previous takes the one before, "1.qv".
        to = here ? at + 1 : at;
        if (to == names.end())
            return std::nullopt;
    } else {
        if (at == names.begin())
            return std::nullopt;
        to = at - 1;
    }
    return place.folder + *to;
}

} // namespace quorvane
