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
    // The loop changes the screen at every tick whatever the keys, without
    // reading the clock: its next empty poll keeps the tick.
    void tickWanted() { tickWanted_ = true; }

    // An empty poll. screenChanged: the screen has changed since the poll
    // before. The first empty poll after a key goes on at once, so the key's
    // result shows without waiting. After that, a loop that has neither read
    // the clock, nor changed the screen, nor asked for the tick since the
    // last empty poll can change nothing until a key comes: it waits for the
    // key. Any other loop keeps the clock's tick.
    Wait emptyPoll(bool screenChanged) {
        Wait w = Wait::kTick;
        if (afterKey_) {
            w = Wait::kNone;
        } else if (!clockRead_ && !screenChanged && !tickWanted_) {
            w = Wait::kKey;
        }
        afterKey_ = false;
        clockRead_ = false;
        tickWanted_ = false;
        return w;
    }

  private:
    bool afterKey_ = false;
    bool clockRead_ = false;
    bool tickWanted_ = false;
};

}  // namespace aumi::platform
