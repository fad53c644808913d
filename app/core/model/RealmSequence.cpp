/*
 * Describes a saved sequence to the store and reads its step list back out as rows, as a total
 * duration, or as new SequenceStep objects. Each reader walks steps() in list order, so every
 * result keeps the order the steps were stored in. deleteFromStore needs the sequence to belong to
 * a store and passes the deletion to it with the DeleteListMembers rule.
 */
#include "app/core/model/RealmSequence.h"

#include "app/core/model/SequenceStep.h"
#include "platform/store/Store.h"

const ObjectSchema& RealmSequence::objectSchema()
{
    static const ObjectSchema schema = ObjectSchema::make<RealmSequence>("RealmSequence",
        {
            PropertySchema::int64("functionType"),
            PropertySchema::date("creationDate"),
            PropertySchema::string("userCreatedTitle"),
            PropertySchema::int64("displayNumber"),
            PropertySchema::list("realmSteps", "RealmSequenceStep"),
        });
    return schema;
}

RealmSequence::RealmSequence()
    : StoredObject(objectSchema())
{
}

std::shared_ptr<RealmSequence> RealmSequence::create()
{
    return std::shared_ptr<RealmSequence>(new RealmSequence);
}

StoredList<RealmSequenceStep> RealmSequence::steps() const
{
    // The list view needs a non-const owner; reading through it changes nothing.
    return const_cast<RealmSequence*>(this)->realmSteps();
}

double RealmSequence::totalDuration() const
{
    // An empty step list gives a total of 0.
    double total = 0;
    for (const auto& step : steps())
        total += step->duration();
    return total;
}

std::vector<StoredSequenceStepRow> RealmSequence::sequenceStepRows() const
{
    std::vector<StoredSequenceStepRow> rows;
    for (const auto& step : steps())
        rows.push_back(step->row());
    return rows;
}

std::vector<std::shared_ptr<SequenceStep>> RealmSequence::sequenceStepsFromRealmSteps() const
{
    std::vector<std::shared_ptr<SequenceStep>> sequenceSteps;
    for (const auto& step : steps())
        sequenceSteps.push_back(step->sequenceStep());
    return sequenceSteps;
}

ErrorOr<void> RealmSequence::deleteFromStore()
{
    // A record never added to a store has no handle. It is refused with an InvalidObject error
    // instead of being deleted.
    if (!store())
        return storeError(StoreErrorCode::InvalidObject, "The sequence is not stored.");
    return store()->deleteObject(shared_from_this(), DeleteRule::DeleteListMembers);
}
