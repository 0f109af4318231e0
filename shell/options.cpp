#include "shell/options.h"

#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <unistd.h>

#include "records/text_out.h"
#include "shell/usage.h"
#include "userfile/backup.h"

bool dry_run = false;
bool list_users = false;
bool verbose = false;
const char* list_name = nullptr;
const char* list_level = nullptr;
ListFormat list_format = LIST_TABLE;

namespace {

// Long options without a short form.
enum { OPT_NAME = 256, OPT_LEVEL, OPT_FORMAT, OPT_HELP, OPT_VERSION };

// A new option is a row here and a case in take_option.
const option OPTIONS[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"list", no_argument, nullptr, 'l'},
    {"name", required_argument, nullptr, OPT_NAME},
    {"level", required_argument, nullptr, OPT_LEVEL},
    {"format", required_argument, nullptr, OPT_FORMAT},
    {"verbose", no_argument, nullptr, 'v'},
    {"backup", optional_argument, nullptr, 'b'},
    {"suffix", required_argument, nullptr, 'S'},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

bool format_given = false;
bool backup_asked = false;             // -b, --backup or -S
const char* backup_control = nullptr;  // --backup's value
const char* suffix_given = nullptr;    // -S's value

struct BackupName {
    const char* name;
    BackupKind kind;
};

// The names cp, mv and install take, the Emacs ones beside them.
const BackupName BACKUP_NAMES[] = {
    {"none", BACKUP_NONE},         {"off", BACKUP_NONE},       {"simple", BACKUP_SIMPLE}, {"never", BACKUP_SIMPLE},
    {"existing", BACKUP_EXISTING}, {"nil", BACKUP_EXISTING},   {"numbered", BACKUP_NUMBERED}, {"t", BACKUP_NUMBERED},
};

// "+" stops at the first word that is no option, so an option after the
// user file stays a word as it always was; ":" reports a missing value
// apart from an unknown option. A short form takes a value only where its
// long form needs one, as cp's -b does not take --backup's.
std::string short_options()
{
    std::string text = "+:";
    for (const option* o = OPTIONS; o->name != nullptr; ++o) {
        if (o->val >= 256)
            continue;
        text += static_cast<char>(o->val);
        if (o->has_arg == required_argument)
            text += ':';
    }
    return text;
}

bool usage_error(const std::string& text)
{
    report_line((text + " (see zim_kor --help)").c_str());
    return false;
}

bool is_known(int code)
{
    for (const option* o = OPTIONS; o->name != nullptr; ++o)
        if (o->val == code)
            return true;
    return false;
}

int long_matches(const std::string& name)
{
    int count = 0;
    for (const option* o = OPTIONS; o->name != nullptr; ++o)
        if (std::string(o->name).rfind(name, 0) == 0)
            ++count;
    return count;
}

bool is_long(const char* word)
{
    return word[0] == '-' && word[1] == '-';
}

// A long option, and a value missing at the end of the line, always move
// getopt past their word; an unknown short option may sit inside a word of
// several, so only optopt names it.
bool refused_option(char** argv, bool missing_value)
{
    const char* word = argv[optind - 1];
    const bool long_form = (missing_value && is_long(word)) || (!missing_value && (optopt == 0 || is_known(optopt)));
    std::string written = std::string("-") + static_cast<char>(optopt);
    if (long_form)
        written = std::string(word).substr(0, std::string(word).find('='));
    if (missing_value)
        return usage_error("option '" + written + "' needs a value");
    if (optopt != 0 && long_form)
        return usage_error("option '" + written + "' takes no value");
    if (long_form && long_matches(written.substr(2)) > 1)
        return usage_error("ambiguous option '" + written + "'");
    return usage_error("unknown option '" + written + "'");
}

bool take_format(const std::string& name)
{
    format_given = true;
    if (name == "table")
        list_format = LIST_TABLE;
    else if (name == "csv")
        list_format = LIST_CSV;
    else if (name == "json")
        list_format = LIST_JSON;
    else
        return usage_error("unknown format '" + name + "': table, csv or json");
    return true;
}

// A name written in full, or a beginning that only names one kind.
bool take_backup_kind(const std::string& text, const std::string& where)
{
    int found = -1;
    bool ambiguous = false;
    for (const BackupName& b : BACKUP_NAMES) {
        if (text == b.name) {
            backup_kind = b.kind;
            return true;
        }
        if (std::string(b.name).rfind(text, 0) == 0) {
            ambiguous = ambiguous || (found >= 0 && found != b.kind);
            found = b.kind;
        }
    }
    if (found >= 0 && !ambiguous) {
        backup_kind = static_cast<BackupKind>(found);
        return true;
    }
    return usage_error(std::string(ambiguous ? "ambiguous" : "invalid") + " backup type '" + text + "'" + where +
                       ": none, numbered, existing or simple");
}

// As cp does: --backup without a value, and -b, take VERSION_CONTROL's
// kind, else existing; a suffix that is empty or holds a slash is ~.
bool settle_backup()
{
    backup_kind = BACKUP_NONE;
    if (!backup_asked)
        return true;
    const char* suffix = suffix_given != nullptr ? suffix_given : std::getenv("SIMPLE_BACKUP_SUFFIX");
    backup_suffix = suffix != nullptr && *suffix != '\0' && std::strchr(suffix, '/') == nullptr ? suffix : "~";
    if (backup_control != nullptr)
        return take_backup_kind(backup_control, "");
    const char* from_environment = std::getenv("VERSION_CONTROL");
    if (from_environment != nullptr && *from_environment != '\0')
        return take_backup_kind(from_environment, " in VERSION_CONTROL");
    backup_kind = BACKUP_EXISTING;
    return true;
}

// False when the program ends here; status says how.
bool take_option(int code, int& status)
{
    switch (code) {
    case 'n': dry_run = true; return true;
    case 'l': list_users = true; return true;
    case 'v': verbose = true; return true;
    case 'b':
        backup_asked = true;
        if (optarg != nullptr)
            backup_control = optarg;
        return true;
    case 'S':
        backup_asked = true;
        suffix_given = optarg;
        return true;
    case OPT_NAME: list_name = optarg; return true;
    case OPT_LEVEL: list_level = optarg; return true;
    case OPT_FORMAT:
        status = EXIT_USAGE;
        return take_format(optarg);
    case OPT_HELP:
        show_help();
        status = 0;
        return false;
    case OPT_VERSION:
        show_version();
        status = 0;
        return false;
    default:
        status = EXIT_USAGE;
        return false;
    }
}

void reset_options()
{
    dry_run = list_users = verbose = format_given = backup_asked = false;
    backup_control = suffix_given = nullptr;
    list_name = list_level = nullptr;
    list_format = LIST_TABLE;
    optind = 0;  // glibc: start afresh, for a second run in one process
    opterr = 0;
}

}  // namespace

bool read_options(int argc, char** argv, int& first_word, int& status)
{
    reset_options();
    const std::string shorts = short_options();
    int code;
    while ((code = getopt_long(argc, argv, shorts.c_str(), OPTIONS, nullptr)) != -1) {
        if (code == '?' || code == ':') {
            status = EXIT_USAGE;
            return refused_option(argv, code == ':');
        }
        if (!take_option(code, status))
            return false;
    }
    first_word = optind;
    status = EXIT_USAGE;
    return settle_backup();
}

bool options_fit_words(int words)
{
    if ((list_name != nullptr || list_level != nullptr || format_given) && !list_users)
        return usage_error(std::string("option '--") +
                           (list_name != nullptr ? "name" : list_level != nullptr ? "level" : "format") +
                           "' goes with --list");
    if (backup_asked && list_users)
        return usage_error("--backup and --list do not go together");
    if (dry_run && list_users)
        return usage_error("--dry-run and --list do not go together");
    if (dry_run && words != 3)
        return usage_error("--dry-run needs the user file, the search level and the replace level");
    if (list_users && words != 1)
        return usage_error("--list takes the user file alone; options go before it");
    return true;
}
