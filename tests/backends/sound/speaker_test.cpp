// The speaker judged by its samples: frequency from zero crossings, length
// and start from where the signal is not silent.
#include "backends/sound/speaker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/sound/tone.h"
#include "support/env.h"

namespace aumi::platform {
namespace {

constexpr int kRate = 48000;
constexpr double kSamplesPerTick = kRate / 18.2;

struct Note {
    double hz;
    double ticks;
};

const std::vector<Note> kSoundOn = {{900, 0.4}};
const std::vector<Note> kHit = {{1800, 1}, {0, 1}, {1800, 1}};
const std::vector<Note> kMiss = {{127, 3}, {0, 1}, {80, 1}};

// A stretch of sound between silences.
struct Burst {
    size_t first;  // first sample
    size_t end;    // one past the last sample
    double hz;     // from the zero crossings
    float peak;
};

// Splits samples into bursts: a burst ends where at least `gap` samples in a
// row are silent.
std::vector<Burst> bursts(const std::vector<float>& s, float silence = 1e-6f, size_t gap = 16) {
    std::vector<Burst> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::fabs(s[i]) <= silence) ++i;
        if (i == s.size()) break;
        size_t first = i, last = i, quiet = 0;
        for (; i < s.size() && quiet < gap; ++i) {
            if (std::fabs(s[i]) > silence) {
                last = i;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        Burst b{first, last + 1, 0.0, 0.0f};
        // Crossing times by linear interpolation between samples of opposite sign.
        std::vector<double> crossings;
        for (size_t k = first; k < last; ++k) {
            float a = s[k], c = s[k + 1];
            b.peak = std::max(b.peak, std::fabs(a));
            if ((a < 0 && c > 0) || (a > 0 && c < 0)) crossings.push_back(k + a / (a - c));
        }
        if (crossings.size() >= 3)
            b.hz = (crossings.size() - 1) / 2.0 * kRate / (crossings.back() - crossings.front());
        out.push_back(b);
    }
    return out;
}

std::vector<float> renderNotes(const std::vector<Note>& notes, double seconds) {
    ToneRenderer r(kRate);
    for (auto n : notes) r.queue(n.hz, n.ticks);
    std::vector<float> s(static_cast<size_t>(seconds * kRate));
    r.render(s.data(), s.size());
    return s;
}

// Checks that the samples hold exactly the sounding notes, each where the
// ticks before it put it, for its own length, at its own pitch.
void expectNotes(const std::vector<float>& s, const std::vector<Note>& notes, size_t offset = 0,
                 double samplesTolerance = 2.0) {
    auto found = bursts(s);
    double at = 0;
    size_t k = 0;
    for (auto n : notes) {
        double start = offset + at * kSamplesPerTick;
        double len = n.ticks * kSamplesPerTick;
        at += n.ticks;
        if (n.hz == 0) continue;
        ASSERT_LT(k, found.size()) << "missing the " << n.hz << " Hz tone";
        const Burst& b = found[k++];
        SCOPED_TRACE(::testing::Message() << n.hz << " Hz for " << n.ticks << " ticks");
        EXPECT_NEAR(b.first, start, samplesTolerance);
        EXPECT_NEAR(b.end - b.first, len, samplesTolerance);
        EXPECT_NEAR(b.hz, n.hz, n.hz * 0.005);
        EXPECT_GT(b.peak, 0.8f * ToneRenderer::kLevel);
        EXPECT_LE(b.peak, 1.1f * ToneRenderer::kLevel);
    }
    EXPECT_EQ(k, found.size()) << "extra sound";
}

TEST(ToneRenderer, SoundsOfTheProgramHaveTheirPitchLengthAndRests) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
    };
    for (const Case& c : {Case{"sound on", kSoundOn}, Case{"hit", kHit}, Case{"miss", kMiss}}) {
        SCOPED_TRACE(c.name);
        expectNotes(renderNotes(c.notes, 0.5), c.notes);
    }
}

TEST(ToneRenderer, FadesInAndOutWithoutClicks) {
    auto s = renderNotes({{1800, 1}}, 0.1);
    // The first and last samples are near silence; full level is reached
    // within the ramp.
    auto b = bursts(s).at(0);
    EXPECT_LT(std::fabs(s[b.first]), 0.05f * ToneRenderer::kLevel);
    EXPECT_LT(std::fabs(s[b.end - 1]), 0.05f * ToneRenderer::kLevel);
    size_t ramp = static_cast<size_t>(ToneRenderer::kRampSeconds * kRate);
    float after = 0;
    for (size_t i = b.first + ramp; i < b.first + 2 * ramp; ++i) after = std::max(after, s[i]);
    EXPECT_NEAR(after, ToneRenderer::kLevel, 0.01f);
}

TEST(ToneRenderer, LongSeriesDoesNotDriftFromTheClock) {
    // 91 pairs of one tick of tone and one tick of rest: 10 s exactly. A tick
    // is 2637.36 samples; rounding each tone on its own would lose 65 samples.
    std::vector<Note> notes;
    for (int i = 0; i < 91; ++i) {
        notes.push_back({1800, 1});
        notes.push_back({0, 1});
    }
    expectNotes(renderNotes(notes, 10.1), notes, 0, 1.0);
}

TEST(ToneRenderer, QueueFollowsTheToneBeforeOrStartsNowWhenIdle) {
    ToneRenderer r(kRate);
    std::vector<float> s(kRate);
    r.queue(900, 2);
    size_t oneTick = static_cast<size_t>(kSamplesPerTick);
    r.render(s.data(), oneTick);
    r.queue(1800, 1);  // queued while the first plays: follows it
    r.render(s.data() + oneTick, 4 * oneTick);
    EXPECT_TRUE(r.idle());
    size_t later = 5 * oneTick;
    r.queue(127, 1);  // queued after silence: starts at once
    r.render(s.data() + later, s.size() - later);

    auto found = bursts(s);
    ASSERT_EQ(found.size(), 2u);  // 900 and 1800 run together into one burst
    EXPECT_NEAR(found[0].end, 3 * kSamplesPerTick, 2);
    EXPECT_NEAR(found[1].first, later, 1);
    EXPECT_NEAR(found[1].end - found[1].first, kSamplesPerTick, 2);
    EXPECT_NEAR(found[1].hz, 127, 127 * 0.005);
}

TEST(ToneRenderer, ChunkSizesDoNotChangeTheOutput) {
    std::vector<Note> notes = kMiss;
    notes.insert(notes.end(), kHit.begin(), kHit.end());
    auto whole = renderNotes(notes, 0.7);
    for (size_t chunk : {1u, 7u, 1024u}) {
        ToneRenderer r(kRate);
        for (auto n : notes) r.queue(n.hz, n.ticks);
        std::vector<float> s(whole.size());
        for (size_t i = 0; i < s.size(); i += chunk)
            r.render(s.data() + i, std::min(chunk, s.size() - i));
        EXPECT_EQ(s, whole) << "chunks of " << chunk;
    }
}

TEST(ToneRenderer, BadValuesKeepTimingAndNeverSound) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ToneRenderer r(kRate);
    r.queue(900, nan);
    r.queue(900, -1);
    r.queue(900, 0);
    EXPECT_TRUE(r.idle()) << "a length that is no positive number queues nothing";
    // Frequencies that cannot sound are rests of their length.
    r.queue(nan, 1);
    r.queue(-50, 1);
    r.queue(30000, 1);
    r.queue(1800, 1);
    std::vector<float> s(kRate / 2);
    r.render(s.data(), s.size());
    expectNotes(s, {{0, 3}, {1800, 1}});
}

// --- The bell ---

TEST(BellSpeaker, RingsOncePerSoundHoweverSoonTheNextComes) {
    double now = 100.0;
    int rings = 0;
    BellSpeaker bell([&] { ++rings; }, [&] { return now; });
    for (auto n : kHit) bell.tone(n.hz, n.ticks);
    EXPECT_EQ(rings, 1) << "three tones of one sound";
    // Guesses 0.2 s apart: each sound starts while the one before still
    // plays (a hit lasts 0.165 s, a miss 0.275 s), and each rings.
    for (int i = 0; i < 9; ++i) {
        now += 0.2;
        for (auto n : (i % 2 ? kHit : kMiss)) bell.tone(n.hz, n.ticks);
    }
    EXPECT_EQ(rings, 10);
    // Guesses typed ahead: their sounds are queued in the same instant.
    now += 1.0;
    for (const auto* sound : {&kHit, &kMiss, &kHit, &kSoundOn, &kSoundOn})
        for (auto n : *sound) bell.tone(n.hz, n.ticks);
    EXPECT_EQ(rings, 15);
    now += 1.0;
    bell.tone(0, 1);
    EXPECT_EQ(rings, 15) << "a rest is silent";
    bell.tone(900, 0.4);
    EXPECT_EQ(rings, 16) << "a sound that begins with a rest rings at its first tone";
    now += 0.5;
    bell.tone(900, 0);
    EXPECT_EQ(rings, 16) << "a tone of no length is no sound";
}

// --- The factory, with the real SDL ---

using aumi::testing::EnvVar;

std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> s(bytes.size() / sizeof(float));
    std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
    return s;
}

class SpeakerFactory : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/aumi-speaker-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        disk_ = dir_ + "/out.raw";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string dir_, disk_;
    EnvVar sshConnection_{"SSH_CONNECTION", nullptr};
    EnvVar sshTty_{"SSH_TTY", nullptr};
};

// Polls until the condition holds; false after ten seconds.
template <typename Pred>
bool eventually(Pred pred) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(SpeakerFactory, SettingChoosesBetweenAudioBellAndSilence) {
    struct Case {
        const char* setting;
        const char* ssh;     // SSH_TTY, or nullptr
        const char* driver;  // SDL_AUDIODRIVER
        bool rings;
        bool writesAudio;
    };
    const Case cases[] = {
        {nullptr, nullptr, "disk", false, true},  // auto: the audio device
        {"on", "/dev/pts/3", "disk", false, true},
        {"auto", "/dev/pts/3", "disk", true, false},       // remote session
        {"auto", nullptr, "no-such-driver", true, false},  // no device
        {"on", nullptr, "no-such-driver", true, false},
        {"bell", nullptr, "disk", true, false},
        {" OFF ", nullptr, "disk", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.setting ? c.setting : "(unset)") << " ssh="
                                          << (c.ssh ? "yes" : "no") << " driver=" << c.driver);
        std::filesystem::remove(disk_);
        EnvVar tty("SSH_TTY", c.ssh);
        EnvVar driver("SDL_AUDIODRIVER", c.driver);
        EnvVar file("SDL_DISKAUDIOFILE", disk_.c_str());
        int rings = 0;
        {
            auto sp = makeSpeaker(c.setting, [&] { ++rings; });
            for (auto n : kHit) sp->tone(n.hz, n.ticks);
            // The device opens in the background; the disk driver makes its
            // file when it does.
            if (c.writesAudio) {
                EXPECT_TRUE(eventually([&] { return std::filesystem::exists(disk_); }));
            }
        }
        EXPECT_EQ(rings, c.rings ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(disk_), c.writesAudio);
    }
}

TEST_F(SpeakerFactory, PlaysThroughSdlAndReturnsAtOnce) {
    EnvVar driver("SDL_AUDIODRIVER", "disk");
    EnvVar file("SDL_DISKAUDIOFILE", disk_.c_str());
    int rings = 0;
    {
        auto sp = makeSpeaker("on", [&] { ++rings; });
        sp->prepare();  // SDL's audio starts in the background
        auto t0 = std::chrono::steady_clock::now();
        for (auto n : kMiss) sp->tone(n.hz, n.ticks);
        std::chrono::duration<double> queued = std::chrono::steady_clock::now() - t0;
        // The sound lasts 5 ticks (0.27 s); queueing does not wait for it.
        EXPECT_LT(queued.count(), 5 / 18.2);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    EXPECT_EQ(rings, 0);
    auto s = readFloats(disk_);
    auto found = bursts(s);
    ASSERT_FALSE(found.empty()) << s.size() << " samples written, all silent";
    // SDL may write a buffer of silence before the device runs: judge the
    // sound from its first sample on.
    expectNotes(s, kMiss, found[0].first);
}

TEST_F(SpeakerFactory, DeviceClosesAfterSilenceAndOpensForTheNextSound) {
    EnvVar driver("SDL_AUDIODRIVER", "disk");
    EnvVar file("SDL_DISKAUDIOFILE", disk_.c_str());
    int rings = 0;
    AudioSpeaker sp([&] { ++rings; }, 0.3);
    EXPECT_EQ(sp.status().opens, 0) << "nothing opens before the first sound";
    sp.prepare();
    ASSERT_TRUE(eventually([&] { return sp.status().ready; }));
    EXPECT_FALSE(sp.status().deviceOpen);

    for (auto n : kHit) sp.tone(n.hz, n.ticks);
    ASSERT_TRUE(eventually([&] { return sp.status().deviceOpen; }));
    // The sound plays (0.165 s), then after 0.3 s of silence the device closes.
    ASSERT_TRUE(eventually([&] { return !sp.status().deviceOpen; }));
    auto first = readFloats(disk_);  // the disk driver's file is closed too
    ASSERT_FALSE(bursts(first).empty());
    expectNotes(first, kHit, bursts(first)[0].first);

    for (auto n : kMiss) sp.tone(n.hz, n.ticks);
    ASSERT_TRUE(eventually([&] { return !sp.status().deviceOpen && sp.status().opens == 2; }));
    EXPECT_GE(sp.status().startDelay, 0.0);
    // The reopened device wrote the new sound, whole.
    auto second = readFloats(disk_);
    ASSERT_FALSE(bursts(second).empty());
    expectNotes(second, kMiss, bursts(second)[0].first);
    EXPECT_EQ(rings, 0);
}

// The threads of this process.
int threads() {
    int n = 0;
    for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// While no sound plays, only the speaker's own thread stays, asleep: SDL's
// audio system (whose ALSA driver watches for devices ten times a second)
// runs only while the device is open.
TEST_F(SpeakerFactory, NoThreadOfSdlStaysWhileQuiet) {
    for (const char* name : {"alsa", "disk"}) {
        SCOPED_TRACE(name);
        EnvVar driver("SDL_AUDIODRIVER", name);
        EnvVar file("SDL_DISKAUDIOFILE", disk_.c_str());
        const int before = threads();
        AudioSpeaker sp([] {}, 0.2);
        sp.prepare();
        // ALSA may find no audio system at all here: the bell, no thread.
        ASSERT_TRUE(eventually([&] { return sp.status().tried; }));
        if (!sp.status().ready) continue;
        EXPECT_EQ(threads(), before + 1);
        for (auto n : kHit) sp.tone(n.hz, n.ticks);
        if (std::string(name) == "disk") {
            ASSERT_TRUE(eventually([&] { return sp.status().opens == 1; }));
            EXPECT_GT(threads(), before + 1) << "SDL's audio thread plays the sound";
            ASSERT_TRUE(eventually([&] { return !sp.status().deviceOpen; }));
        }
        // A device that did not open leaves the bell, and no thread of SDL.
        EXPECT_TRUE(eventually([&] { return threads() <= before + 1; }));
    }
}

}  // namespace
}  // namespace aumi::platform
