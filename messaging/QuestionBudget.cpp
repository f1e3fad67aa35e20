#include "messaging/QuestionBudget.h"

#include <algorithm>
#include <cmath>

QuestionBudget::QuestionBudget(kj::Timer& timer, double perSecond, double burst)
    : timer_(timer), perSecond_(perSecond), burst_(burst), left_(burst), refilledAt_(timer.now()) {}

void QuestionBudget::refill() {
    const kj::TimePoint now = timer_.now();
    const double seconds = double((now - refilledAt_) / kj::NANOSECONDS) / 1e9;
    left_ = std::min(burst_, left_ + seconds * perSecond_);
    refilledAt_ = now;
}

bool QuestionBudget::allows() {
    refill();
    return left_ >= 1.0;
}

kj::TimePoint QuestionBudget::nextAllowed() {
    refill();
    if (left_ >= 1.0) {
        return refilledAt_;
    }
    const double seconds = (1.0 - left_) / perSecond_;
    return refilledAt_ + int64_t(std::ceil(seconds * 1e9)) * kj::NANOSECONDS;
}

void QuestionBudget::spend() {
    refill();
    left_ -= 1.0;
}

bool QuestionBudget::isFull() {
    refill();
    return left_ >= burst_;
}
