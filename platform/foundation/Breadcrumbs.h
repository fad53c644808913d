#pragma once
// Breadcrumbs: the crash-report client's trail of diagnostic lines.  Each line
// has the form "%s line %d $ %@" — the calling function, the source line and
// the message — and goes into a bounded in-memory ring (the most recent lines,
// for a crash report) and, once `start` has named a folder, onto the end of
// the append-only file "breadcrumbs.log" there (Library/Logs in the app).
// Lines left before `start` are kept in the ring and written when it is called.
//
//     BREADCRUMB("failed to add video input: %@", error);
//
// Threading: safe from any thread; lines from different threads never
// interleave, and the ring never grows past its capacity.

#include "platform/foundation/Error.h"
#include "platform/foundation/StringFormat.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Breadcrumbs {
public:
    static constexpr size_t defaultCapacity = 200;

    // The one configuration call at launch: opens (or creates) the log in
    // `logFolder` and sets how many lines the ring keeps.
    static ErrorOr<void> start(const std::string& logFolder, size_t capacity = defaultCapacity);
    // Closes the log; the ring is kept (tests, shutdown).
    static void stop();

    // Records "<function> line <line> $ <message>".  `function` may be a
    // compiler's pretty function name; it is shortened to "Class::method".
    static void leave(std::string_view function, int line, std::string_view message);

    // The ring's lines, oldest first.
    static std::vector<std::string> recent();
    static void clear();

    // "void Foo::bar(int) const" -> "Foo::bar"; lambdas keep their enclosing function.
    static std::string shortFunctionName(std::string_view prettyFunction);
};

#define BREADCRUMB(...) ::Breadcrumbs::leave(__PRETTY_FUNCTION__, __LINE__, ::format(__VA_ARGS__))
