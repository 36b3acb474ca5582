// A file of the store's layer that calls up into the review. Built into a
// library that links what the store's library links, and linked whole into
// a program, it must fail with an undefined reference: the libraries hold
// each layer to the ones below it.
#include "review/stats.h"

namespace aumi::store {

review::TrialStats linkProbe(Views& dat) {
    return review::trialStats(dat, 0, 20);
}

}  // namespace aumi::store
