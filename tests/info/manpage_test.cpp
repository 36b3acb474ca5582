// The manual pages must render without a single warning from the formatter:
// a broken macro, an unknown escape or a line that cannot be set shows up
// here instead of as garbage in someone's `man aumi`. And each page agrees
// with its tool: the options and environment variables the tool's --help
// names are those the page documents, no more and no fewer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/exit_status.h"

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

INSTANTIATE_TEST_SUITE_P(Pages, ManPage,
                         ::testing::Values("aumi.6", "aumi-init.6", "aumi-play.6", "aumi-eval.1"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.' || c == '-') c = '_';
                             return name;
                         });

// The options a text names: words starting with - or -- after a blank, a
// bracket, a bar, a comma or a quote ("[--help", "-h,--help", "-j N").
std::set<std::string> optionsIn(const std::string& text) {
    static const std::regex option(R"((?:^|[\s\[|,"(])(--?[a-z][a-z0-9-]*))");
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        found.insert((*it)[1]);
    return found;
}

// What --help names: every option in it, and the variables listed under
// its "Environment:" heading (the first word of each line indented by two).
struct HelpNames {
    std::set<std::string> options, variables;
    std::set<std::string> statuses;  // the page's EXIT STATUS tags ("0", "128+N")
};

HelpNames helpNames(const std::string& help) {
    HelpNames h{optionsIn(help), {}, {}};
    static const std::regex variable(R"(^  ([A-Z][A-Z0-9_]*)\s)");
    std::istringstream in(help);
    bool environment = false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) environment = false;
        if (line == "Environment:") environment = true;
        std::smatch m;
        if (environment && std::regex_search(line, m, variable)) h.variables.insert(m[1]);
    }
    return h;
}

// What a manual page documents: the options in the tags of its OPTIONS
// section and the variables in the tags of its ENVIRONMENT section (the
// line after each .TP), with the roff escapes for fonts and hyphens taken
// out.
HelpNames pageNames(const std::string& path) {
    std::ifstream in(path);
    HelpNames p;
    std::string section;
    bool tag = false;
    static const std::regex font(R"(\\f[A-Z])");
    static const std::regex variable(R"(^\.[A-Z]+ ([A-Z][A-Z0-9_]*)\b)");
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, font, "");
        for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
            tag = false;
            continue;
        }
        if (line == ".TP") {
            tag = true;
            continue;
        }
        if (!tag) continue;
        tag = false;
        if (section == "OPTIONS") {
            // Past the macro name: ".BI -j " N" ", --jobs " N".
            const auto options = optionsIn(line.substr(line.find(' ') + 1));
            p.options.insert(options.begin(), options.end());
        }
        std::smatch m;
        if (section == "ENVIRONMENT" && std::regex_search(line, m, variable))
            p.variables.insert(m[1]);
        if (section == "EXIT STATUS") {
            std::string status = line.substr(line.find(' ') + 1);
            std::erase(status, ' ');
            p.statuses.insert(status);
        }
    }
    return p;
}

struct Tool {
    const char* name;
    const char* binary;
    const char* page;
};

void PrintTo(const Tool& t, std::ostream* os) {
    *os << t.name;
}

class ToolAndPage : public ::testing::TestWithParam<Tool> {};

TEST_P(ToolAndPage, HelpAndPageNameTheSameOptionsAndVariables) {
    const Tool& t = GetParam();
    Outcome help = shell(std::string("'") + t.binary + "' --help 2>&1");
    ASSERT_EQ(help.status, 0) << help.output;
    const HelpNames fromHelp = helpNames(help.output);
    const HelpNames fromPage = pageNames(std::string(AUMI_SOURCE_DIR) + "/docs/man/" + t.page);
    EXPECT_TRUE(fromHelp.options.count("--help") && fromHelp.options.count("--version"))
        << help.output;
    EXPECT_EQ(fromHelp.options, fromPage.options) << help.output;
    EXPECT_EQ(fromHelp.variables, fromPage.variables) << help.output;

    Outcome version = shell(std::string("'") + t.binary + "' --version 2>&1");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string(t.name) + " " + AUMI_VERSION + "\n");
}

const Tool kTools[] = {
    {"aumi", AUMI_BIN, "aumi.6"},
    {"aumi-init", AUMI_INIT_BIN, "aumi-init.6"},
#ifdef AUMI_EVAL_BIN
    {"aumi-eval", AUMI_EVAL_BIN, "aumi-eval.1"},
#endif
};

// aumi(6) lists exactly the statuses the program ends with.
TEST(AumiPage, ExitStatusesAreTheProgramsOwn) {
    std::set<std::string> statuses;
    for (aumi::ExitStatus s : aumi::kExitStatuses) statuses.insert(std::to_string(aumi::code(s)));
    statuses.insert(std::to_string(aumi::kSignalExitBase) + "+N");
    EXPECT_EQ(pageNames(std::string(AUMI_SOURCE_DIR) + "/docs/man/aumi.6").statuses, statuses);
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolAndPage, ::testing::ValuesIn(kTools), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
});

}  // namespace
