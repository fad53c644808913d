#pragma once
// RealmSequence: a saved automation sequence of one camera function — when it
// was saved, the title the user typed, its number in the saved list, and its
// steps in order.  Deleting one through `deleteFromStore` takes its steps and
// their marks with it, so no orphan rows are left behind.
//
// Threading: see StoredObject — a stored row belongs to its handle's thread.

#include "app/core/model/FunctionTypes.h"
#include "app/core/model/RealmSequenceStep.h"
#include "app/core/model/StoredSequenceStepRow.h"
#include "platform/store/StoredObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class SequenceStep;

class RealmSequence final : public StoredObject {
public:
    enum : size_t { FunctionType_, CreationDate, UserCreatedTitle, DisplayNumber, RealmSteps };

    static const ObjectSchema& objectSchema();
    static std::shared_ptr<RealmSequence> create();

    FunctionType functionType() const { return static_cast<FunctionType>(integerValue(FunctionType_)); }
    void setFunctionType(FunctionType type) { setInteger(FunctionType_, static_cast<std::int64_t>(type)); }
    std::optional<Date> creationDate() const { return dateValue(CreationDate); }
    void setCreationDate(std::optional<Date> date) { setDate(CreationDate, date); }
    std::optional<std::string> userCreatedTitle() const { return stringValue(UserCreatedTitle); }
    void setUserCreatedTitle(std::optional<std::string> title) { setString(UserCreatedTitle, std::move(title)); }
    std::int64_t displayNumber() const { return integerValue(DisplayNumber); }
    void setDisplayNumber(std::int64_t number) { setInteger(DisplayNumber, number); }
    StoredList<RealmSequenceStep> realmSteps() { return listValue<RealmSequenceStep>(RealmSteps); }

    // The steps' durations added up, in seconds.
    double totalDuration() const;
    std::vector<StoredSequenceStepRow> sequenceStepRows() const;
    // One new step per stored step, in list order.
    std::vector<std::shared_ptr<SequenceStep>> sequenceStepsFromRealmSteps() const;

    // Deletes this sequence, its steps and their marks; inside a write transaction.
    ErrorOr<void> deleteFromStore();

private:
    RealmSequence();
    StoredList<RealmSequenceStep> steps() const;
};
