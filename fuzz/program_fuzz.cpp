// The whole program over the scripted console: a random small user file
// and a random key script, followed by keys that end any screen and then
// the program. Every run must end normally, the window stack must be back
// at the five title windows whenever the menu shows, and the user file
// must be exactly what the replaces that ran make of it.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "records/search_replace.h"
#include "screen/keys.h"
#include "screen/kit.h"
#include "scripted/scripted_console.h"
#include "shell/program_reset.h"
#include "shell/zim_kor.h"
#include "tests/support/user_bytes.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace {

std::vector<std::pair<int16_t, int16_t>> replaces;  // levels of each replace that ran
bool stack_fault = false;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool active_is(int srow, int scol, int erow, int ecol)
{
    const KitWindow* w = window_state.active;
    return w != nullptr && w->srow == srow && w->scol == scol && w->erow == erow && w->ecol == ecol;
}

void at_key_wait()
{
    if (active_is(7, 5, 12, 60) && window_state.total != 6)
        stack_fault = true;
}

// The first exploding frame of a replace opens once its levels are known.
void at_pause()
{
    if (active_is(13, 10, 14, 43))
        replaces.emplace_back(search_security, replace_security);
}

std::string read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string apply_replaces(std::string bytes)
{
    for (auto [from, to] : replaces)
        bytes = replaced(std::move(bytes), from, to);
    return bytes;
}

std::string scratch;

// Every input writes, syncs and renames a user file: on tmpfs that costs
// nothing, on a disk it costs more than the run itself.
std::string scratch_parent()
{
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0')
        return tmpdir;
    return access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
}

std::string in_scratch(const char* name)
{
    return scratch + "/" + name;
}

// No work file, copy, journal or backup outlives a run that ended well.
bool only_the_user_file_is_left()
{
    DIR* entries = opendir(scratch.c_str());
    check(entries != nullptr);
    bool only = true;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        only = only && (name == "." || name == ".." || name == "USERS.DAT");
    }
    closedir(entries);
    return only;
}

void remove_scratch_directory()
{
    unlink(in_scratch("USERS.DAT").c_str());
    unlink(in_scratch("ZIM_KOR.OUT").c_str());
    rmdir(scratch.c_str());
}

// The program works in the current directory; the fuzzer's own paths (the
// corpus, the artifacts) are relative to the one it was started in, which
// is current again whenever the fuzzer is.
int home = -1;

void enter_scratch_directory()
{
    if (scratch.empty()) {
        scratch = scratch_parent() + "/zim_kor-fuzz.XXXXXX";
        home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        check(mkdtemp(scratch.data()) != nullptr && home >= 0);
        std::atexit(remove_scratch_directory);
    }
    check(chdir(scratch.c_str()) == 0);
}

void leave_scratch_directory()
{
    check(fchdir(home) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enter_scratch_directory();
    FuzzInput in{data, size};
    // A few records whose levels collide often, and sometimes a partial tail.
    std::string file;
    for (int n = in.range(0, 6); n > 0; --n) {
        std::string bytes(RECORD_SIZE, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(in.byte());
        const int16_t level = static_cast<int16_t>(in.range(-2, 12));
        bytes[46] = static_cast<char>(level & 0xFF);
        bytes[47] = static_cast<char>((level >> 8) & 0xFF);
        file += bytes;
    }
    file += std::string(static_cast<size_t>(in.range(0, 3) == 0 ? in.range(1, 127) : 0), 'T');
    std::ofstream("USERS.DAT", std::ios::binary) << file;

    const bool batch = in.range(0, 7) == 0;
    std::string levels[2] = {std::to_string(in.range(-2, 12)), std::to_string(in.range(-2, 12))};
    // Both ways of committing, named: the automatic choice between them
    // looks at every process of the machine for other users of the file,
    // which costs more than a whole run here and decides nothing the
    // oracle sees (the bytes are the same either way); its tests are its
    // own.
    char* way = const_cast<char*>(in.range(0, 1) == 0 ? "--rename" : "--in-place");
    std::vector<int> keys;
    while (!in.done()) {
        const uint8_t b = in.byte();
        keys.push_back(b == 0 ? extended_key(in.byte()) : b);
    }
    for (int i = 0; i < 6; ++i)
        keys.push_back(K_ESC);
    keys.push_back(K_END);
    keys.push_back(K_ENTER);

    program_reset();
    script_reset();
    replaces.clear();
    stack_fault = false;
    script_keep_key_wait_screens(false);  // at_key_wait looks at the grid itself
    script_on_key_wait(at_key_wait);
    script_on_pause(at_pause);
    script_keys(keys);

    char* argv[] = {const_cast<char*>("zim_kor"), way, const_cast<char*>("USERS.DAT"),
                    levels[0].data(), levels[1].data(), nullptr};
    int status = -1;
    bool ended = false;
    try {
        status = zim_kor_main(batch ? 5 : 3, argv);
        ended = true;
    } catch (const ScriptEnded&) {
        // the closing keys end every screen: it must have ended
    }
    // Nothing in this run may fail: an early end returns its status.
    leave_scratch_directory();
    check(ended);
    check(status == 0);
    check(!stack_fault);
    check(window_state.total == 0);
    check(only_the_user_file_is_left());
    check(read_file(in_scratch("USERS.DAT").c_str()) == apply_replaces(file));
    return 0;
}
