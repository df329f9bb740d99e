/*
 * Checks the crash reporter from outside: a forked child installs it and raises a fatal signal,
 * and the parent then reads the report the child left. The second test covers a run without a
 * crash, the folder derived from XDG_STATE_HOME, and a folder that cannot be created.
 */
#include "platform/CrashReporter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string freshFolder()
{
    // mkdtemp overwrites the X's in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/varkest-crash-XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/Exception";
}

std::vector<fs::path> reports(const std::string& folder)
{
    std::vector<fs::path> out;
    // With an error code a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".el") out.push_back(e.path());
    return out;
}

TEST(CrashReporter, AFatalSignalLeavesOneReportWithTheCallStack)
{
    for (int sig : {SIGSEGV, SIGABRT}) {
        const std::string folder = freshFolder();
        const pid_t pid = fork();
        if (pid == 0) {
            installCrashReporter(folder, "dunmoor_Varkest", "1.0.0 Build 7");
            raise(sig);
            // Reached only if the signal did not end the child; the parent's WIFSIGNALED check
            // then fails.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        const auto files = reports(folder);
        ASSERT_EQ(files.size(), 1u);
        std::ifstream in(files[0]);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("Version: 1.0.0 Build 7"), std::string::npos);
        EXPECT_NE(text.str().find(sig == SIGSEGV ? "SIGSEGV" : "SIGABRT"), std::string::npos);
        EXPECT_NE(text.str().find("Call stack:\n"), std::string::npos);
        // The heading is 12 characters long, so at least 9 characters of stack must follow it.
        EXPECT_GT(text.str().size(), text.str().find("Call stack:\n") + 20);
        fs::remove_all(fs::path(folder).parent_path());
    }
}

TEST(CrashReporter, NoCrashNoFileAndTheFolderFollowsTheStateDirectory)
{
    const std::string folder = freshFolder();
    ASSERT_TRUE(installCrashReporter(folder, "p", "v"));
    uninstallCrashReporter();
    EXPECT_TRUE(reports(folder).empty());
    fs::remove_all(fs::path(folder).parent_path());

    setenv("XDG_STATE_HOME", "/tmp/xdgstate", 1);
    EXPECT_EQ(exceptionFolder(), "/tmp/xdgstate/varkest/Exception");
    unsetenv("XDG_STATE_HOME");
    EXPECT_FALSE(installCrashReporter("/proc/not-a-folder/x", "p", "v"));
}

}  // namespace
