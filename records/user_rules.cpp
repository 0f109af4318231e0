#include "records/user_rules.h"

#include <cstring>

#include "screen/kit.h"

bool name_holds(const UserRecord& user, const char* text)
{
    char name[sizeof user.username + 1];
    std::memcpy(name, user.username, sizeof user.username);
    name[sizeof user.username] = '\0';
    return strisocc(name, text) > 0;
}
