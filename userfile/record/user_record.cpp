#include "userfile/user_record.h"

UserRecord TheUser;
