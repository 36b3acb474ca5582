#include "platform/speaker.h"

namespace aumi::platform {

namespace {

class SilentSpeaker : public Speaker {
public:
    void tone(double, double) override {}
};

}  // namespace

std::unique_ptr<Speaker> makeSpeaker(const char* setting, std::function<void()> bell) {
    (void)setting;
    (void)bell;
    return std::make_unique<SilentSpeaker>();
}

}  // namespace aumi::platform
