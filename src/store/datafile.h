// AUMI.DAT: the one module that knows its byte map. Three views over one
// file: byte positions (settings block, participant details), 36-byte score
// records and 4-byte score cells, all 1-based, every number an IEEE-754
// single stored little-endian.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "platform/platform.h"

namespace aumi::store {

inline const std::string kDataFileName = "AUMI.DAT";

// Settings block fields (k = 0 to 6), at byte 2 + 4k.
enum SettingsField : int {
    kOutsideColour = 0,
    kTargetColour = 1,
    kSoundFlag = 2,
    kMode = 3,
    kTrials = 4,
    kRunGuard = 5,
    kAbortCounter = 6,
};
inline constexpr int kSettingsBase = 2;
inline constexpr int settingsPosition(int field) {
    return kSettingsBase + 4 * field;
}

inline constexpr int kRecordBytes = 36;
inline constexpr int kCellBytes = 4;
inline constexpr int kParticipantBase = 8001;
inline constexpr int kParticipantLineBytes = 33;
inline constexpr int kParticipantLines = 5;
inline constexpr int participantPosition(int line0) {
    return kParticipantBase + kParticipantLineBytes * line0;
}
inline constexpr int kFileMinBytes = 8165;

// Score lists: fifteen records per trials count, the top ten then the
// bottom five.
inline constexpr int kTopTen = 10;
inline constexpr int kBottomFive = 5;
// The places by stored numbers, as the checks of the file's tables read
// them: a trials count other than 20, 30 or 40 is the run-time error report,
// and a mode of 0 is ESP, any other PK.
int listBase(double trials);  // 36, 51, 66
// Frequency table base cell for a trials count and mode.
int frequencyBase(double trials, double mode);
// Last-five list start cell.
int lastFiveStart(double trials, double mode);
// The same places for the typed settings.
int listBase(Trials trials);
int frequencyBase(Trials trials, Mode mode);
int lastFiveStart(Trials trials, Mode mode);
inline constexpr int kLastFiveLen = 5;
inline constexpr int kHitsEsp = 1601;
inline constexpr int kTrialsEsp = 1602;
inline constexpr int kHitsPk = 1603;
inline constexpr int kTrialsPk = 1604;

struct ScoreRecord {
    float score = -1;
    float year = 0;
    float month = 0;
    float day = 0;
    float mode = 0;
    float outsideColour = 0;
    float targetColour = 0;
    float soundFlag = 0;
    float runNumber = 0;
    bool operator==(const ScoreRecord&) const = default;
};

// Byte access underneath the three views: the open file, or an in-memory
// image of it (a save is built in memory and then replaces the file whole).
class ByteIO {
  public:
    virtual ~ByteIO() = default;
    virtual void read(uint64_t offset, void* buf, size_t n) = 0;
    virtual void write(uint64_t offset, const void* buf, size_t n) = 0;
};

class MemoryImage : public ByteIO {
  public:
    explicit MemoryImage(std::vector<uint8_t> bytes, std::string name = kDataFileName)
        : bytes_(std::move(bytes)), name_(std::move(name)) {}
    void read(uint64_t offset, void* buf, size_t n) override;
    void write(uint64_t offset, const void* buf, size_t n) override;
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    std::string name_;
};

// The byte map in memory, remembering every write in its order: a save is
// built on one, and its log is what a write in place replays.
class RecordingImage : public ByteIO {
  public:
    explicit RecordingImage(std::vector<uint8_t> bytes) : image_(std::move(bytes)) {}
    void read(uint64_t offset, void* buf, size_t n) override { image_.read(offset, buf, n); }
    void write(uint64_t offset, const void* buf, size_t n) override {
        image_.write(offset, buf, n);
        const auto* p = static_cast<const uint8_t*>(buf);
        log.push_back({offset, std::vector<uint8_t>(p, p + n)});
    }
    const std::vector<uint8_t>& bytes() const { return image_.bytes(); }
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> log;

  private:
    MemoryImage image_;
};

// Typed access by the positions of the byte map.
class Views {
  public:
    explicit Views(ByteIO& io) : io_(io) {}

    float settingsField(int k);
    void setSettingsField(int k, float v);
    // Fields k, k+1, ... in one write (adjacent fields that must change
    // together, such as the run guard and the abort counter).
    void setSettingsFields(int k, std::initializer_list<float> values);
    ScoreRecord record(int n);
    void setRecord(int n, const ScoreRecord& r);
    float cell(int n);
    void setCell(int n, float v);
    // The 33 bytes of participant line i (0 to 4), exactly as stored.
    std::string participantLine(int i);
    void setParticipantLine(int i, const std::string& line33);

    float readFloat(uint64_t position1);
    void writeFloat(uint64_t position1, float v);

  private:
    ByteIO& io_;
};

// AUMI.DAT opened for the whole run of the program.
class DataFile : public ByteIO, public Views {
  public:
    explicit DataFile(std::unique_ptr<platform::File> file);

    void read(uint64_t offset, void* buf, size_t n) override { file_->read(offset, buf, n); }
    void write(uint64_t offset, const void* buf, size_t n) override {
        file_->write(offset, buf, n);
    }
    // Makes the byte-access writes reach the disk.
    void makeDurable() { file_->makeDurable(); }
    // Before a write: the name AUMI.DAT must still lead to this file (see
    // platform::File::followName); kMoved when it is another file now, whose
    // contents the caller reads afresh.
    platform::File::NameCheck followName() { return file_->followName(); }
    platform::File& file() { return *file_; }

  private:
    std::unique_ptr<platform::File> file_;
};

// The bytes of a fresh AUMI.DAT: valid settings (outside colour 15, target
// area colour 7, sound on, ESP, 20 trials), run guard and abort counter 0,
// every score slot and last-five cell -1, every count 0, participant details
// blank (NUL bytes), free areas zero.
std::vector<uint8_t> freshFile();

// Little-endian single-precision helpers.
void putFloat(uint8_t* p, float v);
float getFloat(const uint8_t* p);

}  // namespace aumi::store
