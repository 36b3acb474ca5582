#include "store/datafile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"

namespace aumi::store {
namespace {

// Writes a marker through one view into a blank image and reports the
// 1-based byte range that changed.
template <typename Write>
std::pair<size_t, size_t> touched(Write write) {
    MemoryImage img(std::vector<uint8_t>(kFileMinBytes, 0));
    Views v(img);
    write(v);
    size_t first = 0;
    size_t last = 0;
    for (size_t i = 0; i < img.bytes().size(); ++i) {
        if (img.bytes()[i] != 0) {
            if (first == 0) first = i + 1;
            last = i + 1;
        }
    }
    return {first, last};
}

TEST(DataFile, EachViewAddressesItsBytes) {
    // 1.1 has no zero byte, so every byte a write covers shows.
    constexpr float x = 1.1f;
    ScoreRecord all{x, x, x, x, x, x, x, x, x};
    struct Case {
        const char* what;
        std::pair<size_t, size_t> range;
        std::pair<size_t, size_t> expected;
    } cases[] = {
        {"settings field 0", touched([&](Views& v) { v.setSettingsField(0, x); }), {2, 5}},
        {"abort counter",
         touched([&](Views& v) { v.setSettingsField(kAbortCounter, x); }),
         {26, 29}},
        {"record 36", touched([&](Views& v) { v.setRecord(36, all); }), {1261, 1296}},
        {"record 80", touched([&](Views& v) { v.setRecord(80, all); }), {2845, 2880}},
        {"cell 1000", touched([&](Views& v) { v.setCell(1000, x); }), {3997, 4000}},
        {"cell 1501", touched([&](Views& v) { v.setCell(1501, x); }), {6001, 6004}},
        {"cell 1604", touched([&](Views& v) { v.setCell(1604, x); }), {6413, 6416}},
        {"participant line 1",
         touched([](Views& v) { v.setParticipantLine(0, std::string(33, 'X')); }),
         {8001, 8033}},
        {"participant line 5",
         touched([](Views& v) { v.setParticipantLine(4, std::string(33, 'X')); }),
         {8133, 8165}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.range, c.expected) << c.what;
}

TEST(DataFile, NumbersAreLittleEndianSingles) {
    MemoryImage img(std::vector<uint8_t>(kFileMinBytes, 0));
    Views v(img);
    v.setSettingsField(kRunGuard, -1);
    v.setCell(1601, 20);
    const auto& b = img.bytes();
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 21, b.begin() + 25),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0xBF}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 6400, b.begin() + 6404),
              (std::vector<uint8_t>{0x00, 0x00, 0xA0, 0x41}));
    EXPECT_EQ(v.settingsField(kRunGuard), -1.0f);
    EXPECT_EQ(v.cell(1601), 20.0f);
}

TEST(DataFile, FreshFileHoldsWhatTheProgramReliesOn) {
    auto bytes = freshFile();
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kFileMinBytes));
    MemoryImage img(bytes);
    Views v(img);
    EXPECT_EQ(v.settingsField(kRunGuard), 0);
    EXPECT_EQ(v.settingsField(kAbortCounter), 0);
    float trials = v.settingsField(kTrials);
    EXPECT_TRUE(trials == 20 || trials == 30 || trials == 40);
    EXPECT_LE(v.settingsField(kOutsideColour), 23);
    EXPECT_LE(v.settingsField(kTargetColour), 8);
    for (int n = 36; n <= 80; ++n) EXPECT_EQ(v.record(n).score, -1) << "record " << n;
    for (int c = 1501; c <= 1520; ++c) EXPECT_EQ(v.cell(c), -1) << "cell " << c;
    for (int base : {1000, 1050, 1200, 1250, 1400, 1450}) EXPECT_EQ(v.cell(base + 7), 0);
    for (int c = 1601; c <= 1604; ++c) EXPECT_EQ(v.cell(c), 0);
    EXPECT_EQ(v.participantLine(0), std::string(33, '\0'));
    EXPECT_EQ(bytes[0], 0) << "byte 1 is never written";
}

TEST(DataFile, PlacesPerTrialsCountAndMode) {
    EXPECT_EQ(listBase(20), 36);
    EXPECT_EQ(listBase(30), 51);
    EXPECT_EQ(listBase(40), 66);
    EXPECT_EQ(frequencyBase(30, 0), 1200);
    EXPECT_EQ(frequencyBase(30, 1), 1250);
    EXPECT_EQ(frequencyBase(40, 7), 1450) << "any mode but 0 is PK";
    EXPECT_EQ(lastFiveStart(20, 0), 1501);
    EXPECT_EQ(lastFiveStart(20, 1), 1506);
    EXPECT_EQ(lastFiveStart(30, 1), 1511);
    EXPECT_EQ(lastFiveStart(40, 0), 1516);
    for (double bad : {0.0, 25.0, -20.0, static_cast<double>(NAN)}) {
        EXPECT_THROW(listBase(bad), FatalError) << bad;
        EXPECT_THROW(frequencyBase(bad, 0), FatalError) << bad;
        EXPECT_THROW(lastFiveStart(bad, 0), FatalError) << bad;
    }
}

TEST(DataFile, ReadPastTheEndOfAShortFileNamesFileAndPosition) {
    MemoryImage img(std::vector<uint8_t>(8100, 0));
    Views v(img);
    try {
        v.participantLine(4);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "AUMI.DAT, byte 8133: unexpected end of file");
    }
}

}  // namespace
}  // namespace aumi::store
