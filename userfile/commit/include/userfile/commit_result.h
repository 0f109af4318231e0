#pragma once
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// How a replace of the user file ended, as one value its callers read.
struct CommitResult {
    bool done = false;    // the new records stand under the user file's name
    std::string error;    // not done: why, in a few words
    std::string warning;  // done, but the operator must know this
    std::string backup;   // done: the path of the backup made, or empty
    bool in_place = false;  // the commit wrote the changed levels into the user file itself
    std::string way;        // why the commit took its way, in a few words; empty when none was taken
    bool unchanged = false;  // no level changed, so nothing was written
    std::string recovered;  // an interrupted replace finished first: one line saying so, or empty
    std::string user_file;  // the user file's real path, once the replace found it; else empty
    // Lines for standard error whatever the end: what the run found beside
    // the user file and removed, or left alone as no file of its own.
    std::vector<std::string> notes;
};

// Each returns false, so a check can end in `return refuse(...)`.
inline bool refuse(CommitResult& result, const std::string& why)
{
    result.done = false;
    result.error = why;
    return false;
}

inline bool refuse_error(CommitResult& result, const char* what, int error)
{
    return refuse(result, std::string(what) + ": " + std::strerror(error));
}
