#pragma once

#include <kj/timer.h>

// How many questions the peers of one address may ask: a bucket of
// `burst` questions that refills at `perSecond`, shared by all connections
// from that address, so that reconnecting gives nothing back. A monitor asks
// a question per poll, and a few per sensor when it starts.
class QuestionBudget {
  public:
    QuestionBudget(kj::Timer& timer, double perSecond, double burst);

    // Whether a question may be asked now.
    bool allows();
    // When the next question may be asked.
    kj::TimePoint nextAllowed();
    void spend();
    // Full again: as good as a fresh one.
    bool isFull();

  private:
    void refill();

    kj::Timer& timer_;
    const double perSecond_;
    const double burst_;
    double left_;
    kj::TimePoint refilledAt_;
};
