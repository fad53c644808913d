/*
 * Runs the review prompt's states and sends each step to analytics as a "call to review" event
 * with an "event type". beginCallToReview starts at state 1, the button handlers move to 2 or 3 or
 * return the action to take, and endCallToReview records the outcome in the user statistics and
 * returns to 0.
 */
#include "app/library/CallToReviewPrompt.h"

#include "app/services/AnalyticsLogger.h"
#include "app/services/UserStats.h"
#include "platform/foundation/Strings.h"

namespace {

void sendEvent(const char* type)
{
    AnalyticsLogger::logEventWithName("call to review", { { "event type", Value(type) } });
}

}

CallToReviewPrompt::CallToReviewPrompt(std::function<std::shared_ptr<UserStats>()> stats)
    : m_stats(std::move(stats))
{
}

// States 0 and 1 share the opening titles, so an ended prompt already shows them again. Only the
// answers (2 and 3) send an event here. A state above 3 is stored but keeps the titles it had.
void CallToReviewPrompt::setCtrState(unsigned state)
{
    m_state = state;
    switch (state) {
    case 0:
    case 1:
        m_titles = { Strings::localized("Love it"), Strings::localized("Not really") };
        break;
    case 2:
        m_titles = { Strings::localized("Write review"), Strings::localized("Not now") };
        sendEvent("ctr love it");
        break;
    case 3:
        m_titles = { Strings::localized("Let us know"), Strings::localized("Not now") };
        sendEvent("ctr hate it");
        break;
    default:
        break;
    }
}

// A running prompt keeps its state, so the answer given so far is not lost. Only a fresh start
// sends "ctr show".
bool CallToReviewPrompt::beginCallToReview()
{
    if (isRunning())
        return false;
    sendEvent("ctr show");
    setCtrState(1);
    return true;
}

// In states 0 and 1 the left button is the yes, which moves to the review question and asks the
// library for nothing yet.
CallToReviewPrompt::Action CallToReviewPrompt::ctrLeftButtonTapped()
{
    switch (m_state) {
    case 0:
    case 1:
        setCtrState(2);
        return Action::None;
    case 2:
        return Action::RedirectToAppStore;
    case 3:
        return Action::ShowFeedbackForm;
    default:
        return Action::None;
    }
}

CallToReviewPrompt::Action CallToReviewPrompt::ctrRightButtonTapped()
{
    switch (m_state) {
    case 0:
    case 1:
        setCtrState(3);
        return Action::None;
    case 2:
    case 3:
        return Action::End;
    default:
        return Action::None;
    }
}

// The event and the statistics flag follow the state: state 2 records a review given or refused,
// state 3 feedback given or refused. State 1, ended before any answer, records nothing but still
// stops.
bool CallToReviewPrompt::endCallToReview(bool completed)
{
    if (m_state == 0)
        return false;
    // m_stats may be empty, or may answer no statistics; the events are sent either way.
    auto stats = m_stats ? m_stats() : nullptr;
    if (m_state == 2) {
        sendEvent(completed ? "ctr review" : "ctr love not now");
        if (stats)
            completed ? stats->setCompletedPositiveCallToReview(true) : stats->setRejectedPositiveCallToReview(true);
    } else if (m_state == 3) {
        sendEvent(completed ? "ctr feedback" : "ctr hate not now");
        if (stats)
            completed ? stats->setCompletedNegativeCallToReview(true) : stats->setRejectedNegativeCallToReview(true);
    }
    setCtrState(0);
    return true;
}

// Deleting the placeholder is recorded whether or not a prompt was running, and it leaves the
// state unchanged.
void CallToReviewPrompt::placeholderDeleted()
{
    if (auto stats = m_stats ? m_stats() : nullptr)
        stats->setDeletedCallToReview(true);
    sendEvent("ctr delete");
}
