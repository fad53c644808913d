/*
 * Checks Strings: a translation table set directly or loaded from a language's JSON file, lookup
 * that falls back to the key itself, and reading the language from the locale variables. The table
 * is shared by the whole process, so each test empties it at the end.
 */
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Strings, TranslationsWithTheirFallbacks)
{
    // A translation is used only when it reads the same arguments as its key; otherwise the key
    // itself comes back, as the cases below expect.
    Strings::setTable({
        { "OK", "OK" },
        { "Cancel", "Abbrechen" },
        { "Delete", "" }, // an empty translation counts as none
        { "%d clips", "%d Clips" },
        { "%@ of %@", "%2$@ von %1$@" }, // reordered, same arguments
        { "Missing %d frames", "%@ Bilder fehlen" }, // reads an object where an int is passed
        { "Copy %@", "Kopie %s" },
        { "Saved", "Gespeichert %d" }, // would read an argument nobody passes
        { "Size %ld", "Größe %d" },
    });
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        { "Cancel", "Abbrechen" },
        { "Not in the table", "Not in the table" },
        { "Delete", "Delete" },
        { "%d clips", "%d Clips" },
        { "%@ of %@", "%2$@ von %1$@" },
        { "Missing %d frames", "Missing %d frames" },
        { "Copy %@", "Copy %@" },
        { "Saved", "Saved" },
        { "Size %ld", "Size %ld" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Strings::localized(c.key), c.expected) << c.key;
    // The German text picks its arguments by position, so "3" and "5" come out as "5 von 3".
    EXPECT_EQ(format(Strings::localized("%@ of %@"), "3", "5"), "5 von 3");
    // Emptying the table keeps these entries from reaching other tests.
    Strings::setTable({});
}

TEST(Strings, TablesLoadFromJsonByLanguage)
{
    TemporaryDirectory folder("skelliper-strings");
    std::string dir = folder.string();
    ASSERT_FALSE(
        FileManager::writeAtomically(dir + "/de.json", std::string_view(R"({"Cancel": "Abbrechen", "Bad": 3})"))
            .isError());
    ASSERT_FALSE(FileManager::writeAtomically(dir + "/fr.json", std::string_view("{ not json")).isError());

    // de_AT has no table of its own and falls back to de.
    ASSERT_FALSE(Strings::loadLanguage("de_AT", dir).isError());
    EXPECT_EQ(Strings::localized("Cancel"), "Abbrechen");
    // A JSON value that is not a string is skipped, so the key comes back.
    EXPECT_EQ(Strings::localized("Bad"), "Bad");

    // A file that is not JSON fails the load, and the German table loaded before no longer
    // applies.
    EXPECT_TRUE(Strings::loadLanguage("fr", dir).isError());
    EXPECT_EQ(Strings::localized("Cancel"), "Cancel");

    EXPECT_FALSE(Strings::loadLanguage("../../etc/de", dir).isError()); // never a path
    EXPECT_EQ(Strings::localized("Cancel"), "Cancel");
    EXPECT_FALSE(Strings::loadLanguage("it", dir).isError()); // no table: texts as written
    EXPECT_EQ(Strings::localized("Cancel"), "Cancel");
    Strings::setTable({});
}

TEST(Strings, LanguageFromTheEnvironment)
{
    const char* names[] = { "LC_ALL", "LC_MESSAGES", "LANG" };
    std::vector<std::optional<std::string>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        ::unsetenv(n);
    }
    ::setenv("LANG", "de_DE.UTF-8", 1);
    // The codeset after the dot is dropped.
    EXPECT_EQ(Strings::environmentLanguage(), "de_DE");
    ::setenv("LC_MESSAGES", "fr_FR@euro", 1);
    // LC_MESSAGES outranks LANG, and the modifier after @ is dropped as well.
    EXPECT_EQ(Strings::environmentLanguage(), "fr_FR");
    ::setenv("LC_ALL", "C", 1);
    // LC_ALL outranks both, and a name with no region or codeset comes back whole.
    EXPECT_EQ(Strings::environmentLanguage(), "C");
    // The three variables are put back as they were, so later tests see an unchanged environment.
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}
