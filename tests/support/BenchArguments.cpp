/*
 * Turns a benchmark's command line into values in the caller's own variables. Each registration
 * stores an option's name, whether it takes a value, and a closure holding a reference to the
 * target; Parse then walks argv and runs the matching closures. Options must therefore be
 * registered before Parse, and their targets must outlive it. Unknown names, missing values and
 * malformed numbers end in Usage, which exits the process. Two free functions describe the machine
 * and its load for the record.
 */
#include "Stage.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sched.h>
#include <sstream>

namespace quorvane::test {

namespace {

// The whole text as a number, or nothing.
template <class T> std::optional<T> ToNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so comparing stop with end is what
    // refuses trailing text: "12x" yields 12 but stops before the x. A number outside T's range
    // comes back as an error.
    if (text.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

BenchArguments::BenchArguments(std::string program, std::string source)
    : program_(std::move(program)), source_(std::move(source)) {}

void BenchArguments::Add(const std::string& name, bool takesValue,
                         std::function<void(const std::string&)> set) {
    options_.push_back({name, takesValue, std::move(set)});
}

void BenchArguments::Program(BuiltProgram& built) {
    Path("--program", built.program);
    Path("--pedalboard", built.pedalboard);
    // The stored pointer makes Parse insist that both paths are filled, so built must live until
    // then.
    built_ = &built;
}

void BenchArguments::Flag(const std::string& name, bool& value) {
    Add(
        name, false, [&value](const std::string&) { value = true; });
}

void BenchArguments::Text(const std::string& name, std::string& value) {
    Add(
        name, true, [&value](const std::string& text) { value = text; });
}

// The path is resolved against the working directory at parse time, so a later change of directory
// does not affect it.
void BenchArguments::Path(const std::string& name, std::string& value) {
    Add(
        name, true,
        [&value](const std::string& text) { value = std::filesystem::absolute(text).string(); });
}

template <class T> void BenchArguments::AddNumber(const std::string& name, T& value) {
    Add(
        name, true,
        [this, name, &value](const std::string& text) {
            const auto number = ToNumber<T>(text);
            if (!number)
                Usage(name + " takes a whole number, not \"" + text + "\"");
            // Usage does not return, so this is reached only with a number.
            value = *number;
        });
}

void BenchArguments::Number(const std::string& name, int& value) {
    AddNumber(name, value);
}

void BenchArguments::Number(const std::string& name, long& value) {
    AddNumber(name, value);
}

void BenchArguments::Number(const std::string& name, unsigned& value) {
    AddNumber(name, value);
}

void BenchArguments::Numbers(const std::string& name, std::vector<double>& values) {
    Add(
        name, true,
        [this, name, &values](const std::string& text) {
            // A given list replaces the defaults already in the vector. "1,2.5" gives two values,
            // "1,,2" ends in Usage at the empty item, and an empty text leaves the vector empty.
            values.clear();
            std::stringstream list(text);
            for (std::string item; std::getline(list, item, ',');) {
                const auto number = ToNumber<double>(item);
                if (!number)
                    Usage(name + " takes numbers separated by commas, not \"" + text + "\"");
                values.push_back(*number);
            }
        });
}

void BenchArguments::Parse(int argc, char** argv) const {
    for (int i = 1; i < argc; ++i) {
        const std::string given = argv[i];
        const Option* option = nullptr;
        // The loop runs on after a match, so of two options with one name the later registered
        // wins.
        for (const Option& o : options_)
            if (o.name == given)
                option = &o;
        if (option == nullptr)
            Usage("unknown argument " + given);
        if (option->takesValue && i + 1 >= argc)
            Usage("missing value after " + given);
        // The increment consumes the value, so the loop does not take it for an option.
        option->set(option->takesValue ? argv[++i] : "");
    }
    if (built_ != nullptr && (built_->program.empty() || built_->pedalboard.empty()))
        Usage("--program and --pedalboard are needed");
}

void BenchArguments::Usage(const std::string& why) const {
    std::fprintf(stderr, "%s: %s (see the head of %s)\n", program_.c_str(), why.c_str(),
                 source_.c_str());
    std::exit(2);
}

std::string MachineDescription() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Counts the CPUs this process may run on, which can be fewer than the machine has; 0 when the
    // call fails.
    const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::string model;
    std::istringstream info(ReadFile("/proc/cpuinfo"));
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 1);
            model.erase(0, model.find_first_not_of(' '));
            break;
        }
    return std::to_string(count) + " CPUs, " + model;
}

std::string LoadAverage() {
    std::istringstream load(ReadFile("/proc/loadavg"));
    std::string one, five, fifteen;
    load >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace quorvane::test
