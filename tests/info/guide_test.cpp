// The guide viewer, driven through the headless platform with a synthetic
// AUMI.TXT whose lines carry their own numbers.
#include "info/guide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/key.h"
#include "support/fixture.h"

namespace {

using aumi::info::showGuideDocument;
using aumi::testing::AppFixture;
using aumi::testing::dump;
namespace key = aumi::platform::keys;

// The 68 shown characters of line n of the synthetic file.
std::string shownLine(int n) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "line %04d", n);
    std::string s = buf;
    s.resize(67, '.');
    return s + "|";
}

std::vector<uint8_t> guideFile(int lines) {
    std::string bytes;
    for (int n = 1; n <= lines; ++n) bytes += "HIDDEN" + shownLine(n) + "\r\n";
    return {bytes.begin(), bytes.end()};
}

struct Viewer : AppFixture {
    Viewer() { pf.files["AUMI.TXT"] = guideFile(1064); }
    std::string row(int r) { return scr().text(r, 7, 74); }
    std::string pageCells() { return scr().text(3, 71, 72); }
};

TEST(GuideViewer, DrawsFrameLabelsAndFirstPage) {
    Viewer v;
    v.pf.type(key::kEsc);
    showGuideDocument(v.app, aumi::info::GuideDocument::kUserGuide);
    auto& s = v.scr();
    const std::string d = dump(s);
    EXPECT_EQ(s.text(3, 6, 6), "\xC9") << d;
    EXPECT_EQ(s.text(3, 75, 75), "\xBB");
    EXPECT_EQ(s.text(23, 6, 6), "\xC8");
    EXPECT_EQ(s.text(23, 75, 75), "\xBC");
    EXPECT_EQ(s.text(12, 6, 6), "\xBA");
    EXPECT_EQ(s.text(12, 75, 75), "\xBA");
    EXPECT_EQ(s.text(3, 60, 73), "\xB5ViewPage: 1 \xC6");
    EXPECT_EQ(s.text(23, 52, 72), "\xB5[PgUp] [PgDn] [Esc]\xC6");
    EXPECT_EQ(s.at(3, 6).fg, 8);
    EXPECT_EQ(s.at(3, 6).bg, 7);
    EXPECT_EQ(s.at(23, 60).fg, 8);
    EXPECT_EQ(s.at(3, 71).fg, 1);
    EXPECT_EQ(s.at(3, 71).bg, 7);
    for (int r = 4; r <= 22; ++r) EXPECT_EQ(v.row(r), shownLine(r - 3)) << d;
    EXPECT_EQ(s.at(4, 7).fg, 0);
    EXPECT_EQ(s.at(4, 74).bg, 7);
    // Nothing else of the screen is touched.
    EXPECT_EQ(s.text(2, 1, 80), std::string(80, ' '));
    EXPECT_EQ(s.text(12, 1, 5), std::string(5, ' '));
    EXPECT_EQ(s.text(12, 76, 80), std::string(5, ' '));
}

// After the setup keys, the probe key is pressed with a mark written over the
// page's first text cell: the mark survives exactly when the probe does not
// redraw.
TEST(GuideViewer, KeysMoveThroughPages) {
    constexpr auto kGuide = aumi::info::GuideDocument::kUserGuide;
    constexpr auto kPsi = aumi::info::GuideDocument::kPsiReference;
    const std::vector<aumi::platform::Typed> none;
    const std::vector<aumi::platform::Typed> pgdn7(7, key::kPgDn), pgdn8(8, key::kPgDn);
    struct Case {
        const char* name;
        aumi::info::GuideDocument doc;
        std::vector<aumi::platform::Typed> setup;
        aumi::platform::Key probe;
        bool redraws;
        int firstLine;
        const char* page;
    } cases[] = {
        {"PgUp on page 1", kGuide, none, key::kPgUp, false, 1, "1 "},
        {"PgDn", kGuide, none, key::kPgDn, true, 20, "2 "},
        {"page 9", kGuide, pgdn7, key::kPgDn, true, 153, "9 "},
        {"page 10", kGuide, pgdn8, key::kPgDn, true, 172, "10"},
        {"End of the User Guide", kGuide, none, key::kEnd, true, 495, "27"},
        {"End again redraws", kGuide, {key::kEnd}, key::kEnd, true, 495, "27"},
        {"PgDn on the last page", kGuide, {key::kEnd}, key::kPgDn, false, 495, "27"},
        {"Home redraws page 1", kGuide, none, key::kHome, true, 1, "1 "},
        {"Home from the end", kGuide, {key::kEnd}, key::kHome, true, 1, "1 "},
        {"PgUp from the end", kGuide, {key::kEnd}, key::kPgUp, true, 476, "26"},
        {"arrow keys are ignored", kGuide, none, key::kDown, false, 1, "1 "},
        {"Psi Reference starts at page 1", kPsi, none, key::kPgUp, false, 514, "1 "},
        {"End of the Psi Reference", kPsi, none, key::kEnd, true, 1046, "29"},
        {"PgDn on its last page", kPsi, {key::kEnd}, key::kPgDn, false, 1046, "29"},
        {"PgUp from its end", kPsi, {key::kEnd}, key::kPgUp, true, 1027, "28"},
        {"Home on the Psi Reference redraws its page 1", kPsi, none, key::kHome, true, 514, "1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer v;
        for (const auto& k : c.setup) v.pf.type(k);
        bool probed = false;
        v.pf.onIdle = [&](aumi::platform::HeadlessPlatform& pf) {
            if (probed) return;
            probed = true;
            v.scr().at(4, 7).ch = '#';
            pf.type({c.probe, key::kEsc});
        };
        showGuideDocument(v.app, c.doc);
        ASSERT_TRUE(probed);
        const std::string d = dump(v.scr());
        EXPECT_EQ(v.scr().at(4, 7).ch == '#', !c.redraws) << d;
        EXPECT_EQ(v.row(4).substr(1), shownLine(c.firstLine).substr(1)) << d;
        EXPECT_EQ(v.row(22), shownLine(c.firstLine + 18)) << d;
        EXPECT_EQ(v.pageCells(), c.page) << d;
    }
}

TEST(GuideViewer, ShortFileShowsBlanksAndControlCodesAsGlyphs) {
    Viewer v;
    auto bytes = guideFile(5);
    // Line 2 carries the codes that cursor-moving writes would swallow.
    bytes[76 + 6] = 28;
    bytes[76 + 7] = 29;
    bytes[76 + 8] = 7;
    bytes.resize(5 * 76 - 30);  // line 5 is cut short
    v.pf.files["AUMI.TXT"] = bytes;
    v.pf.type(key::kEsc);
    showGuideDocument(v.app, aumi::info::GuideDocument::kUserGuide);
    const std::string d = dump(v.scr());
    EXPECT_EQ(v.row(5), std::string("\x1C\x1D\x07") + shownLine(2).substr(3)) << d;
    EXPECT_EQ(v.row(7), shownLine(4));
    EXPECT_EQ(v.row(8), shownLine(5).substr(0, 40) + std::string(28, ' '));
    for (int r = 9; r <= 22; ++r) EXPECT_EQ(v.row(r), std::string(68, ' ')) << d;
    EXPECT_EQ(v.pageCells(), "1 ");
}

// The play folder's guide first, then the installed one; with neither, the
// frame says so and names both places, and waits for Esc alone.
TEST(GuideViewer, PlayFolderFirstThenDataFolderElseSaysSo) {
    const std::string installed = aumi::info::guidePlaces().at(1);
    ASSERT_EQ(installed, aumi::info::guideDataFolder() + "/AUMI.TXT");
    std::vector<uint8_t> other = guideFile(1064);
    other[494 * 76 + 6] = 'X';  // line 495's first shown character: the last page's first
    struct Case {
        const char* what;
        bool play, data;
        const char* firstLine;  // the first row's start; nullptr: the message
    };
    for (const Case& c :
         {Case{"both", true, true, "line 0495"}, Case{"play folder", true, false, "line 0495"},
          Case{"data folder", false, true, "Xine 0495"}, Case{"neither", false, false, nullptr}}) {
        SCOPED_TRACE(c.what);
        Viewer v;
        if (!c.play) v.pf.files.erase("AUMI.TXT");
        if (c.data) v.pf.files[installed] = other;
        v.pf.type({key::kPgDn, key::kEnd, key::kEsc});
        showGuideDocument(v.app, aumi::info::GuideDocument::kUserGuide);
        const std::string d = dump(v.scr());
        EXPECT_EQ(v.scr().text(3, 60, 73).substr(0, 10), "\xB5ViewPage:") << d;
        if (c.firstLine) {
            EXPECT_EQ(v.row(4).substr(0, 9), c.firstLine) << d;
            EXPECT_EQ(v.pageCells(), "27") << d;
            continue;
        }
        EXPECT_FALSE(v.pf.keysPending()) << "Esc ends the viewer";
        EXPECT_EQ(v.row(4), std::string(68, ' ')) << d;
        // The text, blanks taken out: the words and the folder's name may be
        // broken across lines.
        const auto squeezed = [](std::string t) {
            t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
            return t;
        };
        std::string page;
        for (int r = 5; r <= 22; ++r) page += squeezed(v.scr().text(r, 9, 72));
        for (const std::string& part :
             {std::string("Theguidecannotbeshown"), std::string("AUMI.TXT"),
              std::string("inthisfolder"), squeezed(aumi::info::guideDataFolder())})
            EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << d;
        EXPECT_EQ(v.pageCells(), "  ") << d;
        EXPECT_EQ(v.scr().at(5, 9).fg, 0);
        EXPECT_EQ(v.scr().at(5, 9).bg, 7);
    }
}

// A file that goes away while the viewer runs shows blank lines; it ends
// nothing.
TEST(GuideViewer, FileThatVanishesShowsBlanks) {
    Viewer v;
    bool gone = false;
    v.pf.onIdle = [&](aumi::platform::HeadlessPlatform& pf) {
        if (gone) return;
        gone = true;
        pf.files.erase("AUMI.TXT");
        pf.type({key::kPgDn, key::kEsc});
    };
    showGuideDocument(v.app, aumi::info::GuideDocument::kUserGuide);
    EXPECT_EQ(v.row(4), std::string(68, ' '));
    EXPECT_EQ(v.pageCells(), "2 ");
}

}  // namespace
