// When an empty key poll may sleep, and for how long. Both backends follow
// the same rule, so the headless tests show what the terminal does.
#pragma once

namespace aumi::platform {

class PollPacing {
  public:
    enum class Wait {
        kNone,  // go on at once
        kTick,  // sleep until a key or the next clock tick
        kKey,   // a pure key wait: sleep until a key (or a signal) comes
    };

    // The program read the clock.
    void clockRead() { clockRead_ = true; }
    // A poll gave a key.
    void keyRead() { afterKey_ = true; }

    // An empty poll. screenChanged: the screen has changed since the poll
    // before. The first empty poll after a key goes on at once, so the key's
    // result shows without waiting. After that, a loop that has neither read
    // the clock nor changed the screen since the last empty poll can change
    // nothing until a key comes: it waits for the key. Any other loop keeps
    // the clock's tick.
    Wait emptyPoll(bool screenChanged) {
        Wait w = Wait::kTick;
        if (afterKey_) {
            w = Wait::kNone;
        } else if (!clockRead_ && !screenChanged) {
            w = Wait::kKey;
        }
        afterKey_ = false;
        clockRead_ = false;
        return w;
    }

  private:
    bool afterKey_ = false;
    bool clockRead_ = false;
};

}  // namespace aumi::platform
