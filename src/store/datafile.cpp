/*
 * Implements AUMI.DAT's byte map: a little-endian float codec, place lookups by trials count and
 * mode, an in-memory image, and Views that turn 1-based positions into 0-based offsets on whatever
 * ByteIO they hold. DataFile hands its Views base itself, so typed accesses reach the open file,
 * while freshFile builds a default image through the same Views.
 */
#include "store/datafile.h"

#include <bit>
#include <cstring>

#include "core/error.h"

namespace aumi::store {

// Bytes go least significant first whatever the host's order; getFloat reverses this exactly, so a
// round trip keeps the float's bit pattern.
void putFloat(uint8_t* p, float v) {
    auto u = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

float getFloat(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return std::bit_cast<float>(u);
}

// Exact float comparison: a trials count such as 25 or 20.5 matches no branch and reaches
// throwBadValue.
int listBase(double trials) {
    if (trials == 20) return 36;
    if (trials == 30) return 51;
    if (trials == 40) return 66;
    throwBadValue("the trials per run", trials);
}

int frequencyBase(double trials, double mode) {
    bool esp = mode == 0;
    if (trials == 20) return esp ? 1000 : 1050;
    if (trials == 30) return esp ? 1200 : 1250;
    if (trials == 40) return esp ? 1400 : 1450;
    throwBadValue("the trials per run", trials);
}

// At 30 and 40 trials the mode is not consulted, so ESP and PK share one last-five list; at 20
// they start five cells apart.
int lastFiveStart(double trials, double mode) {
    if (trials == 20) return mode == 0 ? 1501 : 1506;
    if (trials == 30) return 1511;
    if (trials == 40) return 1516;
    throwBadValue("the trials per run", trials);
}

int listBase(Trials trials) {
    return listBase(count(trials));
}

int frequencyBase(Trials trials, Mode mode) {
    // Every mode other than kEsp becomes 1, the PK side of the numeric overload.
    return frequencyBase(count(trials), mode == Mode::kEsp ? 0 : 1);
}

int lastFiveStart(Trials trials, Mode mode) {
    return lastFiveStart(count(trials), mode == Mode::kEsp ? 0 : 1);
}

void MemoryImage::read(uint64_t offset, void* buf, size_t n) {
    // The error names the 1-based first byte asked for: offset 8164 with n 4 on 8165 bytes reports
    // byte 8165.
    if (offset + n > bytes_.size()) throwFileError(name_, offset + 1, "unexpected end of file");
    std::memcpy(buf, bytes_.data() + offset, n);
}

void MemoryImage::write(uint64_t offset, const void* buf, size_t n) {
    // A write past the end grows the image, zero-filling any gap before it.
    if (offset + n > bytes_.size()) bytes_.resize(offset + n, 0);
    std::memcpy(bytes_.data() + offset, buf, n);
}

float Views::readFloat(uint64_t position1) {
    uint8_t b[4];
    io_.read(position1 - 1, b, 4);
    return getFloat(b);
}

void Views::writeFloat(uint64_t position1, float v) {
    uint8_t b[4];
    putFloat(b, v);
    io_.write(position1 - 1, b, 4);
}

float Views::settingsField(int k) {
    return readFloat(static_cast<uint64_t>(settingsPosition(k)));
}

void Views::setSettingsField(int k, float v) {
    writeFloat(static_cast<uint64_t>(settingsPosition(k)), v);
}

void Views::setSettingsFields(int k, std::initializer_list<float> values) {
    std::vector<uint8_t> b(4 * values.size());
    size_t i = 0;
    for (float v : values) putFloat(b.data() + 4 * i++, v);
    io_.write(static_cast<uint64_t>(settingsPosition(k) - 1), b.data(), b.size());
}

ScoreRecord Views::record(int n) {
    uint8_t b[kRecordBytes];
    // Record n starts at byte 36(n-1)+1, so record 36 spans bytes 1261 to 1296.
    io_.read(static_cast<uint64_t>(kRecordBytes) * static_cast<uint64_t>(n - 1), b, kRecordBytes);
    ScoreRecord r;
    float* f[] = {&r.score,         &r.year,         &r.month,     &r.day,      &r.mode,
                  &r.outsideColour, &r.targetColour, &r.soundFlag, &r.runNumber};
    for (int i = 0; i < 9; ++i) *f[i] = getFloat(b + 4 * i);
    return r;
}

void Views::setRecord(int n, const ScoreRecord& r) {
    uint8_t b[kRecordBytes];
    const float f[] = {r.score,         r.year,         r.month,     r.day,      r.mode,
                       r.outsideColour, r.targetColour, r.soundFlag, r.runNumber};
    for (int i = 0; i < 9; ++i) putFloat(b + 4 * i, f[i]);
    io_.write(static_cast<uint64_t>(kRecordBytes) * static_cast<uint64_t>(n - 1), b, kRecordBytes);
}

float Views::cell(int n) {
    // Cell n covers bytes 4(n-1)+1 to 4n; cell 1501 is bytes 6001 to 6004.
    return readFloat(static_cast<uint64_t>(kCellBytes) * (n - 1) + 1);
}

void Views::setCell(int n, float v) {
    writeFloat(static_cast<uint64_t>(kCellBytes) * (n - 1) + 1, v);
}

std::string Views::participantLine(int i) {
    std::string s(kParticipantLineBytes, '\0');
    io_.read(static_cast<uint64_t>(participantPosition(i) - 1), s.data(), s.size());
    return s;
}

void Views::setParticipantLine(int i, const std::string& line33) {
    std::string s = line33;
    // Padding or truncating to 33 bytes keeps each write within its own line.
    s.resize(kParticipantLineBytes, ' ');
    io_.write(static_cast<uint64_t>(participantPosition(i) - 1), s.data(), s.size());
}

DataFile::DataFile(std::unique_ptr<platform::File> file)
    : Views(static_cast<ByteIO&>(*this)), file_(std::move(file)) {}

std::vector<uint8_t> freshFile() {
    // Everything starts zero, so counts, participant lines and free areas need no writes; only
    // settings, records 36 to 80 and cells 1501 to 1520 are set.
    MemoryImage img(std::vector<uint8_t>(kFileMinBytes, 0));
    Views v(img);
    const float settings[] = {15, 7, 1, 0, 20, 0, 0};
    for (int k = 0; k < 7; ++k) v.setSettingsField(k, settings[k]);
    for (int n = 36; n <= 80; ++n) v.setRecord(n, ScoreRecord{});
    for (int c = 1501; c <= 1520; ++c) v.setCell(c, -1);
    return img.bytes();
}

}  // namespace aumi::store
