/*
 * Lists each fuzz entry under the name of its corpus and regressions folders, built once on the
 * first call; the replay test makes one case per element.
 */
#include "fuzz/FuzzTargets.h"

const std::vector<FuzzTarget>& fuzzTargets()
{
    static const std::vector<FuzzTarget> targets {
        { "partner-list", fuzzPartnerList },
        { "key-value-store", fuzzKeyValueStore },
        { "preferences", fuzzPreferences },
        { "keyed-archive", fuzzKeyedArchive },
        { "cache-entry", fuzzCacheEntry },
        { "movie", fuzzMovie },
        { "shortcut-message", fuzzShortcutMessage },
        { "automation-line", fuzzAutomationLine },
        { "verdict-file", fuzzVerdictFile },
    };
    return targets;
}
