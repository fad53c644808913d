/*
 * Tests KeyedArchiver and KeyedUnarchiver, which write and read NSKeyedArchiver-style property
 * lists. The tests cover round trips that keep values, subclasses and shared instances; refusals
 * while encoding; rejection of damaged archives; byte-level truncation and flips; and exchange
 * with Python's plistlib in both directions. Each test class writes its fields under string keys
 * in `encodeWithCoder` and is rebuilt by a static `initWithCoder`, and the unarchiver only builds
 * classes registered in `allClasses`. Damaged archives are made by reading a valid archive back as
 * a Value, editing entries of its "$objects" list, and writing it out again.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/TestFiles.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Small classes shaped like the app's archived records: three floats; a mark
// with a narrowed double; a subclass adding a label; a step holding an
// integer, a double, an object and an array of objects.
struct Triple : Coding {
    // The name each instance is archived under, which the unarchiver looks up in its allowed
    // classes.
    static constexpr const char* archivedClassName = "Triple";
    float value0 = 0, value1 = 0, value2 = 0;

    Triple(float a, float b, float c)
        : value0(a)
        , value1(b)
        , value2(c)
    {
    }
    // Returns the class chain, most-derived first; the archive adds "NSObject" after it.
    std::vector<std::string> archivedClassNames() const override { return { archivedClassName }; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeFloat(value0, "V0Key");
        coder.encodeFloat(value1, "V1Key");
        coder.encodeFloat(value2, "V2Key");
    }
    static std::shared_ptr<Triple> initWithCoder(KeyedUnarchiver& coder)
    {
        // The order in which C++ evaluates these three arguments is unspecified, which is harmless
        // here because each value is fetched by key rather than by position.
        return std::make_shared<Triple>(
            coder.decodeFloat("V0Key"), coder.decodeFloat("V1Key"), coder.decodeFloat("V2Key"));
    }
};

struct Mark : Coding {
    static constexpr const char* archivedClassName = "Mark";
    double originY = 0;
    float sliderValue = 0;

    Mark(double y, float v)
        : originY(y)
        , sliderValue(v)
    {
    }
    std::vector<std::string> archivedClassNames() const override { return { archivedClassName }; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        // `originY` is a double but is stored as a float, so only values exactly representable as
        // float survive. The tests use 100.25, 7 and 10, all of which are exact.
        coder.encodeFloat(static_cast<float>(originY), "OriginYKey");
        coder.encodeFloat(sliderValue, "SliderValueKey");
    }
    static std::shared_ptr<Mark> initWithCoder(KeyedUnarchiver& coder)
    {
        // The decoded float widens back to double.
        return std::make_shared<Mark>(coder.decodeFloat("OriginYKey"), coder.decodeFloat("SliderValueKey"));
    }
};

struct LabeledMark : Mark {
    static constexpr const char* archivedClassName = "LabeledMark";
    std::string label;

    LabeledMark(double y, float v, std::string l)
        : Mark(y, v)
        , label(std::move(l))
    {
    }
    std::vector<std::string> archivedClassNames() const override
    {
        // Lists the base class after this one, so the archive's "$classes" reads LabeledMark,
        // Mark, NSObject.
        return { archivedClassName, Mark::archivedClassName };
    }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        // The base keys and the label go into the same archived object, not into a separate one
        // for the Mark part.
        Mark::encodeWithCoder(coder);
        coder.encodeString(label, "LabelKey");
    }
    static std::shared_ptr<LabeledMark> initWithCoder(KeyedUnarchiver& coder)
    {
        // Reads the Mark keys from the same object through the same coder, then copies them into
        // the subclass; the temporary Mark is discarded.
        auto base = Mark::initWithCoder(coder);
        return std::make_shared<LabeledMark>(
            base->originY, base->sliderValue, coder.decodeString("LabelKey").value_or(""));
    }
};

struct Step : Coding {
    static constexpr const char* archivedClassName = "Step";
    std::int64_t number = 0, type = 0;
    double duration = 0;
    std::shared_ptr<Triple> values;
    std::vector<std::shared_ptr<Mark>> marks;

    std::vector<std::string> archivedClassNames() const override { return { archivedClassName }; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeInteger(number, "StepKey");
        coder.encodeInteger(type, "TypeKey");
        coder.encodeDouble(duration, "DurationKey");
        // Stored as a reference, so a Triple shared by several steps is archived once and every
        // step points to that entry.
        coder.encodeObject(values, "ValuesKey");
        // Each element keeps its dynamic class, so a LabeledMark inside the list is archived as a
        // LabeledMark.
        coder.encodeObject(ArchiveObject::array(marks), "MarkersKey");
    }
    static std::shared_ptr<Step> initWithCoder(KeyedUnarchiver& coder)
    {
        auto step = std::make_shared<Step>();
        step->number = coder.decodeInteger("StepKey");
        step->type = coder.decodeInteger("TypeKey");
        step->duration = coder.decodeDouble("DurationKey");
        // Typed decode; the "object of the wrong class" case below shows that a reference to
        // another class makes the read fail.
        step->values = coder.decodeObjectOfClass<Triple>("ValuesKey");
        // The element type is Mark, but a LabeledMark element decodes as itself, which the
        // round-trip test checks with a dynamic cast. An absent array becomes empty.
        step->marks
            = coder.decodeArrayOfObjectsOfClass<Mark>("MarkersKey").value_or(std::vector<std::shared_ptr<Mark>> {});
        return step;
    }
};

// The only classes the unarchiver may build in these tests; the "class not allowed" case drops
// Mark and LabeledMark from it.
const std::vector<KeyedUnarchiver::AllowedClass> allClasses {
    KeyedUnarchiver::allowClass<Triple>(),
    KeyedUnarchiver::allowClass<Mark>(),
    KeyedUnarchiver::allowClass<LabeledMark>(),
    KeyedUnarchiver::allowClass<Step>(),
};

std::shared_ptr<Step> makeStep(
    std::int64_t number, std::shared_ptr<Triple> values, std::vector<std::shared_ptr<Mark>> marks)
{
    auto step = std::make_shared<Step>();
    step->number = number;
    step->type = 2;
    // Duration is derived from the number, so step 1 has 2.5 and step 2 has 5.0, which is the
    // value the plistlib reader prints.
    step->duration = 2.5 * number;
    step->values = std::move(values);
    step->marks = std::move(marks);
    return step;
}

// The index in "$objects" of the first instance of class `name`.
size_t indexOfClass(const Value& archive, const std::string& name)
{
    // Resolves each object's "$class" reference to its class entry and compares "$classname".
    // Returns 0, the "$null" slot, when no instance matches.
    auto& objects = archive["$objects"].toArray();
    for (size_t i = 0; i < objects.size(); ++i) {
        auto classIndex = PropertyList::uidIndex(objects[i]["$class"]);
        if (classIndex && objects[*classIndex]["$classname"].toString() == name)
            return i;
    }
    return 0;
}

Value readArchive(const Data& bytes)
{
    auto value = PropertyList::read(bytes);
    EXPECT_FALSE(value.isError());
    // A parse failure is recorded as a test failure, and an empty Value is returned so the caller
    // can continue.
    return value.isError() ? Value() : *value;
}

TEST(KeyedArchive, RoundTripKeepsValuesClassesAndSharing)
{
    // One Triple is referenced from both steps and from the "slots" dictionary, so there are three
    // references to a single instance.
    auto shared = std::make_shared<Triple>(0.25f, 400.f, -1.f);
    auto step1
        = makeStep(1, shared, { std::make_shared<Mark>(100.25, 0.1f), std::make_shared<LabeledMark>(7, 0.5f, "1") });
    auto step2 = makeStep(2, shared, {});
    // The root mixes an array of objects, a typed dictionary, a nested dictionary holding an
    // array, and a plain property-list dictionary with text, an integer, a boolean and a Date.
    ArchiveObject root = ArchiveObject::Dictionary {
        { "steps", ArchiveObject::array(std::vector { step1, step2 }) },
        { "slots", ArchiveObject::dictionary(std::map<std::string, std::shared_ptr<Triple>> { { "1", shared } }) },
        { "marks", ArchiveObject::Dictionary { { "1", ArchiveObject::array(step1->marks) } } },
        { "plain",
            Value(ValueDictionary { { "name", "x" }, { "count", 3 }, { "on", true }, { "when", Date { 1.5 } } }) },
    };
    auto bytes = KeyedArchiver::archivedDataWithRootObject(root);
    ASSERT_FALSE(bytes.isError()) << bytes.error().description();

    // The archive's own shape: header keys, "$null" first, the shared object once.
    Value archive = readArchive(*bytes);
    EXPECT_EQ(archive["$archiver"].toString(), "NSKeyedArchiver");
    EXPECT_EQ(archive["$version"].integer(), 100000);
    // Index 0 of "$objects" holds "$null", the entry that a reference to nothing points at.
    EXPECT_EQ(archive["$objects"][0].toString(), "$null");
    size_t triples = 0;
    for (auto& object : archive["$objects"].toArray()) {
        if (object["$classname"].toString() == "LabeledMark") {
            EXPECT_EQ(object["$classes"], Value(ValueArray { "LabeledMark", "Mark", "NSObject" }));
        }
        // Counts stored instances whose class entry is Triple: exactly one, despite the three
        // references.
        auto classIndex = PropertyList::uidIndex(object["$class"]);
        if (classIndex && archive["$objects"][*classIndex]["$classname"].toString() == "Triple")
            ++triples;
    }
    EXPECT_EQ(triples, 1u);

    auto decoded = KeyedUnarchiver::unarchivedObject(*bytes, allClasses);
    ASSERT_FALSE(decoded.isError()) << decoded.error().description();
    // The decoded root is a dictionary; `arrayOf<Step>` gives a typed view of the steps array.
    auto& top = *decoded->dictionary();
    auto steps = top.at("steps").arrayOf<Step>();
    ASSERT_TRUE(steps && steps->size() == 2);
    auto& first = *(*steps)[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.duration, 2.5);
    EXPECT_EQ(first.values->value1, 400.f);
    ASSERT_EQ(first.marks.size(), 2u);
    // 100.25 comes back exactly even though it was narrowed to float.
    EXPECT_EQ(first.marks[0]->originY, 100.25);
    EXPECT_EQ(first.marks[0]->sliderValue, 0.1f);
    auto labeled = std::dynamic_pointer_cast<LabeledMark>(first.marks[1]);
    ASSERT_TRUE(labeled);
    EXPECT_EQ(labeled->label, "1");
    EXPECT_TRUE((*steps)[1]->marks.empty());
    // One instance for every reference to the shared object.
    EXPECT_EQ(first.values, (*steps)[1]->values);
    EXPECT_EQ(first.values, top.at("slots").dictionaryOf<Triple>()->at("1"));
    // A mark reached both through a step and through the "marks" dictionary decodes to one
    // instance.
    EXPECT_EQ(first.marks[1], top.at("marks").dictionary()->at("1").arrayOf<Mark>()->at(1));
    // Plain values, including a Date, come back as equal Values.
    EXPECT_EQ(*top.at("plain").dictionary()->at("when").value(), Value(Date { 1.5 }));
    EXPECT_EQ(*top.at("plain").dictionary()->at("count").value(), Value(3));
}

// Encoding only: this class is never registered for decoding, because the archiver must refuse it
// before any read.
struct Cycle : Coding {
    std::shared_ptr<Cycle> next;
    std::vector<std::string> archivedClassNames() const override { return { "Cycle" }; }
    void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeObject(next, "NextKey"); }
};

TEST(KeyedArchive, ArchiverRefusesWhatCannotBeReadBack)
{
    auto cycle = std::make_shared<Cycle>();
    // The object points to itself, so following `next` never ends.
    cycle->next = cycle;
    // One element more than the unarchiver's limit, so it could not be read back.
    ArchiveObject::Array tooLong(KeyedUnarchiver::maximumCount + 1, ArchiveObject(Value(1)));
    const std::pair<const char*, ArchiveObject> cases[] = {
        { "not finite", std::make_shared<Triple>(NAN, 0.f, 0.f) },
        { "infinite", std::make_shared<Triple>(0.f, INFINITY, 0.f) },
        { "cycle", cycle },
        { "too long", tooLong },
        { "bad text", Value(std::string("\xff")) },
    };
    // Every root in the list must make archiving fail.
    for (auto& [name, root] : cases)
        EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(root).isError()) << name;
    // The self-reference keeps the object's own reference count above zero, so without this reset
    // it would never be destroyed.
    cycle->next = nullptr; // let it be freed
}

// A Step under the key "slot" of a dictionary root: the base of the damaged archives.
Value baseArchive()
{
    // A Step with a Triple and one LabeledMark is placed under the key "slot" of a dictionary
    // root.
    auto step = makeStep(1, std::make_shared<Triple>(1.f, 2.f, 3.f), { std::make_shared<LabeledMark>(10, 0.5f, "2") });
    auto bytes = KeyedArchiver::archivedDataWithRootObject(ArchiveObject::Dictionary { { "slot", step } });
    EXPECT_FALSE(bytes.isError());
    return readArchive(*bytes);
}

void editObject(Value& archive, size_t index, const std::function<void(Value&)>& edit)
{
    // Takes a copy of the objects list, edits one entry, then stores the whole list back with
    // `set`.
    ValueArray objects = archive["$objects"].toArray();
    edit(objects[index]);
    archive.set("$objects", objects);
}

TEST(KeyedArchive, MalformedArchivesGiveAnErrorAndNoObject)
{
    const Value base = baseArchive();
    {
        // Writes the unchanged base in the same way as the damaged copies below. Because it
        // decodes, any failure in the loop can be put down to that case's damage.
        auto bytes = PropertyList::write(base, { PropertyList::Format::Binary, true });
        auto decoded = KeyedUnarchiver::unarchivedObject(*bytes, allClasses);
        ASSERT_FALSE(decoded.isError()) << decoded.error().description();
    }
    // Indices into "$objects" for the objects the cases damage. `value_or(0)` falls back to the
    // "$null" slot when a reference is missing.
    const size_t step = indexOfClass(base, "Step");
    const size_t triple = indexOfClass(base, "Triple");
    const size_t mark = indexOfClass(base, "LabeledMark");
    const size_t marks = PropertyList::uidIndex(base["$objects"][step]["MarkersKey"]).value_or(0);
    const size_t root = PropertyList::uidIndex(base["$top"]["root"]).value_or(0);
    // Returns a damage function that sets one key of one object. It captures by copy because the
    // returned function outlives `setKey`'s parameters.
    auto setKey = [](size_t index, std::string key, Value value) {
        return [=](Value& archive) { editObject(archive, index, [&](Value& o) { o.set(key, value); }); };
    };

    struct Case {
        const char* name;
        std::function<void(Value&)> damage;
        // Every case uses all classes unless it names its own list; only the first case does.
        std::vector<KeyedUnarchiver::AllowedClass> allowed = allClasses;
    };
    // Each case damages one part of a copy of the base: header values, the objects list, the root
    // reference, a number stored with the wrong type or an unrepresentable value, references that
    // point out of range, at the wrong class or back at themselves, counts above the limit, class
    // entries, and dictionary keys. All of them must fail with ReadCorrupt. For example, 1e300
    // lies outside the float range, and a markers list made of maximumCount + 1 references is one
    // over the limit.
    const Case cases[] = {
        { "class not allowed", [](Value&) {},
            { KeyedUnarchiver::allowClass<Step>(), KeyedUnarchiver::allowClass<Triple>() } },
        { "other archiver", [](Value& a) { a.set("$archiver", "Other"); } },
        { "other version", [](Value& a) { a.set("$version", 99); } },
        { "objects not a list", [](Value& a) { a.set("$objects", "none"); } },
        { "no $null first", [](Value& a) { editObject(a, 0, [](Value& o) { o = "null"; }); } },
        { "root out of range",
            [](Value& a) {
                // 9999 is far beyond the few objects that the base holds.
                a.set("$top", ValueDictionary { { "root", PropertyList::uid(9999) } });
            } },
        { "root not a reference",
            [](Value& a) {
                // The integer 1 sits where a reference belongs.
                a.set("$top", ValueDictionary { { "root", 1 } });
            } },
        { "float holds text", setKey(triple, "V0Key", "x") },
        { "float too large", setKey(triple, "V0Key", 1e300) },
        { "float not finite", setKey(triple, "V1Key", INFINITY) },
        { "double not a number", setKey(step, "DurationKey", NAN) },
        { "integer holds a reference", setKey(step, "StepKey", PropertyList::uid(1)) },
        { "object key holds a number", setKey(step, "ValuesKey", 5) },
        { "object of the wrong class", setKey(step, "ValuesKey", PropertyList::uid(mark)) },
        { "array expected", setKey(step, "MarkersKey", PropertyList::uid(triple)) },
        { "reference out of range", setKey(step, "ValuesKey", PropertyList::uid(100000)) },
        { "object contains itself", setKey(step, "ValuesKey", PropertyList::uid(step)) },
        { "array contains itself", setKey(marks, "NS.objects", ValueArray { PropertyList::uid(marks) }) },
        { "huge count",
            setKey(marks, "NS.objects", ValueArray(KeyedUnarchiver::maximumCount + 1, PropertyList::uid(mark))) },
        { "string expected",
            [&](Value& a) {
                // Appends a number as a new object and points LabelKey at it, so the reference is
                // in range but refers to something that is not a string.
                ValueArray objects = a["$objects"].toArray();
                objects.push_back(42);
                a.set("$objects", objects);
                setKey(mark, "LabelKey", PropertyList::uid(objects.size() - 1))(a);
            } },
        { "class without a name",
            [&](Value& a) {
                // Finds Triple's class entry through its "$class" reference and removes the name
                // from that entry.
                size_t classIndex = PropertyList::uidIndex(a["$objects"][triple]["$class"]).value_or(0);
                editObject(a, classIndex, [](Value& o) { o.remove("$classname"); });
            } },
        { "class is $null", setKey(triple, "$class", PropertyList::uid(0)) },
        { "dictionary key not text", setKey(root, "NS.keys", ValueArray { PropertyList::uid(triple) }) },
        { "dictionary keys and objects differ", setKey(root, "NS.keys", ValueArray {}) },
        { "instance is a bare list", [&](Value& a) { editObject(a, triple, [](Value& o) { o = ValueArray { 1 }; }); } },
    };
    for (auto& c : cases) {
        // Each case damages its own copy, so the cases cannot affect one another.
        Value damaged = base;
        c.damage(damaged);
        auto bytes = PropertyList::write(damaged, { PropertyList::Format::Binary, true });
        ASSERT_FALSE(bytes.isError()) << c.name;
        auto decoded = KeyedUnarchiver::unarchivedObject(*bytes, c.allowed);
        EXPECT_TRUE(decoded.isError()) << c.name;
        if (decoded.isError()) {
            // Besides failing, every case must report the corrupt-archive code rather than some
            // other error.
            EXPECT_EQ(decoded.error().code, KeyedUnarchiver::ReadCorrupt) << c.name;
        }
    }
}

TEST(KeyedArchive, TruncatedOrDamagedBytesNeverCrash)
{
    auto bytes = PropertyList::write(baseArchive(), { PropertyList::Format::Binary, true });
    ASSERT_FALSE(bytes.isError());
    // Every prefix shorter than the full archive, down to zero bytes, must be refused.
    for (size_t length = 0; length < bytes->size(); ++length)
        EXPECT_TRUE(
            KeyedUnarchiver::unarchivedObject(Data(bytes->begin(), bytes->begin() + length), allClasses).isError());
    // Each byte is flipped with three masks in turn. The result is ignored because some flips
    // still decode; the loop only requires that every call returns.
    for (size_t i = 0; i < bytes->size(); ++i) {
        for (std::uint8_t flip : { 0x01, 0x80, 0xFF }) {
            Data damaged = *bytes;
            damaged[i] ^= flip;
            (void)KeyedUnarchiver::unarchivedObject(damaged, allClasses);
        }
    }
}

// An archive in the shape other writers produce: mutable collection classes,
// a string object, the shared object referenced twice.
const char* pythonWriter = R"(
import plistlib, sys
from plistlib import UID
objects = [
    '$null',
    {'$class': UID(2), 'NS.objects': [UID(3), UID(8)]},
    {'$classname': 'NSMutableArray', '$classes': ['NSMutableArray', 'NSArray', 'NSObject']},
    {'$class': UID(7), 'StepKey': 1, 'TypeKey': 2, 'DurationKey': 2.5, 'ValuesKey': UID(4), 'MarkersKey': UID(6)},
    {'$class': UID(5), 'V0Key': 0.25, 'V1Key': 400.0, 'V2Key': -1.0},
    {'$classname': 'Triple', '$classes': ['Triple', 'NSObject']},
    {'$class': UID(2), 'NS.objects': [UID(9)]},
    {'$classname': 'Step', '$classes': ['Step', 'NSObject']},
    {'$class': UID(7), 'StepKey': 2, 'TypeKey': 5, 'DurationKey': 3.0, 'ValuesKey': UID(4), 'MarkersKey': UID(12)},
    {'$class': UID(10), 'OriginYKey': 100.25, 'SliderValueKey': 0.5, 'LabelKey': UID(14)},
    {'$classname': 'LabeledMark', '$classes': ['LabeledMark', 'Mark', 'NSObject']},
    'unused',
    {'$class': UID(13), 'NS.objects': []},
    {'$classname': 'NSArray', '$classes': ['NSArray', 'NSObject']},
    {'$class': UID(15), 'NS.string': '3'},
    {'$classname': 'NSMutableString', '$classes': ['NSMutableString', 'NSString', 'NSObject']},
]
archive = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': objects}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)
)";

// Resolves every reference of an archive into nested JSON, naming each
// object's class chain, and counts how often each class is stored.
const char* pythonReader = R"(
import plistlib, sys, json, collections
with open(sys.argv[1], 'rb') as f:
    archive = plistlib.load(f)
assert archive['$archiver'] == 'NSKeyedArchiver' and archive['$version'] == 100000
objects = archive['$objects']
assert objects[0] == '$null'
stored = collections.Counter()
def resolve(uid):
    o = objects[uid.data]
    if not isinstance(o, dict):
        return o
    entry = objects[o['$class'].data]
    name = entry['$classname']
    if name == 'NSArray':
        return [resolve(u) for u in o['NS.objects']]
    if name == 'NSDictionary':
        return {resolve(k): resolve(v) for k, v in zip(o['NS.keys'], o['NS.objects'])}
    result = {'class': '/'.join(entry['$classes'])}
    for key, value in o.items():
        if key != '$class':
            result[key] = resolve(value) if isinstance(value, plistlib.UID) else value
    return result
for o in objects:
    if isinstance(o, dict) and '$class' in o:
        stored[objects[o['$class'].data]['$classname']] += 1
print(json.dumps(resolve(archive['$top']['root']), sort_keys=True))
print(json.dumps(stored, sort_keys=True))
)";

class PythonArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in `SetUp` means the test body does not run.
        if (!hasProgram("python3"))
            GTEST_SKIP() << "python3 is not installed";
    }
    CommandResult runPython(const char* script, const std::filesystem::path& archive)
    {
        // The script is written into the environment's home folder and run with the archive path
        // as its only argument; both paths are single-quoted for the shell.
        auto scriptPath = m_environment.home() / "script.py";
        writeFile(scriptPath, std::string(script));
        return runCommand("python3 '" + scriptPath.string() + "' '" + archive.string() + "'");
    }
    TestEnvironment m_environment;
};

TEST_F(PythonArchiveTest, WeReadWhatPlistlibWrites)
{
    auto path = m_environment.home() / "written-by-python.plist";
    auto result = runPython(pythonWriter, path);
    ASSERT_EQ(result.status, 0) << result.output;
    // plistlib wrote mutable collection classes, a separate string object and one Triple
    // referenced by both steps; all of them must decode.
    auto decoded = KeyedUnarchiver::unarchivedObject(readFile(path), allClasses);
    ASSERT_FALSE(decoded.isError()) << decoded.error().description();
    auto steps = decoded->arrayOf<Step>();
    ASSERT_TRUE(steps && steps->size() == 2);
    auto& first = *(*steps)[0];
    EXPECT_EQ(first.type, 2);
    EXPECT_EQ(first.duration, 2.5);
    EXPECT_EQ(first.values->value0, 0.25f);
    EXPECT_EQ(first.values->value2, -1.f);
    ASSERT_EQ(first.marks.size(), 1u);
    EXPECT_EQ(first.marks[0]->originY, 100.25);
    // The label comes from a separate string object in the archive (NSMutableString with
    // "NS.string"), not from an inline string.
    EXPECT_EQ(std::dynamic_pointer_cast<LabeledMark>(first.marks[0])->label, "3");
    EXPECT_EQ((*steps)[1]->type, 5);
    // Both steps referenced the same object in the Python archive, so they share one decoded
    // instance.
    EXPECT_EQ(first.values, (*steps)[1]->values);
}

TEST_F(PythonArchiveTest, PlistlibReadsWhatWeWrite)
{
    auto shared = std::make_shared<Triple>(0.25f, 400.f, -1.f);
    auto steps = std::vector { makeStep(1, shared, { std::make_shared<LabeledMark>(100.25, 0.5f, "3") }),
        makeStep(2, shared, {}) };
    ArchiveObject root
        = ArchiveObject::Dictionary { { "steps", ArchiveObject::array(steps) }, { "name", Value("Zoom") } };
    auto bytes = KeyedArchiver::archivedDataWithRootObject(root);
    ASSERT_FALSE(bytes.isError());
    auto path = m_environment.home() / "written-by-us.plist";
    writeFile(path, *bytes);
    auto result = runPython(pythonReader, path);
    ASSERT_EQ(result.status, 0) << result.output;
    // The reader resolves references, so the shared Triple prints once for each step while being
    // stored only once.
    const std::string triple = R"({"V0Key": 0.25, "V1Key": 400.0, "V2Key": -1.0, "class": "Triple/NSObject"})";
    // Keys come out sorted. Step 2 has a duration of 5.0 because 2.5 × 2 = 5.0. The counts show
    // three NSArray objects (the steps list and each step's markers), one NSDictionary for the
    // root, one Triple, and plain strings stored without a class.
    const std::string expected
        = R"({"name": "Zoom", "steps": [{"DurationKey": 2.5, "MarkersKey": [{"LabelKey": "3", "OriginYKey": 100.25, "SliderValueKey": 0.5, "class": "LabeledMark/Mark/NSObject"}], "StepKey": 1, "TypeKey": 2, "ValuesKey": )"
        + triple
        + R"(, "class": "Step/NSObject"}, {"DurationKey": 5.0, "MarkersKey": [], "StepKey": 2, "TypeKey": 2, "ValuesKey": )"
        + triple + R"(, "class": "Step/NSObject"}]})" + "\n"
        + R"({"LabeledMark": 1, "NSArray": 3, "NSDictionary": 1, "Step": 2, "Triple": 1})" + "\n";
    // Compared exactly, including the newline that each `print` adds.
    EXPECT_EQ(result.output, expected);
}

}
