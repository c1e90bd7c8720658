/*
 * Computes, formats and stores the figures that measurements produce. It picks percentiles from
 * samples, prints numbers and bytes as text, writes CSV files whose rows are checked against the
 * header's width, and reads counters of a process or thread from the status files in /proc.
 */
#include "Stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace quorvane::test {

double NearestRank(std::vector<double> values, double q) {
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    // Ranks count from 1: ten values with q 0.95 give ceil(9.5) = 10, hence index 9. A q of 0
    // gives rank 0, which is held at the first value, and the min holds a q above 1 at the last.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::min(rank == 0 ? 0 : rank - 1, values.size() - 1)];
}

std::ostream& operator<<(std::ostream& out, const Fixed& number) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", number.decimals, number.value);
    return out << text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (const std::uint8_t byte : bytes) {
        // A separator, two digits and the closing null fill the four characters exactly.
        std::snprintf(digits, sizeof digits, "%s%02x", text.empty() ? "" : " ", byte);
        text += digits;
    }
    return text;
}

CsvWriter::CsvWriter(const std::filesystem::path& path, const std::vector<std::string>& columns)
    : out_(path, std::ios::trunc), columns_(columns.size()) {
    if (!out_)
        throw std::runtime_error("cannot write " + path.string());
    const char* separator = "";
    for (const std::string& column : columns) {
        out_ << separator << column;
        separator = ",";
    }
    out_ << '\n';
}

void CsvWriter::CheckWidth(std::size_t fields) const {
    if (fields != columns_)
        throw std::logic_error("a CSV row of " + std::to_string(fields) + " fields for " +
                               std::to_string(columns_) + " columns");
}

bool CsvWriter::Close() {
    // Flushing first brings out errors of rows still in the buffer, such as a full disk. The
    // stream keeps its failed state, so an earlier failed write also gives false.
    out_.flush();
    const bool written = static_cast<bool>(out_);
    out_.close();
    return written;
}

long ProcStatusField(pid_t pid, std::string_view key, pid_t thread) {
    const std::string process = std::to_string(pid);
    std::istringstream status(
        ReadFile("/proc/" + process +
                 (thread != 0 ? "/task/" + std::to_string(thread) : std::string()) + "/status"));
    // The colon must follow the key directly, so a key that only begins a longer name does not
    // match; the size check keeps that index inside the line. strtol skips the blanks and stops
    // before a unit such as kB.
    for (std::string line; std::getline(status, line);)
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == ':')
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

ResidentMemory ResidentMemoryOf(pid_t pid) {
    ResidentMemory m;
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    // These keys include the colon, so a prefix match is enough. A field whose line is absent
    // keeps its initial value.
    const std::pair<const char*, long*> fields[] = {
        {"VmRSS:", &m.rss}, {"RssAnon:", &m.anon}, {"RssFile:", &m.file}, {"RssShmem:", &m.shmem}};
    for (std::string line; std::getline(status, line);)
        for (const auto& [key, value] : fields)
            if (line.rfind(key, 0) == 0)
                *value =
                    std::strtol(line.c_str() + std::char_traits<char>::length(key), nullptr, 10);
    return m;
}

} // namespace quorvane::test
