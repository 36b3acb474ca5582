// libFuzzer target: arbitrary terminal bytes through the key decoder, whole
// and cut into reads of every size from 1 to 16 bytes (the first byte of the
// input picks the size). Whatever the bytes, the decoder must return keys
// that are keys (never "no key", never the NUL that would read as an
// extended key's prefix), and a sequence that arrives in pieces must give
// the keys it gives in one read. Sequences longer than the decoder waits for
// are dropped where the limit falls, so the comparison covers inputs shorter
// than that limit; a crash, a hang or a sanitizer report is a fault on any
// input.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keydecode.h"

using aumi::platform::Key;
using aumi::platform::KeyDecoder;

namespace {

// The longest control sequence the decoder waits for before dropping it.
constexpr size_t kLongestWaitedFor = 256;

void checkKeys(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        if (k.none() || k.character() == '\0') __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::vector<Key> whole = KeyDecoder::decodeAll(bytes);
    checkKeys(whole);

    KeyDecoder decoder;
    std::vector<Key> pieces;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        for (const Key& k : decoder.feed(bytes.substr(at, piece))) pieces.push_back(k);
    }
    for (const Key& k : decoder.expire()) pieces.push_back(k);
    if (decoder.pending()) __builtin_trap();
    checkKeys(pieces);
    if (bytes.size() < kLongestWaitedFor && pieces != whole) __builtin_trap();
    return 0;
}
