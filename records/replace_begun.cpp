#include "records/replace_begun.h"

#include <climits>
#include <cstdlib>

ReplaceOutcome replace_begun(int16_t from, int16_t to, const RecordFilter& narrowing)
{
    ReplaceOutcome outcome;
    outcome.from = from;
    outcome.to = to;
    // A narrowed replace is never to be taken for a whole one.
    outcome.name_typed = narrowing.name_text != nullptr ? narrowing.name_typed : nullptr;
    outcome.records_typed = narrowing.records_typed;
    return outcome;
}

ReplaceOutcome restore_begun(const char* source, const RecordFilter& narrowing)
{
    ReplaceOutcome outcome = replace_begun(0, 0, narrowing);
    char real[PATH_MAX];
    outcome.levels_from = ::realpath(source, real) != nullptr ? real : source;
    return outcome;
}
