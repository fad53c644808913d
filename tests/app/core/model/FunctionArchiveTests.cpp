/*
 * Tests the value types behind saved camera functions and their archiving. FunctionValues keeps
 * three numbers under several alias names. SequenceStep can be built from a stored row, and
 * FunctionStateArchive writes steps, memory-slot values, memory-slot markers and single values to
 * keyed archives and reads them back. The local helpers build steps, read an archive as a property
 * list, rewrite its objects, and list the class names it records. The malformed-archive tests
 * start from a valid archive and change one key, so each rejection can be traced to that single
 * edit. Count tests expect the limits to be enforced when reading, not when writing.
 */
#include "app/core/model/FunctionStateArchive.h"
#include "app/core/model/SequenceMarker.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace {

// Sets each field through its setter, so a test can give a step any number, type, duration, values
// and markers in one call.
std::shared_ptr<SequenceStep> step(long number, SequenceStepType type, double duration,
    std::shared_ptr<FunctionValues> values, std::vector<std::shared_ptr<Marker>> markers = {})
{
    auto s = SequenceStep::create();
    s->setStepNumber(number);
    s->setSequenceStepType(type);
    s->setDuration(duration);
    s->setFunctionValues(values);
    s->setMarkers(std::move(markers));
    return s;
}

// A read failure is recorded as a test failure, but an empty Value is still returned so the
// calling helper can go on.
Value plistOf(const Data& archive)
{
    auto read = PropertyList::read(archive);
    EXPECT_FALSE(read.isError());
    return read.isError() ? Value() : read.value();
}

// Rewrites every archived object that has `key` through `change`.
Data tampered(const Data& archive, const std::string& key, const std::function<void(Value&)>& change)
{
    Value plist = plistOf(archive);
    // objects is a separate array, so edits made to it only reach plist when it is set back below.
    ValueArray objects = plist["$objects"].toArray();
    for (auto& object : objects) {
        // Every dictionary object holding the key is changed, so a step archive with several
        // objects of one kind has all of them edited, and objects without the key are left as they
        // were.
        if (object.isDictionary() && object.contains(key))
            change(object);
    }
    plist.set("$objects", objects);
    // Written back as a binary property list, the same format the readers receive from the
    // archiver.
    auto written = PropertyList::write(plist, PropertyList::WriteOptions { PropertyList::Format::Binary, true });
    EXPECT_FALSE(written.isError());
    return written.isError() ? Data() : written.value();
}

// Collects the names listed under "$classes" across all archived objects. The expectations below
// show these lists hold each class's chain, for example Marker beside SequenceMarker and NSObject
// beside FunctionValues.
std::set<std::string> classNames(const Data& archive)
{
    std::set<std::string> names;
    Value plist = plistOf(archive);
    for (const auto& object : plist["$objects"].toArray()) {
        for (const auto& name : object["$classes"].toArray())
            names.insert(name.toString());
    }
    return names;
}

}

TEST(FunctionValues, AliasesEqualityAndCopies)
{
    // create takes value0, value1 and value2 in that order, and temperature reads value0, so it
    // gives 5000 until the zoom setter overwrites value0 with 2.
    auto values = FunctionValues::create(5000, 10, 0);
    values->setTint(-20);
    EXPECT_EQ(values->value1(), -20);
    EXPECT_EQ(values->temperature(), 5000);
    values->setExposureBias(0.5f);
    EXPECT_EQ(values->value2(), 0.5f);
    EXPECT_EQ(values->exposureISO(), -20);
    values->setZoomFactor(2);
    EXPECT_EQ(values->lensPosition(), 2);
    EXPECT_EQ(values->exposureDuration(), 2);

    // copy gives a distinct object that is equal by value, and changing one field of the copy
    // breaks that equality.
    auto copy = values->copy();
    EXPECT_NE(copy, values);
    EXPECT_TRUE(copy->isEqual(*values));
    copy->setValue2(0.25f);
    EXPECT_FALSE(copy->isEqual(*values));
    // The description prints all three values with six decimals, after the alias edits: value0 =
    // 2, value1 = -20, value2 = 0.5.
    EXPECT_NE(
        values->description().find("; value0 = 2.000000; value1 = -20.000000; value2 = 0.500000"), std::string::npos);
}

TEST(SequenceStep, TypeNamesRowsAndCopiedValues)
{
    // Types 1 to 5 have names, and both 6 and 0 fall outside them and read as "Unsupported".
    std::pair<long, const char*> names[] = { { 1, "Focus" }, { 2, "Exp" }, { 3, "WB" }, { 4, "Zoom" }, { 5, "Wait" },
        { 6, "Unsupported" }, { 0, "Unsupported" } };
    auto s = SequenceStep::create();
    for (auto [type, name] : names) {
        s->setSequenceStepType(SequenceStepType(type));
        EXPECT_EQ(s->sequenceStepTypeDisplayName(), name);
    }

    auto values = FunctionValues::create(1, 2, 3);
    s->setFunctionValues(values);
    values->setValue0(9);
    // setFunctionValues is expected to keep its own copy, so editing values afterwards leaves the
    // step's value0 at 1.
    EXPECT_EQ(s->functionValues()->value0(), 1);

    // Row fields in order: type 2 (Exposure), step number 3, duration 1.5, the three values, and
    // markers given as slider value then originY. The second marker therefore reads 0.6 and
    // 200.25.
    StoredSequenceStepRow row { 2, 3, 1.5, 0.1f, 0.2f, 0.3f, { { 0.4f, 120.5f }, { 0.6f, 200.25f } } };
    auto fromRow = SequenceStep::createWithRealmSequenceStep(row);
    EXPECT_EQ(fromRow->sequenceStepType(), SequenceStepType::Exposure);
    EXPECT_EQ(fromRow->stepNumber(), 3u);
    EXPECT_EQ(fromRow->duration(), 1.5);
    EXPECT_TRUE(fromRow->functionValues()->isEqual(*FunctionValues::create(0.1f, 0.2f, 0.3f)));
    ASSERT_EQ(fromRow->markers().size(), 2u);
    // Markers rebuilt from a row are expected to be SequenceMarkers, not plain Markers.
    EXPECT_TRUE(std::dynamic_pointer_cast<SequenceMarker>(fromRow->markers()[1]));
    EXPECT_EQ(fromRow->markers()[1]->originY(), 200.25);
    EXPECT_EQ(fromRow->markers()[1]->sliderValue(), 0.6f);
}

TEST(FunctionStateArchive, RoundTripsUnderTheRecordedClassNames)
{
    FunctionStateArchive::Steps steps {
        step(0, SequenceStepType::Focus, 2, FunctionValues::create(0.25f, 0, 0),
            { SequenceMarker::create(100.25, 0.25f), SequenceMarker::create(100.1, 0.75f) }),
        step(1, SequenceStepType::Wait, 0, FunctionValues::create()),
        step(2, SequenceStepType::WhiteBalance, 1.5, FunctionValues::create(5600, -3, 0)),
    };
    // Archiving is expected to record the class names SequenceStep, SequenceMarker, Marker and
    // FunctionValues, which the readers below depend on.
    auto archive = FunctionStateArchive::archiveSequenceSteps(steps);
    ASSERT_FALSE(archive.isError()) << archive.error().description();
    EXPECT_TRUE(classNames(*archive).count("SequenceStep"));
    EXPECT_TRUE(classNames(*archive).count("SequenceMarker"));
    EXPECT_TRUE(classNames(*archive).count("Marker"));
    EXPECT_TRUE(classNames(*archive).count("FunctionValues"));

    auto back = FunctionStateArchive::unarchiveSequenceSteps(*archive);
    ASSERT_FALSE(back.isError()) << back.error().description();
    ASSERT_EQ(back->size(), 3u);
    // Each step must come back with the same number, type, duration and equal values, in the same
    // order.
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ((*back)[i]->stepNumber(), steps[i]->stepNumber());
        EXPECT_EQ((*back)[i]->sequenceStepType(), steps[i]->sequenceStepType());
        EXPECT_EQ((*back)[i]->duration(), steps[i]->duration());
        EXPECT_TRUE((*back)[i]->functionValues()->isEqual(*steps[i]->functionValues()));
    }
    const auto& marks = (*back)[0]->markers();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SequenceMarker>(marks[0]));
    // 100.25 is exact in single precision; 100.1 loses what lies beyond it.
    EXPECT_EQ(marks[0]->originY(), 100.25);
    EXPECT_EQ(marks[1]->originY(), double(100.1f));
    EXPECT_EQ(marks[1]->sliderValue(), 0.75f);

    // Slot keys are digit strings, and the key set is kept: "1" and "3" come back and are looked
    // up by name.
    FunctionStateArchive::SlotValues slots { { "1", FunctionValues::create(0.5f, 100, 0) },
        { "3", FunctionValues::create(0.75f, 200, -1) } };
    auto slotArchive = FunctionStateArchive::archiveMemorySlotValues(slots);
    ASSERT_FALSE(slotArchive.isError());
    auto slotsBack = FunctionStateArchive::unarchiveMemorySlotValues(*slotArchive);
    ASSERT_FALSE(slotsBack.isError()) << slotsBack.error().description();
    ASSERT_EQ(slotsBack->size(), 2u);
    EXPECT_TRUE(slotsBack->at("3")->isEqual(*slots.at("3")));

    FunctionStateArchive::SlotMarkers slotMarks { { "1",
        { MemoryMarker::create(80.5, 0.1f, "1"), MemoryMarker::create(160.5, 0.9f, "1") } } };
    auto markArchive = FunctionStateArchive::archiveMemorySlotMarkers(slotMarks);
    ASSERT_FALSE(markArchive.isError());
    EXPECT_TRUE(classNames(*markArchive).count("MemoryMarker"));
    auto marksBack = FunctionStateArchive::unarchiveMemorySlotMarkers(*markArchive);
    ASSERT_FALSE(marksBack.isError()) << marksBack.error().description();
    ASSERT_EQ(marksBack->at("1").size(), 2u);
    EXPECT_EQ(marksBack->at("1")[1]->slotNumber(), "1");
    EXPECT_EQ(marksBack->at("1")[1]->originY(), 160.5);

    auto current = FunctionStateArchive::archiveFunctionValues(FunctionValues::create(0.01f, 400, 0.3f));
    ASSERT_FALSE(current.isError());
    // A single archived FunctionValues is expected to record exactly two class names, with no step
    // or marker classes.
    EXPECT_EQ(classNames(*current), (std::set<std::string> { "FunctionValues", "NSObject" }));
    auto currentBack = FunctionStateArchive::unarchiveFunctionValues(*current);
    ASSERT_FALSE(currentBack.isError());
    EXPECT_TRUE((*currentBack)->isEqual(*FunctionValues::create(0.01f, 400, 0.3f)));
}

TEST(FunctionStateArchive, MalformedArchivesReadAsErrors)
{
    // The valid archive every malformed case starts from: one Zoom step with one SequenceMarker.
    auto steps = FunctionStateArchive::archiveSequenceSteps(
        { step(0, SequenceStepType::Zoom, 3, FunctionValues::create(2, 0, 0), { SequenceMarker::create(40, 0.5f) }) });
    ASSERT_FALSE(steps.isError());
    // Builds a change that sets key to v, with both captured by value so each case keeps its own
    // pair.
    auto setTo = [](const char* key, Value v) { return [key, v](Value& object) { object.set(key, v); }; };
    struct Case {
        const char* title;
        Data archive;
    } cases[] = {
        { "step type 6", tampered(*steps, "SequenceStepTypeKey", setTo("SequenceStepTypeKey", 6)) },
        { "step type 0", tampered(*steps, "SequenceStepTypeKey", setTo("SequenceStepTypeKey", 0)) },
        { "negative duration", tampered(*steps, "DurationKey", setTo("DurationKey", -1.0)) },
        { "infinite duration",
            tampered(*steps, "DurationKey", setTo("DurationKey", std::numeric_limits<double>::infinity())) },
        { "NaN value", tampered(*steps, "FunctionValue0Key", setTo("FunctionValue0Key", std::nan(""))) },
        { "value beyond a float", tampered(*steps, "FunctionValue1Key", setTo("FunctionValue1Key", 1e300)) },
        { "negative step number", tampered(*steps, "SequenceStepKey", setTo("SequenceStepKey", -4)) },
        { "duration as text", tampered(*steps, "DurationKey", setTo("DurationKey", "3")) },
        { "marks not an array", tampered(*steps, "MarkersKey", setTo("MarkersKey", 7)) },
        { "a class of another name",
            tampered(*steps, "$classname",
                [](Value& object) {
                    // The marker keeps its SequenceMarker data but is renamed to its base class,
                    // which the step reader must refuse.
                    if (object["$classname"].toString() == "SequenceMarker")
                        object.set("$classname", "Marker");
                }) },
        { "garbage", Data { 'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3 } },
        { "empty", Data {} },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(FunctionStateArchive::unarchiveSequenceSteps(c.archive).isError()) << c.title;
    // The untouched archive reads cleanly, which shows each failure above comes from its edit.
    EXPECT_FALSE(FunctionStateArchive::unarchiveSequenceSteps(*steps).isError());

    // A root of the wrong shape is refused by every reader.
    auto values = FunctionStateArchive::archiveFunctionValues(FunctionValues::create());
    ASSERT_FALSE(values.isError());
    // A lone FunctionValues root fails the step, slot-value and slot-marker readers, and a step
    // array fails the values reader.
    EXPECT_TRUE(FunctionStateArchive::unarchiveSequenceSteps(*values).isError());
    EXPECT_TRUE(FunctionStateArchive::unarchiveMemorySlotValues(*values).isError());
    EXPECT_TRUE(FunctionStateArchive::unarchiveMemorySlotMarkers(*values).isError());
    EXPECT_TRUE(FunctionStateArchive::unarchiveFunctionValues(*steps).isError());
}

TEST(FunctionStateArchive, CountsAndSlotKeysAreBounded)
{
    FunctionStateArchive::Steps many;
    // The loop runs to the limit inclusive, giving maximumSequenceSteps + 1 steps. Writing them
    // succeeds, but reading must fail.
    for (size_t i = 0; i <= FunctionStateArchive::maximumSequenceSteps; ++i)
        many.push_back(step(long(i), SequenceStepType::Wait, 1, FunctionValues::create()));
    auto tooMany = FunctionStateArchive::archiveSequenceSteps(many);
    ASSERT_FALSE(tooMany.isError());
    EXPECT_TRUE(FunctionStateArchive::unarchiveSequenceSteps(*tooMany).isError());
    // One step fewer, exactly at the limit, reads back fine.
    many.pop_back();
    EXPECT_FALSE(
        FunctionStateArchive::unarchiveSequenceSteps(*FunctionStateArchive::archiveSequenceSteps(many)).isError());

    std::vector<std::shared_ptr<Marker>> marks;
    // One marker over SequenceStep::maximumMarkers on a single step makes the whole archive
    // unreadable.
    for (size_t i = 0; i <= SequenceStep::maximumMarkers; ++i)
        marks.push_back(SequenceMarker::create(double(i), 0.5f));
    auto crowded = FunctionStateArchive::archiveSequenceSteps(
        { step(0, SequenceStepType::Focus, 1, FunctionValues::create(), marks) });
    ASSERT_FALSE(crowded.isError());
    EXPECT_TRUE(FunctionStateArchive::unarchiveSequenceSteps(*crowded).isError());

    // Slot keys that are letters, negative, empty, fractional or eleven digits long are each
    // rejected on reading, though writing them succeeds.
    for (const char* key : { "abc", "-1", "", "1.5", "12345678901" }) {
        auto archive = FunctionStateArchive::archiveMemorySlotValues({ { key, FunctionValues::create() } });
        ASSERT_FALSE(archive.isError()) << key;
        EXPECT_TRUE(FunctionStateArchive::unarchiveMemorySlotValues(*archive).isError()) << key;
    }
    FunctionStateArchive::SlotValues slots;
    // maximumMemorySlots + 1 distinct slot keys are one too many to read back.
    for (size_t i = 0; i <= FunctionStateArchive::maximumMemorySlots; ++i)
        slots[std::to_string(i)] = FunctionValues::create();
    EXPECT_TRUE(FunctionStateArchive::unarchiveMemorySlotValues(*FunctionStateArchive::archiveMemorySlotValues(slots))
                    .isError());

    // Slot marks must be memory marks.
    auto wrongKind = FunctionStateArchive::archiveMemorySlotMarkers({ { "1", {} } });
    ASSERT_FALSE(wrongKind.isError());
    // An empty marker list for a slot is accepted.
    EXPECT_FALSE(FunctionStateArchive::unarchiveMemorySlotMarkers(*wrongKind).isError());
    // Built straight with KeyedArchiver so a slot can hold a SequenceMarker, which
    // archiveMemorySlotMarkers would not allow to be written.
    ArchiveObject::Dictionary sequenceMarksInSlot { { "1",
        ArchiveObject::array(std::vector { SequenceMarker::create(1, 1) }) } };
    auto mixed = KeyedArchiver::archivedDataWithRootObject(sequenceMarksInSlot);
    ASSERT_FALSE(mixed.isError());
    EXPECT_TRUE(FunctionStateArchive::unarchiveMemorySlotMarkers(*mixed).isError());
}
