// The manual pages must render without a single warning from the formatter:
// a broken macro, an unknown escape or a line that cannot be set shows up
// here instead of as garbage in someone's `man aumi`.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome shell(const std::string& command) {
    Outcome r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

bool have(const std::string& tool) {
    return shell("command -v " + tool + " >/dev/null 2>&1").status == 0;
}

class ManPage : public ::testing::TestWithParam<const char*> {};

TEST_P(ManPage, RendersWithoutWarnings) {
    const std::string page = std::string(AUMI_SOURCE_DIR) + "/docs/man/" + GetParam();
    ASSERT_TRUE(std::filesystem::exists(page)) << page;

    // Only the warnings are kept: the rendered text goes to /dev/null. The C
    // locale keeps locale complaints of the test machine out of the output.
    std::string command;
    if (have("man")) {
        command = "LC_ALL=C MANWIDTH=80 man --warnings -l '" + page + "' 2>&1 >/dev/null";
    } else if (have("groff")) {
        command = "LC_ALL=C groff -man -Tutf8 -ww -z '" + page + "' 2>&1";
    } else {
        GTEST_SKIP() << "neither man nor groff is installed";
    }
    Outcome r = shell(command);
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.output, "") << command;
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPage, ::testing::Values("aumi.6", "aumi-init.6", "aumi-eval.1"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.' || c == '-') c = '_';
                             return name;
                         });

}  // namespace
