// AUMI.TXT as the build makes it, and the tool that makes it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GuideFile, BuiltFileHasTheFixedLayout) {
    const std::string bytes = readFile(AUMI_BINARY_DIR "/AUMI.TXT");
    ASSERT_EQ(bytes.size(), 1064u * 76u);
    for (size_t n = 1; n <= 1064; ++n) {
        const std::string rec = bytes.substr((n - 1) * 76, 76);
        SCOPED_TRACE("line " + std::to_string(n));
        ASSERT_EQ(rec.substr(74), "\r\n");
        for (size_t i = 0; i < 74; ++i) {
            unsigned char c = static_cast<unsigned char>(rec[i]);
            ASSERT_TRUE(c >= 32 && c < 127) << "code " << int(c) << " at character " << i + 1;
        }
        char hidden[16];
        std::snprintf(hidden, sizeof hidden, "%5zu ", n);
        ASSERT_EQ(rec.substr(0, 6), hidden);
    }
    // Each document starts on its own first page with text.
    EXPECT_NE(bytes.substr(6, 68), std::string(68, ' '));
    EXPECT_NE(bytes.substr(513 * 76 + 6, 68), std::string(68, ' '));
}

// The contents on each document's first page: every entry names the heading
// at the top of its page, the page numbers stand in one column, the whole
// list fits on page 1, and the document's last page (where End goes) is not
// empty.
TEST(GuideFile, ContentsMatchThePagesAndLastPagesHoldText) {
    const std::string bytes = readFile(AUMI_BINARY_DIR "/AUMI.TXT");
    ASSERT_EQ(bytes.size(), 1064u * 76u);
    auto shown = [&](size_t n) {  // 1-based file line, trailing blanks cut
        std::string t = bytes.substr((n - 1) * 76 + 6, 68);
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    };
    auto upper = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return t;
    };
    struct Doc {
        const char* name;
        size_t first, pages;
    } docs[] = {{"User Guide", 1, 27}, {"Psi Reference", 514, 29}};
    for (const auto& d : docs) {
        SCOPED_TRACE(d.name);
        size_t at = d.first;
        while (at < d.first + 19 && shown(at) != "CONTENTS") ++at;
        ASSERT_LT(at, d.first + 19) << "no contents on page 1";
        size_t entries = 0;
        size_t numberEnd = 0;
        for (++at; at < d.first + 19 && !shown(at).empty(); ++at, ++entries) {
            const std::string line = shown(at);
            SCOPED_TRACE(line);
            const size_t end = line.size();
            const size_t start = line.find_last_not_of("0123456789") + 1;
            ASSERT_LT(start, end) << "entry without a page number";
            if (numberEnd == 0) numberEnd = end;
            EXPECT_EQ(end, numberEnd) << "page numbers out of their column";
            const size_t page = std::stoul(line.substr(start));
            ASSERT_TRUE(page >= 2 && page <= d.pages);
            std::string title = upper(line.substr(0, start));
            title.erase(0, title.find_first_not_of(' '));
            title.erase(title.find_last_not_of(' ') + 1);
            const std::string heading = shown(d.first + (page - 1) * 19);
            const size_t common = std::min(title.size(), heading.size());
            EXPECT_EQ(title.substr(0, common), heading.substr(0, common))
                << "page " << page << " begins with \"" << heading << "\"";
        }
        EXPECT_GE(entries, 5u);
        const std::string next = shown(d.first + 19);
        EXPECT_FALSE(at == d.first + 19 && next.rfind("  ", 0) == 0 &&
                     std::isdigit(static_cast<unsigned char>(next.back())))
            << "the contents run past page 1: " << next;
        bool lastPageHasText = false;
        for (size_t n = d.first + (d.pages - 1) * 19; n < d.first + d.pages * 19; ++n)
            lastPageHasText = lastPageHasText || !shown(n).empty();
        EXPECT_TRUE(lastPageHasText) << "End shows an empty page";
    }
}

// Runs the tool on a user guide source (and a one-line reference); returns
// the exit status, the output lines' shown text and the tool's messages.
struct ToolRun {
    int status = -1;
    std::vector<std::string> shown;  // characters 7 to 74 of each line
    std::string messages;
};

ToolRun runTool(const std::string& guide, const std::string& reference = "Reference.\n") {
    const fs::path dir =
        fs::temp_directory_path() / ("aumi-mkguide-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "guide.txt", std::ios::binary) << guide;
    std::ofstream(dir / "ref.txt", std::ios::binary) << reference;
    fs::remove(dir / "out.txt");
    const std::string cmd = std::string("'") + AUMI_MKGUIDE_BIN + "' '" +
                            (dir / "guide.txt").string() + "' '" + (dir / "ref.txt").string() +
                            "' '" + (dir / "out.txt").string() + "' 2>'" +
                            (dir / "err.txt").string() + "'";
    ToolRun r;
    int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.messages = readFile(dir / "err.txt");
    if (fs::exists(dir / "out.txt")) {
        const std::string bytes = readFile(dir / "out.txt");
        for (size_t at = 0; at + 76 <= bytes.size(); at += 76)
            r.shown.push_back(bytes.substr(at + 6, 68));
    }
    fs::remove_all(dir);
    return r;
}

std::string pad(std::string s) {
    s.resize(68, ' ');
    return s;
}

TEST(GuideTool, LaysOutTheSourceFormat) {
    std::string src =
        "% a comment line\n"
        "# First steps\n"
        "\n"
        "Words of a paragraph that runs on well past the sixty-eight columns of one\n"
        "shown line\tand is re-wrapped.\n"
        "\n\n\n"
        "- A list item long enough to need a second line, which hangs two blanks\n"
        "in from the dash.\n"
        "  pre   formatted\n"
        "@page\n"
        "\n"
        "Top of page two.\n";
    // Fill page two down to its 18th line, so the next heading would be its
    // last line and has to move to page three.
    for (int i = 0; i < 8; ++i) src += "\nFiller.\n";
    src += "# Moved heading\nIts text.\n";
    ToolRun r = runTool(src);
    ASSERT_EQ(r.status, 0) << r.messages;
    ASSERT_EQ(r.shown.size(), 1064u);
    const std::vector<std::string> page1 = {
        "FIRST STEPS",
        "Words of a paragraph that runs on well past the sixty-eight columns",
        "of one shown line and is re-wrapped.",
        "",
        "- A list item long enough to need a second line, which hangs two",
        "  blanks in from the dash.",
        "  pre   formatted",
    };
    for (size_t i = 0; i < page1.size(); ++i)
        EXPECT_EQ(r.shown[i], pad(page1[i])) << "line " << i + 1;
    EXPECT_EQ(r.shown[7], pad(""));
    EXPECT_EQ(r.shown[19], pad("Top of page two.")) << "blank at the top of a page is dropped";
    EXPECT_EQ(r.shown[19 + 16], pad("Filler."));
    EXPECT_EQ(r.shown[19 + 17], pad(""));
    EXPECT_EQ(r.shown[37], pad(""));
    EXPECT_EQ(r.shown[38], pad("MOVED HEADING"));
    EXPECT_EQ(r.shown[39], pad("Its text."));
    EXPECT_EQ(r.shown[513], pad("Reference."));
}

TEST(GuideTool, DocumentFillingItsLastLineStillBuilds) {
    std::string full;
    for (int i = 0; i < 27 * 19; ++i) full += "  Line.\n";  // preformatted: one line each
    ToolRun r = runTool(full);
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(r.shown[512], pad("  Line."));
}

TEST(GuideTool, RejectsBadSources) {
    std::string tooLong;
    for (int i = 0; i < 27 * 19 + 1; ++i) tooLong += "  Line.\n";
    struct Case {
        const char* name;
        std::string guide;
        std::string reference;
        std::string message;
    } cases[] = {
        {"guide outgrows 27 pages", tooLong, "Ref.\n", "27 pages"},
        {"control character", "Fine.\nBell\x07 here.\n", "Ref.\n", "guide.txt:2:"},
        {"non-ASCII byte", "Caf\xC3\xA9.\n", "Ref.\n", "guide.txt:1:"},
        {"overlong preformatted line", "  " + std::string(67, 'x') + "\n", "Ref.\n",
         "guide.txt:1:"},
        {"reference outgrows 29 pages", "Guide.\n", tooLong + tooLong, "29 pages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = runTool(c.guide, c.reference);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
        EXPECT_TRUE(r.shown.empty()) << "no output file on failure";
    }
}

}  // namespace
