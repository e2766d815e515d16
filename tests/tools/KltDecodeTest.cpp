// klt-decode end to end: the real binary on real files and pipes.
#include "common/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// KLT_SOURCE_DIR must expand to a string literal, because adjacent literals are joined at compile
// time into one path prefix for the sample streams and their expected decodings.
const std::string SAMPLES = KLT_SOURCE_DIR "/samples/";

// Run leaves the child's standard output and standard error in m_stdout and m_stderr, and the
// assertions that follow a call read them there.
class KltDecode : public TempFolderTest {
protected:
    // Runs klt-decode with args; stdin from stdinPath (or /dev/null), stdout and stderr
    // into files of the temp folder (stdout into stdoutFd instead, when given). Returns the
    // exit status.
    int Run(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
            int stdoutFd = -1) {
        // File actions run in the child, in the order they were added, before klt-decode starts.
        // Descriptors 0, 1 and 2 are therefore set for the decoder without touching the test's
        // own.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opening onto descriptor 0 first closes whatever the child inherited there, so standard
        // input is exactly stdinPath.
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        if (stdoutFd >= 0) {
            // The copy made by dup2 does not carry close-on-exec. A caller can therefore pass a
            // descriptor opened with O_CLOEXEC, such as an appending file or a pipe end, and only
            // the child's descriptor 1 survives the exec.
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        } else {
            // O_TRUNC keeps output from an earlier Run out of this one, even if the earlier run's
            // file was still present.
            posix_spawn_file_actions_addopen(&actions, 1, PathOf("stdout").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addopen(&actions, 2, PathOf("stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // argv holds pointers into args, which lives for the whole call; argv[0] is the binary's
        // own path.
        std::vector<char*> argv{const_cast<char*>(KLT_DECODE)};
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        // environ hands the test's environment to the decoder unchanged.
        const int spawned = posix_spawn(&pid, KLT_DECODE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // EXPECT rather than ASSERT, because ASSERT_* cannot be used in a function that returns
        // int.
        EXPECT_EQ(spawned, 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The output is read back and both files are deleted, so a later Listing() sees only what
        // the test created.
        m_stdout = ReadFile(PathOf("stdout"));
        m_stderr = ReadFile(PathOf("stderr"));
        fs::remove(PathOf("stdout"));
        fs::remove(PathOf("stderr"));
        // A normal exit gives its own code, and death by a signal gives 128 plus the signal
        // number. For example, SIGPIPE (13) gives 141, so a decoder killed by a broken pipe can
        // never pass for status 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string m_stdout, m_stderr;
};

// Each sample is decoded four ways: file to file, implicit stdin to stdout, "-" for both, and "--"
// before a file name. Every result must match the .txt byte for byte.
TEST_F(KltDecode, SamplesDecodeToTheirHistoryFiles) {
    for (const char* name : {"operation-history", "long-history"}) {
        const std::string stream = SAMPLES + name + ".prn";
        const std::string expected = ReadFile(SAMPLES + name + ".txt");
        // Without this check, a missing .txt would compare equal to an empty decode.
        ASSERT_FALSE(expected.empty()) << name;

        EXPECT_EQ(Run({stream, PathOf("out.txt")}), 0) << m_stderr;
        // EXPECT_TRUE on == keeps gtest from printing both whole histories when they differ.
        EXPECT_TRUE(ReadFile(PathOf("out.txt")) == expected) << name << ": file to file";
        // When the output is a named file, both standard streams must stay silent.
        EXPECT_EQ(m_stdout + m_stderr, "");

        EXPECT_EQ(Run({}, stream), 0) << m_stderr;
        EXPECT_TRUE(m_stdout == expected) << name << ": stdin to stdout";

        EXPECT_EQ(Run({"-", "-"}, stream), 0) << m_stderr;
        EXPECT_TRUE(m_stdout == expected) << name << ": - -";

        // "--" ends option parsing, so the stream is the input and output falls back to standard
        // output.
        EXPECT_EQ(Run({"--", stream}), 0) << m_stderr;
        EXPECT_TRUE(m_stdout == expected) << name << ": file to stdout";
    }
}

TEST_F(KltDecode, EmptyStreamGivesAnEmptyFile) {
    // Standard input defaults to /dev/null, so "-" reads a stream that is empty at once. The named
    // output must still be created, with zero bytes.
    EXPECT_EQ(Run({"-", PathOf("out.txt")}), 0) << m_stderr;
    EXPECT_TRUE(fs::exists(PathOf("out.txt")));
    EXPECT_EQ(ReadFile(PathOf("out.txt")), "");
}

// Each failure: status 1, one line on stderr naming the file and the reason, and no
// output file left behind (an existing one untouched).
TEST_F(KltDecode, FileErrorsNameTheFileAndWriteNothing) {
    const std::string stream = SAMPLES + "operation-history.prn";
    // old.txt serves as an output that must survive each failure, and as a regular file used where
    // a folder is needed.
    WriteFile(PathOf("old.txt"), "old history\r\n");
    fs::create_directory(PathOf("folder"));

    // what labels the failure message, named is the path the message must quote, and reason is the
    // system error text.
    struct ErrorCase {
        const char* what;
        std::vector<std::string> args;
        std::string named, reason;
    };
    const ErrorCase cases[] = {
        {"missing input",
         {PathOf("missing.prn"), PathOf("old.txt")},
         PathOf("missing.prn"),
         "No such file or directory"},
        {"input is a folder",
         {PathOf("folder"), PathOf("old.txt")},
         PathOf("folder"),
         "Is a directory"},
        {"output in a missing folder",
         {stream, PathOf("none/out.txt")},
         PathOf("none/out.txt"),
         "No such file or directory"},
        {"output is a folder", {stream, PathOf("folder")}, PathOf("folder"), "Is a directory"},
        {"output below a regular file",
         {stream, PathOf("old.txt/out.txt")},
         PathOf("old.txt/out.txt"),
         "Not a directory"},
    };
    // Every case must leave this listing unchanged, so no partial or temporary output may remain.
    const std::string before = Listing();
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), 1) << c.what;
        // The exact form is program name, path as given, reason, and a single newline.
        EXPECT_EQ(m_stderr, "klt-decode: " + c.named + ": " + c.reason + "\n") << c.what;
        EXPECT_EQ(m_stdout, "") << c.what;
        EXPECT_EQ(Listing(), before) << c.what;
        EXPECT_EQ(ReadFile(PathOf("old.txt")), "old history\r\n") << c.what;
    }
}

// A name of the file that standard output is (opened for appending by the shell) is written
// as standard output: appended to, never replaced.
TEST_F(KltDecode, NameOfStandardOutputAppendsToIt) {
    const std::string stream = SAMPLES + "operation-history.prn";
    const std::string expected = ReadFile(SAMPLES + "operation-history.txt");
    WriteFile(PathOf("all.txt"), "earlier\n");
    for (const char* name : {"/dev/stdout", "/proc/self/fd/1"}) {
        // The file is reopened with O_APPEND for each name, as a shell's >> would. The decoder
        // sees it only through its descriptor 1.
        const int out = ::open(PathOf("all.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(out, 0);
        // Both names lead to the appended file. The expected text is "earlier" followed by two
        // decodings, which holds only if neither run truncated it.
        EXPECT_EQ(Run({stream, name}, "/dev/null", out), 0) << name << m_stderr;
        ::close(out);
    }
    EXPECT_TRUE(ReadFile(PathOf("all.txt")) == "earlier\n" + expected + expected);
    // Run removes its own stderr file, and no stdout file is made when a descriptor is given, so
    // only all.txt may remain.
    EXPECT_EQ(Listing(), "all.txt\n");
}

// The output may not be the input file, by whatever name: replacing it would destroy the
// stream, appending to it would feed the decoder for ever.
TEST_F(KltDecode, InputAsOutputIsRefused) {
    // The sample is copied into the temp folder, so the links point at a file the test may damage.
    const std::string raw = ReadFile(SAMPLES + "operation-history.prn");
    const std::string in = PathOf("s.prn");
    WriteFile(in, raw);
    fs::create_symlink(in, PathOf("link.prn"));
    fs::create_hard_link(in, PathOf("hard.prn"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stdinPath;
        bool appendToInput; // stdout opened on the input for appending, as `>> s.prn`
        std::string named;
    };
    // The five cases are: the same path, a symbolic link, a hard link (another name for the same
    // inode), standard output appending to the input, and standard input being the file also named
    // as output. named is what the message must quote.
    const Case cases[] = {
        {"same name", {in, in}, "/dev/null", false, in},
        {"symbolic link", {in, PathOf("link.prn")}, "/dev/null", false, PathOf("link.prn")},
        {"hard link", {in, PathOf("hard.prn")}, "/dev/null", false, PathOf("hard.prn")},
        {"appended standard output", {in}, "/dev/null", true, "standard output"},
        {"standard input as output", {"-", in}, in, false, in},
    };
    const std::string before = Listing();
    for (const Case& c : cases) {
        // Only the append case opens the input; -1 makes Run send standard output to its own file.
        const int out = c.appendToInput ? ::open(in.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
        EXPECT_EQ(Run(c.args, c.stdinPath, out), 1) << c.what;
        if (out >= 0) {
            ::close(out);
        }
        EXPECT_EQ(m_stderr, "klt-decode: " + c.named + ": input file is output file\n") << c.what;
        // After each refusal the input must still be byte-identical to the sample.
        EXPECT_TRUE(ReadFile(in) == raw) << c.what;
        EXPECT_EQ(Listing(), before) << c.what;
    }
}

// A reader that has gone is an error with a word, not a silent death by SIGPIPE.
TEST_F(KltDecode, BrokenPipeIsAnError) {
    int ends[2];
    // O_CLOEXEC keeps the test's own copies of both ends out of the child; the child gets the
    // write end only through the dup2 in Run.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    // The read end is closed before the spawn, so the first write fails with EPIPE or raises
    // SIGPIPE. Status 1 shows an error was reported, not the 141 of a signal death.
    EXPECT_EQ(Run({SAMPLES + "operation-history.prn"}, "/dev/null", ends[1]), 1);
    ::close(ends[1]);
    EXPECT_EQ(m_stderr, "klt-decode: standard output: Broken pipe\n");
}

// --help prints usage on standard output and exits 0. Wrong usage exits 2 with a hint naming
// --help on standard error and nothing on standard output.
TEST_F(KltDecode, UsageErrorsAndHelp) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(m_stdout.find("Usage: klt-decode [INPUT [OUTPUT]]"), std::string::npos);
    EXPECT_EQ(m_stderr, "");

    // The cases are an unknown long option, an unknown short option, and three positional
    // arguments where at most two are taken.
    const std::vector<std::string> wrong[] = {{"--frobnicate"}, {"-x", "in"}, {"a", "b", "c"}};
    for (const auto& args : wrong) {
        EXPECT_EQ(Run(args), 2) << args[0];
        EXPECT_NE(m_stderr.find("--help"), std::string::npos) << args[0];
        EXPECT_EQ(m_stdout, "");
    }
}

} // namespace
