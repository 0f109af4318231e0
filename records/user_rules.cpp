/*
 * Looks for a text within the username field's fixed size.
 */
#include "records/user_rules.h"

#include "screen/kit.h"

bool name_holds(const UserRecord& user, const char* text)
{
    return strisin(user.username, sizeof user.username, text);
}
