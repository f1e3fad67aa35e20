#include "acquisition/HistorySaver.h"

namespace ondara::acquisition {

kj::Promise<void> HistorySaver::whenLastDone() {
    if (last_ == nullptr) {
        return kj::READY_NOW;
    }
    // A save that failed is still a save that is over.
    return last_->saved.addBranch().then([](bool) {}, [](kj::Exception&&) {});
}

kj::Promise<bool> HistorySaver::save() {
    if (last_ != nullptr && !last_->started) {
        return last_->saved.addBranch();
    }
    auto turn = whenLastDone().then([this]() -> kj::Promise<void> {
        KJ_IF_MAYBE (start, lastStart_) {
            if (timer_.now() < *start + spacing_) {
                return timer_.atTime(*start + spacing_);
            }
        }
        return kj::READY_NOW;
    });
    return startAfter(kj::mv(turn), std::make_shared<Round>());
}

kj::Promise<bool> HistorySaver::saveAtOnce() {
    return startAfter(whenLastDone(), std::make_shared<Round>());
}

kj::Promise<bool> HistorySaver::startAfter(kj::Promise<void> turn, std::shared_ptr<Round> round) {
    round->saved = turn.then([this, round] {
                           round->started = true;
                           lastStart_ = timer_.now();
                           return worker_.run<bool>(prepare_());
                       })
                       .fork();
    last_ = round;
    return round->saved.addBranch();
}

} // namespace ondara::acquisition
