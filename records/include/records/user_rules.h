// The two tests a record is put to, one copy each for every screen and
// listing that asks them: the replace's and the name search's.
#pragma once
#include <cstdint>

#include "userfile/user_record.h"

// The levels of a replace: the one searched for and the one put in its place.
struct ReplaceLevels {
    int16_t search;
    int16_t replace;
};

// Whether the replace of levels.search by levels.replace changes user. A
// reserved level is passed over before anything else, so it is never
// compared, whatever the levels.
inline bool replaces(int16_t security, ReplaceLevels levels)
{
    return !is_reserved_security(security) && security == levels.search;
}

inline bool replaces(const UserRecord& user, ReplaceLevels levels)
{
    return replaces(user.security, levels);
}

// Whether the name search stops at user for text: text occurs in the name
// up to its first zero byte (never running on into the password), letters
// a-z and A-Z compared alike.
bool name_holds(const UserRecord& user, const char* text);
