// The figures and the command line the benchmarks share: a wrong rank or a number written
// differently would change every figure the records hold.
#include "Delivery.h"
#include "Stage.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::test {
namespace {

// The share is turned into a rank in sorted order, rounded up: 0.25 of four values is rank 1,
// giving 10, while 0.26 gives 1.04, so rank 2 and 20. A share of 0 still gives the smallest value.
// The input is out of order on purpose, as callers need not sort.
TEST(NearestRank, TakesTheSmallestValueWithTheShareAtOrBelowIt) {
    const std::vector<double> four{40, 10, 30, 20};
    std::vector<double> hundred;
    // Filled from 100 down to 1, so that once sorted each value equals its own rank.
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    struct Case {
        const std::vector<double>& values;
        double q, expected;
    };
    for (const Case& c : {Case{four, 0.0, 10}, Case{four, 0.25, 10}, Case{four, 0.26, 20},
                          Case{four, 0.5, 20}, Case{four, 0.99, 40}, Case{four, 1.0, 40},
                          Case{hundred, 0.01, 1}, Case{hundred, 0.99, 99}, Case{hundred, 0.5, 50}})
        EXPECT_EQ(NearestRank(c.values, c.q), c.expected)
            << "q " << c.q << " of " << c.values.size();
    // No values means no rank, told as NaN; isnan is needed because NaN compares unequal even to
    // itself.
    EXPECT_TRUE(std::isnan(NearestRank({}, 0.5)));
}

// Three messages A, B, C sent in turn on a server of 64-frame cycles; which were lost or copied,
// and whether a cycle the receiver missed, could not read or was handed twice can have done it.
TEST(AccountDelivery, CountsALossOrACopyAsTheServersOnlyWhereABrokenCycleCanHaveCaused) {
    const std::vector<std::vector<std::uint8_t>> sent{{0x90, 1, 1}, {0x90, 2, 1}, {0x90, 3, 1}};
    // Cycles of 64 frames from frame 0, but for those missed; one may have events unread, one
    // may be handed twice.
    auto cyclesBut = [](std::initializer_list<std::uint32_t> missed,
                        std::optional<std::uint32_t> unreadIn = std::nullopt,
                        std::optional<std::uint32_t> twice = std::nullopt) {
        std::vector<ReceiverCycle> cycles;
        for (std::uint32_t start = 0; start < 640; start += 64) {
            // A missed cycle is simply absent from the list, so it shows only as a gap of 64
            // frames between the starts of its neighbours.
            if (std::find(missed.begin(), missed.end(), start) == missed.end())
                cycles.push_back({start, 0, unreadIn == start ? 1u : 0u});
            // An empty optional equals no start, so the defaults pick no cycle, while 0 can still
            // name the first one.
            if (twice == start)
                cycles.push_back({start, 0, 0});
        }
        return cycles;
    };
    // The last value is the offset within the cycle: frame 70 lies 6 frames into the cycle that
    // starts at 64.
    auto at = [&](std::size_t message, std::uint32_t frame) {
        return ReceivedMessage{sent[message], 0, frame, 0, frame % 64};
    };
    struct Case {
        const char* said;
        std::vector<ReceivedMessage> got;
        std::vector<ReceiverCycle> cycles;
        std::vector<std::size_t> lost, lostByServer;
        std::size_t wrong = 0, copiedByServer = 0;
    };
    // A loss goes to the server only if a broken cycle lies where the message could have come:
    // after the arrival before it and before the one after it. With A at 10 and C at 130, a gap at
    // 64 can have swallowed B, but one at 192 cannot. For A or C one side is open. Rows that stop
    // early leave the counts at 0.
    const std::vector<Case> cases{
        {"all came", {at(0, 10), at(1, 70), at(2, 130)}, cyclesBut({}), {}, {}},
        {"nothing missed, B lost", {at(0, 10), at(2, 130)}, cyclesBut({}), {1}, {}},
        {"B's cycle missed", {at(0, 10), at(2, 130)}, cyclesBut({64}), {}, {1}},
        {"a cycle missed before A came", {at(0, 150), at(2, 160)}, cyclesBut({64}), {1}, {}},
        {"a cycle missed after C came", {at(0, 10), at(2, 130)}, cyclesBut({192}), {1}, {}},
        {"the last one's cycle missed", {at(0, 10), at(1, 70)}, cyclesBut({128}), {}, {2}},
        {"the first one's cycle missed", {at(1, 130), at(2, 190)}, cyclesBut({64}), {}, {0}},
        {"B's cycle read while it changed", {at(0, 10), at(2, 130)}, cyclesBut({}, 64), {}, {1}},
        {"a cycle read while it changed after C came",
         {at(0, 10), at(2, 130)},
         cyclesBut({}, 192),
         {1},
         {}},
        {"A twice", {at(0, 10), at(0, 10), at(1, 70), at(2, 130)}, cyclesBut({}), {}, {}, 1},
        {"A twice in a cycle handed twice",
         {at(0, 10), at(0, 10), at(1, 70), at(2, 130)},
         cyclesBut({}, {}, 0),
         {},
         {},
         0,
         1},
        {"A again after B, in a cycle handed twice",
         {at(0, 10), at(1, 70), at(0, 70), at(2, 130)},
         cyclesBut({}, {}, 64),
         {},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const Delivery d = AccountDelivery(sent, c.got, c.cycles, 64);
        EXPECT_EQ(d.lost, c.lost);
        // A server loss also carries its cycle, so the message indices are taken out to compare
        // them with the plain list.
        std::vector<std::size_t> byServer;
        for (const Delivery::ServerLoss& loss : d.lostByServer)
            byServer.push_back(loss.message);
        EXPECT_EQ(byServer, c.lostByServer);
        EXPECT_EQ(d.wrong, c.wrong);
        EXPECT_EQ(d.copiedByServer, c.copiedByServer);
    }
    // Two missed cycles lie between A and C, yet B is counted once and put down to the earlier,
    // 64.
    const Delivery d = AccountDelivery(sent, {at(0, 10), at(2, 200)}, cyclesBut({64, 128}), 64);
    // Fatal on a mismatch, as the lines below index the first element.
    ASSERT_EQ(d.lostByServer.size(), 1u);
    EXPECT_EQ(d.lostByServer[0].cycle, 64u);
    EXPECT_TRUE(d.lostByServer[0].missed);
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/quorvane-support-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(Files, CsvRowsAreWrittenAsAnOstreamAndPrintfWriteThem) {
    const auto path = dir_ / "presses.csv";
    CsvWriter csv(path, {"press", "at_ns", "ms", "us"});
    // A plain double gets the stream's six significant digits, 11.4692; Fixed sets the number of
    // decimals instead, and keeps trailing zeros.
    csv.Row(std::size_t{0}, std::int64_t{123456789012}, 11.469247, Fixed{1.0005, 3});
    csv.Row(1, -5, 0.25, Fixed{-2.5, 1});
    // Two cells under four columns are refused, and the file read back below holds no trace of the
    // row.
    EXPECT_THROW(csv.Row(2, 3), std::logic_error);
    // Closed before the file is read, so that no row is still in a buffer.
    ASSERT_TRUE(csv.Close());
    EXPECT_EQ(ReadFile(path), "press,at_ns,ms,us\n0,123456789012,11.4692,1.000\n1,-5,0.25,-2.5\n");
    EXPECT_THROW(CsvWriter(dir_, {"a"}), std::runtime_error) << "a directory is no file";
}

TEST(ProcStatus, ReadsTheNumberOfAFieldOfTheProcessOrOfOneThread) {
    EXPECT_EQ(ProcStatusField(getpid(), "Pid"), getpid());
    // On Linux the main thread's id equals the process id, so getpid() serves as the thread here.
    // The count may be 0; only -1 means the field was not found.
    EXPECT_GE(ProcStatusField(getpid(), "voluntary_ctxt_switches", getpid()), 0);
    EXPECT_EQ(ProcStatusField(getpid(), "NoSuchField"), -1);
    EXPECT_EQ(ProcStatusField(getpid(), "VmRS"), -1) << "a key is matched whole";
    const ResidentMemory m = ResidentMemoryOf(getpid());
    EXPECT_GT(m.rss, 0);
    EXPECT_GT(m.anon, 0);
    // The kernel's resident total is the sum of these three parts; figures from different moments
    // could disagree.
    EXPECT_EQ(m.rss, m.anon + m.file + m.shmem);
}

// A server a script started is waited for by its pid alone: a child of this process (its
// reaper) is reaped, so that its pid no longer answers, as jackd asks of a server's pid before it
// starts another under the name.
TEST(WaitForEnd, TellsARunningProcessFromOneGoneAndReapsAChild) {
    pid_t pid = 0;
    char sleep[] = "sleep", seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    // Fatal on failure: without a child, pid could still be 0, and kill would then signal this
    // process's whole group.
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    // The child sleeps for 30 s, so the 50 ms run out first and the answer is false.
    EXPECT_FALSE(WaitForEnd(pid, std::chrono::milliseconds(50)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_TRUE(WaitForEnd(pid, std::chrono::seconds(10)));
    // Signal 0 only asks whether the pid exists, and an unreaped child would still answer.
    EXPECT_NE(kill(pid, 0), 0) << "a zombie is left";
    // -1 means there is no child left to wait for; 0 would mean it still runs.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(BenchArgumentsTest, BindsEachOptionToItsVariable) {
    BuiltProgram built;
    bool sampled = false;
    int chords = 0;
    unsigned seed = 1;
    // Starts non-empty to show that the option replaces the list rather than adding to it.
    std::vector<double> asynchronies{9};
    std::string csv;
    BenchArguments args("bench", "bench.cpp");
    args.Program(built);
    args.Flag("--sampled", sampled);
    args.Number("--chords", chords);
    args.Number("--seed", seed);
    args.Numbers("--asynchrony", asynchronies);
    args.Text("--csv", csv);
    // The seed is above the largest int, 2147483647, so it must be read in the unsigned range. The
    // flag takes no value: the next word is already another option.
    std::vector<std::string> given{
        "bench",  "--chords",   "12",        "--program",    "/bin/q",   "--csv",        "out.csv",
        "--seed", "4000000000", "--sampled", "--asynchrony", "0,2.5,-1", "--pedalboard", "lib.so"};
    // These pointers lead into the strings of given, which must not change until Parse is done.
    std::vector<char*> argv;
    for (std::string& a : given)
        argv.push_back(a.data());
    args.Parse(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(built.program, "/bin/q");
    // A relative path is made absolute against the current directory.
    EXPECT_EQ(built.pedalboard, (std::filesystem::current_path() / "lib.so").string());
    EXPECT_TRUE(sampled);
    EXPECT_EQ(chords, 12);
    EXPECT_EQ(seed, 4000000000u);
    EXPECT_EQ(asynchronies, (std::vector<double>{0, 2.5, -1}));
    EXPECT_EQ(csv, "out.csv");
}

TEST(BenchArgumentsTest, EndsTheProcessOnAWrongCommandLine) {
    const auto parse = [](std::vector<std::string> given) {
        BuiltProgram built;
        int chords = 0;
        BenchArguments args("bench", "bench.cpp");
        args.Program(built);
        args.Number("--chords", chords);
        given.insert(given.begin(), "bench");
        std::vector<char*> argv;
        for (std::string& a : given)
            argv.push_back(a.data());
        args.Parse(static_cast<int>(argv.size()), argv.data());
        // Reached only if Parse accepts the line; exit code 0 then fails the expected 2.
        std::exit(0);
    };
    const std::vector<std::string> program{"--program", "q", "--pedalboard", "p"};
    struct Case {
        std::vector<std::string> given;
        const char* said;
    };
    // Puts the needed options first, so that the mistake under test is the only one.
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), program.begin(), program.end());
        return more;
    };
    // Each parse runs in a child process, whose exit code and stderr are matched. "3x" shows that
    // a number with anything after it is refused, not cut to 3.
    for (const Case& c : {Case{{"--chords", "3"}, "--program and --pedalboard are needed"},
                          Case{with({"--chords"}), "missing value after --chords"},
                          Case{with({"--chords", "3x"}), "--chords takes a whole number"},
                          Case{with({"--loud"}), "unknown argument --loud"}})
        EXPECT_EXIT(parse(c.given), ::testing::ExitedWithCode(2),
                    std::string("bench: ") + c.said + ".*\\(see the head of bench.cpp\\)")
            << c.said;
}

} // namespace
} // namespace quorvane::test
