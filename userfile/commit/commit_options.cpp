#include "userfile/commit_options.h"

CommitMode commit_mode = CommitMode::in_place;
BackupKind backup_kind = BACKUP_NONE;
const char* backup_suffix = "~";
