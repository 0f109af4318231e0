#include "shell/options.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "screen/cp437.h"
#include "screen/cp437_ascii.h"
#include "screen/error_line.h"
#include "shell/exit_status.h"
#include "shell/option_table.h"
#include "shell/usage.h"
#include "userfile/commit.h"

namespace {

// What the command line says of the backup and the way, kept while the
// options are read and settled into the commit's options after them.
struct BackupTyped {
    const char* control = nullptr;  // --backup's value
    const char* suffix = nullptr;   // -S's value
    bool in_place = false;          // --in-place
};

// The name stands in the row itself, so the table holds no pointer to
// fill in at load: it is read-only data from the start.
struct BackupName {
    char name[9];
    BackupKind kind;
};

// The names cp, mv and install take, the Emacs ones beside them.
constexpr BackupName BACKUP_NAMES[] = {
    {"none", BACKUP_NONE},         {"off", BACKUP_NONE},       {"simple", BACKUP_SIMPLE}, {"never", BACKUP_SIMPLE},
    {"existing", BACKUP_EXISTING}, {"nil", BACKUP_EXISTING},   {"numbered", BACKUP_NUMBERED}, {"t", BACKUP_NUMBERED},
};

// "+" stops at the first word that is no option, the user file: the words
// after it are levels, checked apart; ":" reports a missing value
// apart from an unknown option. A short form takes a value only where its
// long form needs one, as cp's -b does not take --backup's.
std::string short_options()
{
    std::string text = "+:";
    for (const OptionRow& row : option_rows()) {
        if (row.short_name == '\0')
            continue;
        text += row.short_name;
        if (row.value == OptionValue::required)
            text += ':';
    }
    return text;
}

// getopt_long's list, made from the table; the last entry all zeros.
std::vector<option> long_options()
{
    std::vector<option> list;
    for (const OptionRow& row : option_rows()) {
        const int has_arg = row.value == OptionValue::none       ? no_argument
                            : row.value == OptionValue::required ? required_argument
                                                                 : optional_argument;
        list.push_back({row.long_name, has_arg, nullptr, option_code_value(row)});
    }
    list.push_back({nullptr, 0, nullptr, 0});
    return list;
}

bool usage_error(const std::string& text)
{
    report_line((text + " (see zim_kor --help)").c_str());
    return false;
}

// A restore writes in place whatever the options, and takes no levels:
// they come from the backup.
bool restore_fits_words(const Options& options, int words)
{
    if (options.list_users)
        return usage_error("--levels-from and --list do not go together");
    if (options.rename_asked)
        return usage_error("--levels-from writes in place: --rename does not go with it");
    if (words != 1)
        return usage_error("--levels-from takes the user file alone; the levels come from the backup");
    return true;
}

bool is_known(int code)
{
    return option_row_of(code) != nullptr;
}

// The long options a shortened name could be, in the table's order.
std::vector<std::string> long_matches(const std::string& name)
{
    std::vector<std::string> names;
    for (const OptionRow& row : option_rows())
        if (std::string(row.long_name).rfind(name, 0) == 0)
            names.push_back(std::string("--") + row.long_name);
    return names;
}

// As GNU getopt says it: "option '--ver' is ambiguous; possibilities:
// '--verbose' '--version'".
bool ambiguous_option(const std::string& written, const std::vector<std::string>& names)
{
    std::string text = "option '" + written + "' is ambiguous; possibilities:";
    for (const std::string& name : names)
        text += " '" + name + "'";
    return usage_error(text);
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
    if (const std::vector<std::string> names = long_form ? long_matches(written.substr(2)) : std::vector<std::string>{};
        names.size() > 1)
        return ambiguous_option(written, names);
    return usage_error("unknown option '" + written + "'");
}

bool take_format(Options& options, const std::string& name)
{
    options.format_given = true;
    if (name == "table")
        options.list_format = LIST_TABLE;
    else if (name == "csv")
        options.list_format = LIST_CSV;
    else if (name == "json")
        options.list_format = LIST_JSON;
    else if (name == "jsonl")
        options.list_format = LIST_JSONL;
    else
        return usage_error("unknown format '" + name + "': table, csv, json or jsonl");
    return true;
}

// A name written in full, or a beginning that only names one kind.
bool take_backup_kind(CommitOptions& commit, const std::string& text, const std::string& where)
{
    int found = -1;
    bool ambiguous = false;
    for (const BackupName& b : BACKUP_NAMES) {
        if (text == b.name) {
            commit.backup = b.kind;
            return true;
        }
        if (std::string(b.name).rfind(text, 0) == 0) {
            ambiguous = ambiguous || (found >= 0 && found != b.kind);
            found = b.kind;
        }
    }
    if (found >= 0 && !ambiguous) {
        commit.backup = static_cast<BackupKind>(found);
        return true;
    }
    return usage_error(std::string(ambiguous ? "ambiguous" : "invalid") + " backup type '" + text + "'" + where +
                       ": none, numbered, existing or simple");
}

// As cp does: --backup without a value, and -b, take VERSION_CONTROL's
// kind, else existing; a suffix that is empty or holds a slash is ~.
bool settle_backup(Options& options, const BackupTyped& typed)
{
    CommitOptions& commit = options.commit;
    commit.backup = BACKUP_NONE;
    if (!options.backup_asked)
        return true;
    const char* suffix = typed.suffix != nullptr ? typed.suffix : std::getenv("SIMPLE_BACKUP_SUFFIX");
    commit.backup_suffix = suffix != nullptr && *suffix != '\0' && std::strchr(suffix, '/') == nullptr ? suffix : "~";
    if (typed.control != nullptr)
        return take_backup_kind(commit, typed.control, "");
    const char* from_environment = std::getenv("VERSION_CONTROL");
    if (from_environment != nullptr && *from_environment != '\0')
        return take_backup_kind(commit, from_environment, " in VERSION_CONTROL");
    commit.backup = BACKUP_EXISTING;
    return true;
}

// The C and POSIX locales name no character set of their own: that of a
// bare environment (cron, env -i, a service) whose words are still UTF-8.
bool locale_is_plain_c()
{
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// The name text is typed in the terminal's encoding and compared with the
// records' code page 437 bytes. In the C locale a text that is UTF-8 is
// read as UTF-8, as the listing writes its text; other bytes there, and
// any text in a locale of another character set, are taken as they come.
bool take_name(Options& options, const char* typed)
{
    std::setlocale(LC_CTYPE, "");
    std::string fault;
    const bool utf8 = locale_is_utf8() || (locale_is_plain_c() && is_utf8(typed));
    if (!utf8)
        options.name_text = typed;
    else if (!cp437_from_utf8(typed, options.name_text, fault))
        return usage_error("--name: " + fault);
    options.narrowing.name_typed = typed;
    return true;
}

bool take_records(RecordFilter& narrowing, const char* list)
{
    std::string fault;
    if (!parse_record_list(list, narrowing.records, fault))
        return usage_error(std::string("--record=") + list + ": " + fault);
    narrowing.records_typed = list;
    return true;
}

// Seconds as flock -w takes them: digits, a point and more digits
// allowed, nothing else (no sign, no exponent), at most a day. Digits past
// the nanoseconds count only toward "more than a day".
bool take_wait(CommitOptions& commit, const std::string& text)
{
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto all_digits = [](const std::string& part) {
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    if (text.size() > 1 && text[0] == '-')
        return usage_error("--wait: '" + text + "' is negative: give the seconds to wait, 0 for one try");
    if (whole.empty() && fraction.empty())
        return usage_error("--wait: '" + text + "' is not a number of seconds (like 0, 0.5 or 10)");
    if (!all_digits(whole) || !all_digits(fraction))
        return usage_error("--wait: '" + text + "' is not a number of seconds (like 0, 0.5 or 10)");
    const std::string seconds = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
    const long DAY = std::chrono::duration_cast<std::chrono::seconds>(LONGEST_LOCK_PATIENCE).count();
    // Five digits hold a day; more are more than a day, whatever they say.
    const long whole_seconds = seconds.size() > 5 ? DAY + 1 : seconds.empty() ? 0 : std::stol(seconds);
    const bool some_fraction = fraction.find_first_not_of('0') != std::string::npos;
    if (whole_seconds > DAY || (whole_seconds == DAY && some_fraction))
        return usage_error("--wait: '" + text + "' seconds is more than a day (86400)");
    std::string nanoseconds = fraction.substr(0, 9);
    nanoseconds.resize(9, '0');
    commit.lock_patience = std::chrono::seconds{whole_seconds} + std::chrono::nanoseconds{std::stol(nanoseconds)};
    return true;
}

// False when the program ends here: options.end says how, when it is
// not a usage error.
bool take_option(const OptionRow& row, Options& options, BackupTyped& typed)
{
    switch (row.code) {
    case OptionCode::dry_run: options.dry_run = true; break;
    case OptionCode::list: options.list_users = true; break;
    case OptionCode::verbose: options.verbose = true; break;
    case OptionCode::backup:
        options.backup_asked = true;
        if (optarg != nullptr)
            typed.control = optarg;
        break;
    case OptionCode::suffix:
        options.backup_asked = true;
        typed.suffix = optarg;
        break;
    case OptionCode::in_place: typed.in_place = true; break;
    case OptionCode::rename: options.rename_asked = true; break;
    case OptionCode::wait: return take_wait(options.commit, optarg);
    case OptionCode::levels_from:
        if (*optarg == '\0')
            return usage_error("--levels-from: the backup's name is empty");
        options.levels_from = optarg;
        break;
    case OptionCode::name: return take_name(options, optarg);
    case OptionCode::records: return take_records(options.narrowing, optarg);
    case OptionCode::level: options.list_level = optarg; break;
    case OptionCode::format: return take_format(options, optarg);
    case OptionCode::help:
        options.end = show_help();
        return false;
    case OptionCode::version:
        options.end = show_version();
        return false;
    }
    return true;
}

// The commit's way and backup, once every option is read; false with a
// usage error reported.
bool settle(Options& options, const BackupTyped& typed)
{
    if (typed.in_place && options.rename_asked)
        return usage_error("--in-place and --rename do not go together");
    options.commit.mode = typed.in_place         ? CommitMode::in_place_asked
                          : options.rename_asked ? CommitMode::rename
                                                 : CommitMode::in_place;
    return settle_backup(options, typed);
}

}  // namespace

RecordFilter record_filter(const Options& options)
{
    RecordFilter filter = options.narrowing;
    if (filter.name_typed != nullptr)
        filter.name_text = options.name_text.c_str();
    return filter;
}

Options read_options(int argc, char** argv)
{
    optind = 0;  // glibc: start afresh, for a second run in one process
    opterr = 0;
    Options options;
    BackupTyped typed;
    const std::string shorts = short_options();
    const std::vector<option> longs = long_options();
    int code;
    while ((code = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1) {
        const OptionRow* row = option_row_of(code);
        if (row == nullptr) {
            options.end = EXIT_USAGE;
            refused_option(argv, code == ':');
            return options;
        }
        if (!take_option(*row, options, typed)) {
            options.end = options.end.value_or(EXIT_USAGE);
            return options;
        }
    }
    options.first_word = optind;
    if (!settle(options, typed))
        options.end = EXIT_USAGE;
    return options;
}

bool options_fit_words(const Options& options, int words)
{
    if ((options.list_level != nullptr || options.format_given) && !options.list_users)
        return usage_error(std::string("option '--") + (options.list_level != nullptr ? "level" : "format") +
                           "' goes with --list");
    if (options.backup_asked && options.list_users)
        return usage_error("--backup and --list do not go together");
    if (options.dry_run && options.list_users)
        return usage_error("--dry-run and --list do not go together");
    if (options.levels_from != nullptr)
        return restore_fits_words(options, words);
    if (options.dry_run && words != 3)
        return usage_error("--dry-run needs the user file, the search level and the replace level");
    if (options.list_users && words != 1)
        return usage_error("--list takes the user file alone; options go before it");
    // The menu's replace looks at every record, whatever the options say.
    const RecordFilter narrowing = record_filter(options);
    if (narrows(narrowing) && !options.list_users && words != 3)
        return usage_error(std::string("option '--") + (narrowing.name_text != nullptr ? "name" : "record") +
                           "' does not go with the menu: give both levels");
    return true;
}

// A word after the user file that can only be an option (a dash and then
// no digit) was meant as one: taken as a level it would be 0, and a batch
// run would rewrite the wrong users for good.
bool words_after_file_are_levels(int words, char** argv)
{
    for (int i = 2; i <= words; ++i) {
        const char* word = argv[i];
        if (word[0] == '-' && word[1] != '\0' && !std::isdigit(static_cast<unsigned char>(word[1])))
            return usage_error(std::string("'") + word + "' after the user file: options come before the user file");
    }
    return true;
}
